// quillmere: scan and clean developer caches from a terminal, a script or a build machine, with
// the same engine, stored settings and lifetime total as the app.

#include <CLI/CLI.hpp>
#include <clocale>
#include <cstdint>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <string>

#include "commands/Commands.h"
#include "commands/FreeSpace.h"
#include "commands/Plan.h"
#include "terminal/Interrupts.h"
#include "ostrel/Rules.h"
#include "quillmere/History.h"
#include "quillmere/Version.h"

namespace {

// The app and nearly all its subcommands share this one help text, so a change here shows up under
// each of them; restore has its own. The exit statuses listed are what scripts rely on, so they
// have to stay in step with what the run functions return through ExitCode.
const char* const kFooter = R"(
Settings: the app's stored settings decide which rules are enabled and whether a clean is a dry
run (--defaults ignores them); a real clean adds what it freed to the app's lifetime total. When
the stored settings cannot be read, scan and rules say so and use the defaults, and clean refuses
to run (--defaults cleans with the defaults).

Unattended cleans: --if-free-below SIZE cleans only while the home folder's volume has less
free space than SIZE, and otherwise scans nothing and succeeds; --until-free SIZE removes items
largest first and stops once the volume has SIZE free. SIZE is a number with B, KB, MB, GB, TB
(powers of 1000, as the figures shown), KiB, MiB, GiB, TiB (powers of 1024), or a share of the
volume such as 15%. --budget RULE=SIZE (scan, clean, ensure, schedule install; repeatable, or
stored in the settings) keeps at most SIZE of a rule: it also offers its whole units (a DerivedData
or Unity project, a Gradle version, a runtime) least recently used first until what stays fits,
never one in use. With --until-free the goal comes first, then the budgets. `quillmere ensure
--free SIZE [--clean]` succeeds when SIZE is free (cleaning first with --clean) and otherwise exits
with status 3 and one line of what is missing. `schedule install` runs `clean --yes` with the options given through the
system's scheduler (a systemd user timer, or a launchd agent on macOS). Every clean that runs, dry
or real, adds a line to the history that `quillmere history` prints.

Every scan (scan, clean, the app's, a schedule's) adds each rule's size and the home volume's free
space to a timeline beside the history, one point per rule and hour, kept 400 days; `quillmere
trend` shows from it how each rule grew over 7 and 30 (--days) days and when the volume fills at
the rate its free space fell, leaving out what cleans removed. --if-full-within DAYS cleans only
while that forecast is under DAYS (too little history: no clean); given with --if-free-below,
either one calling for a clean is enough. A scan that cannot be added to the timeline says why
and changes no exit status.

Excluded paths (quillmere exclude add|remove|list, stored with the settings, or --exclude for one
run) are never listed, measured or removed, nor is anything inside them or holding them. A path
given is made absolute; one inside your home is stored as "~/...". Links are resolved each time
the list is used. --trash (or the stored setting) moves items to your Trash instead of deleting
them: they free nothing until it is emptied and are not added to the lifetime total. A real
clean reports the change of each volume's free space ("Disk free space: +3.29 GB") and says why
when it differs from the freed figure by more than 10 %.

Reviewed plans: `scan --plan FILE` (- for standard output) writes what a clean would remove now,
item by item with its identity (device, inode), size, time and what its whole tree holds (entries,
bytes, newest change time); `clean --apply FILE` scans again and removes exactly those items that
are still offered unchanged, inside too. Any other planned item is left and listed with its reason
(changed since the review). A plan older than --max-age (24h unless given) or damaged is refused.
An option given an empty value ("", --plan=) is a usage error, never "no plan" or "everything".

One clean runs at a time: a second one waits for the first to finish (--no-wait stops it
instead). SIGINT (Ctrl-C) or SIGTERM during a clean lets the item at hand finish, removes nothing
more, adds what was freed to the total and prints what was done.

--demo builds a synthetic tree (about 281 MiB times --scale, 40 unless given) in a new folder of
the temporary folder, works on it instead of your account, and removes that folder when the
command ends.

Exit status:
  0  success, also a clean skipped because enough space is free
  1  some items could not be removed (each is listed with its message), or planned items were
     refused as changed since the review, the lifetime total, the
     history or the store could not be read or written, standard output could not be written, the
     demo tree could not be built, or a schedule could not be written, loaded or removed
  2  usage error, or a clean refused (a plan that cannot be read, is damaged or foreign, or is
     older than --max-age; no --yes while standard input is not a terminal, stored
     settings that cannot be read, another clean running with --no-wait, free space that cannot
     be read for --if-free-below, --until-free or --if-full-within) or declined at the prompt,
     or an exclude add or remove refused because the stored settings cannot be read
  3  ensure: the home volume has less free space than --free asks (after cleaning, with --clean)
  130, 143  a clean stopped by SIGINT or SIGTERM (128 plus the signal's number))";

// Restore has a footer of its own because statuses 1 and 2 mean something else there, and status 3
// and the signal statuses are not among those it lists.
const char* const kRestoreFooter = R"(
An item comes back only to its own place, and only when nothing is there now, the folder that
held it still exists (no folder is made; none on the way may have become a link), and the entry in
the Trash is still the one the clean moved there. The Trash's record of it is removed. Whatever
cannot come back is listed with the reason and stays where it is. The history records what came
back, so a second restore of the same clean says "already put back".

Exit status:
  0  everything of the clean is back (or, with --dry-run, could come back)
  1  some items could not come back, or the history could not be read or written
  2  usage error, no such clean, a clean with nothing to put back, or a clean running with --no-wait)";

// Joins the ids in the order of Rules::all(), as "a, b, c". It is called just when a check has
// already failed, so a valid command line never pays for building the list.
std::string validRuleIDs() {
    std::string ids;
    for (const auto& rule : ostrel::Rules::all()) ids += (ids.empty() ? "" : ", ") + rule.id;
    return ids;
}

// The ids of "a,b,c", empty ones kept so that they can be refused.
std::vector<std::string> splitIDs(const std::string& ids) {
    // "a,,b" gives "a", "" and "b", "a," gives "a" and "", and an empty text gives one empty id.
    // The result therefore has at least one element, and ruleIDs() can refuse the empty ones by
    // name.
    std::vector<std::string> out;
    // The loop has no end condition of its own: it returns after the piece that no comma follows.
    // After a trailing comma, start equals the size of the text, which find and substr both
    // accept, and the last piece is then empty.
    for (std::size_t start = 0;;) {
        const auto comma = ids.find(',', start);
        out.push_back(ids.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// Which system's folder layout the rules look in: for tests, and for a home copied from the other
// system. The names are the only ones accepted.
CLI::Option* addLayoutOption(CLI::App& command, quillmere::Options& options) {
    // The callback runs during the parse, long after this function has returned, so it holds its
    // own copy of the map, while options is held by reference and must outlive the parse. The
    // names here and in the IsMember check below have to agree: a name that passed the check but
    // is not in the map would make at() throw std::out_of_range, which the handler around the
    // parse does not catch.
    const std::map<std::string, ostrel::OperatingSystem> layouts{{"macos", ostrel::OperatingSystem::macOS},
                                                                 {"linux", ostrel::OperatingSystem::Linux}};
    // The option is returned so that a caller can tie it to others, as addSourceOptions does with
    // --demo; the rules command takes it as it is.
    return command
        .add_option_function<std::string>(
            "--layout", [&options, layouts](const std::string& name) { options.layout = layouts.at(name); },
            "Look in the folders of this system's layout: macos or linux (default: this system's)")
        ->type_name("SYSTEM")
        ->check(CLI::IsMember({"macos", "linux"}));
}

// The options that scan and clean have in common. Both bind the same fields of options, which
// works because one command line runs one subcommand.
void addSourceOptions(CLI::App& command, quillmere::Options& options) {
    command.add_flag("--json", options.json, "Print one JSON document on standard output");
    auto* demo = command.add_flag("--demo", options.demo,
                                  "Work on a demo tree built for this run (and removed after it)");
    // needs(demo) makes the parser refuse --scale without --demo, so a size factor is not silently
    // ignored on a run over the real home folder. A factor outside 0 to 100000 is refused by the
    // parser too.
    command.add_option("--scale", options.scale, "Size factor of the demo tree (default 40)")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{100000}))
        ->needs(demo);
    command.add_flag("--defaults", options.defaults, "Ignore the stored settings and use the defaults");
    // The demo tree has its own layout.
    addLayoutOption(command, options)->excludes(demo);
}

// Exclusions for one run (scan and clean); the stored ones come with the settings.
void addExcludeOption(CLI::App& command, quillmere::Options& options) {
    // Without allow_extra_args(false) a list option goes on taking the words after its value, so
    // "--exclude a b" would swallow b. Each --exclude takes one path, and take_all keeps the paths
    // of all repetitions instead of just one.
    command.add_option("--exclude", options.exclude, "Leave this path and everything in it alone, this run only")
        ->type_name("PATH")
        ->allow_extra_args(false)
        ->take_all();
}

// A CLI11 validator answers with an empty string to accept a value and with the error text to
// refuse it. The whole list is checked during the parse, so one wrong id stops the command before
// anything is scanned or removed.
CLI::Validator ruleIDs() {
    return CLI::Validator(
        [](std::string& ids) {
            for (const auto& id : splitIDs(ids)) {
                // The empty id is caught before the lookup so that "a,,b" gets a message about the
                // empty place in the list and not one about an unknown rule called "".
                if (id.empty()) return "an empty rule id in \"" + ids + "\"; valid ids: " + validRuleIDs();
                if (!ostrel::Rules::byID(id)) return "unknown rule id \"" + id + "\"; valid ids: " + validRuleIDs();
            }
            return std::string{};
        },
        "ID", "RuleID");
}

// The size parsed here is thrown away: the check settles whether the text is acceptable, and
// options keeps the text as it was typed, "15%" for example. Whoever uses the field has to parse
// it again.
CLI::Validator freeSpaceSize() {
    return CLI::Validator(
        [](std::string& text) {
            // The parser has to fill why whenever it fails. An empty why would be returned as an
            // empty string, which CLI11 reads as acceptance.
            std::string why;
            return quillmere::parseFreeSpaceThreshold(text, &why) ? std::string{} : why;
        },
        "", "FreeSpaceSize");
}

// "Keep at most SIZE" for a rule, this run only; repeatable, one rule each time.
void addBudgetOption(CLI::App& command, quillmere::Options& options) {
    // One value for each --budget, so the word after RULE=SIZE is not taken as a second budget.
    // The check sees a single value at a time and so cannot notice two sizes for one rule;
    // budgetGivenTwice does that once the parse is over.
    command.add_option("--budget", options.budgets,
                       "Keep at most SIZE of this rule: it also offers its whole units least recently used first "
                       "until what stays fits (repeatable; see `quillmere rules` for the rules that take one)")
        ->type_name("RULE=SIZE")
        ->allow_extra_args(false)
        ->check(CLI::Validator(
            [](std::string& text) {
                // As in freeSpaceSize, a refusal needs a reason that is not empty, and the parsed
                // pair is dropped because options holds the text.
                std::string why;
                return quillmere::parseBudget(text, &why) ? std::string{} : why;
            },
            "", "Budget"));
}

// The rule of each --budget once: two sizes for one rule leave it unclear which one holds.
std::optional<std::string> budgetGivenTwice(const std::vector<std::string>& budgets) {
    // insert() reports false in its second member when the id is already in the set, so "a=1GB"
    // followed by "a=2GB" stops at the second one and names a. The same size given twice is
    // refused as well. A text that does not parse is passed over, since the option's own check has
    // refused it during the parse.
    std::set<std::string> ids;
    for (const auto& text : budgets)
        if (const auto budget = quillmere::parseBudget(text, nullptr); budget && !ids.insert(budget->first).second)
            return "--budget: the rule \"" + budget->first + "\" is given more than one budget";
    return std::nullopt;
}

// The options of a clean that a schedule can carry too.
void addCleanOptions(CLI::App& command, quillmere::Options& options) {
    // Both clean and schedule install call this, so an option added here must also make sense in a
    // clean that runs unattended. What belongs to clean alone, such as --yes, --trash and --apply,
    // is declared in main instead.
    addBudgetOption(command, options);
    command.add_flag("--dry-run", options.dryRun, "Only count what would be removed; remove nothing");
    // The list is split here, not by the parser, which would drop an empty id ("a,$B" with B unset).
    command.add_option("--only", options.only, "Clean just these rules, enabled or not (see `quillmere rules`)")
        ->type_name("ID[,ID...]")
        ->check(ruleIDs());
    command.add_option("--if-free-below", options.ifFreeBelow,
                       "Clean only while the home volume has less free space than SIZE (20GB, 15%)")
        ->type_name("SIZE")
        ->check(freeSpaceSize());
    command.add_option("--until-free", options.untilFree,
                       "Remove items largest first until the home volume has SIZE free")
        ->type_name("SIZE")
        ->check(freeSpaceSize());
    // The parser keeps DAYS between 1 and 400, the same bounds as trend --days. The upper one
    // equals the number of days the help says the timeline is kept.
    command.add_option("--if-full-within", options.ifFullWithin,
                       "Clean only while the home volume fills within DAYS at the rate of the last 30 days "
                       "(see `quillmere trend`); beside --if-free-below, either is enough")
        ->type_name("DAYS")
        ->check(CLI::Range(1, 400));
    command.add_flag("--no-wait", options.noWait, "Stop (status 2) instead of waiting while another clean runs");
}

// Shared by the two places that refuse empty values, emptyAssignment for "--plan=" and
// refuseEmptyValues for a separate empty argument, so both forms get the same explanation.
const char* const kEmptyValue = "the value is empty (an unset variable?); give a value or leave the option out";

// "--apply=" with nothing after the sign: the parser would take the next argument as the value.
std::optional<std::string> emptyAssignment(int argc, char** argv) {
    // Reads the raw arguments, because after the parse the difference is gone: in "--apply= --yes"
    // the parser would already have taken --yes as the plan. Index 0 is the program's name and is
    // passed over.
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // After a bare "--" the words are positional, so a path that happens to look like "--x="
        // is left alone.
        if (arg == "--") break;
        // More than three characters means that at least one stands between the dashes and the
        // sign; "--=" is left to the parser. The name comes back without the sign, "--plan=" as
        // "--plan", ready to head the error message.
        if (arg.size() > 3 && arg.starts_with("--") && arg.ends_with("=")) return std::string(arg.substr(0, arg.size() - 1));
    }
    return std::nullopt;
}

// Every option and argument that takes a value refuses an empty one: a script's unset variable
// ("--apply $PLAN") must never turn into "no plan", "no limit" or "everything". Checked before any
// other check of the option, so the message is the same for all of them.
void refuseEmptyValues(CLI::App& command) {
    // Has to run when all options are declared, since it walks those that exist at that moment; an
    // option added afterwards would accept an empty value. It calls itself for each subcommand,
    // which also reaches nested ones such as schedule install. The filter that accepts everything
    // is needed because get_subcommands without one returns just the subcommands already parsed,
    // and before the parse there are none.
    const CLI::Validator nonEmpty(
        [](std::string& value) {
            return value.empty() ? std::string(kEmptyValue) : std::string{};
        },
        "", "NonEmpty");
    // Flags have a type size of 0 and are passed over, as they take no value. transform is used
    // rather than check because CLI11 puts a transform in front of the validators already there,
    // whereas check adds it behind them; the empty value is thus refused before, say, the size
    // parser complains about it in other words.
    for (CLI::Option* option : command.get_options())
        if (option->get_type_size_max() > 0) option->transform(nonEmpty);
    // Option groups are subcommands without a name, so their options are reached here too.
    for (CLI::App* sub : command.get_subcommands([](CLI::App*) { return true; })) refuseEmptyValues(*sub);
}

}  // namespace

// Declares the whole command line first, then checks the raw arguments, parses them, checks what a
// single option cannot see, and finally hands options to the run function of the parsed
// subcommand. Several subcommands bind the same fields, for example json and dryRun, so a default
// set for one of them would reach the others.
int main(int argc, char** argv) {
    quillmere::interrupts::takeOver();
    // A C or C++ program starts in the "C" locale. Without this call TextStyle::fromLocale would
    // find a point and no group separator, whatever the user's language settings are.
    std::setlocale(LC_ALL, "");
    quillmere::Options options;

    CLI::App app{"Find and remove regenerable developer caches.", "quillmere"};
    // Exactly one subcommand is required. The dispatch at the end leans on this: when no other
    // subcommand was parsed, it has to be rules.
    app.require_subcommand(1);
    // CLI11 reports --version by throwing from the parse, as it does for --help, so it ends in the
    // handler below with status 0 and no command runs.
    app.set_version_flag("--version", std::string("quillmere ") + quillmere::kVersion);
    app.footer(kFooter);

    auto* scan = app.add_subcommand("scan", "Scan every rule and show what each would free");
    addSourceOptions(*scan, options);
    scan->add_option("--plan", options.plan, "Write the plan of what a clean would remove now to FILE (- for standard output)")
        ->type_name("FILE");
    addBudgetOption(*scan, options);
    scan->footer(kFooter);

    auto* clean = app.add_subcommand("clean", "Scan, then remove the items of the enabled (or named) rules");
    addSourceOptions(*clean, options);
    addCleanOptions(*clean, options);
    clean->add_flag("--yes,-y", options.yes, "Clean without asking for confirmation");
    clean->add_flag("--trash", options.trash, "Move the items to the Trash instead of deleting them");
    // excludes() with a name looks the option up at once and throws when it is not declared yet,
    // so addSourceOptions and addCleanOptions must come before this. The pointer is kept for
    // --max-age, which needs it.
    auto* apply = clean->add_option("--apply", options.applyPlan,
                                    "Remove exactly the items of this plan (see scan --plan) that are unchanged")
                      ->type_name("FILE")
                      ->excludes("--only")
                      ->excludes("--demo");
    // An age without a plan would have no effect, so needs(apply) turns it into a usage error. The
    // check accepts "24h" and refuses a number without a unit; the text itself is stored
    // unchanged.
    clean->add_option("--max-age", options.maxAge, "Refuse a plan scanned longer ago than this (default 24h)")
        ->type_name("AGE")
        ->check(CLI::Validator(
            [](std::string& text) {
                return quillmere::parseMaxAge(text) ? std::string{}
                                                    : "\"" + text + "\" is not an age: use a whole number with s, m, h or d (24h)";
            },
            "", "Age"))
        ->needs(apply);
    addExcludeOption(*scan, options);
    addExcludeOption(*clean, options);
    // Set by a schedule so that the history tells its cleans apart; not for people.
    clean->add_option("--origin", options.origin)->check(CLI::IsMember({"cli", "schedule", "threshold"}))->group("");
    clean->footer(kFooter);

    auto* rules = app.add_subcommand("rules", "List the rules: id, title, enabled, blocking applications");
    rules->add_flag("--json", options.json, "Print one JSON document on standard output");
    rules->add_flag("--defaults", options.defaults, "Ignore the stored settings and use the defaults");
    addLayoutOption(*rules, options);
    rules->footer(kFooter);

    auto* exclude = app.add_subcommand("exclude", "Add, remove or list the paths no clean ever touches");
    exclude->require_subcommand(1);
    exclude->footer(kFooter);
    // CLI11 writes into this vector during the parse and runExclude reads it afterwards, so it has
    // to live in main and not in the loop. add and remove share it, as one of them runs at most.
    std::vector<std::string> excludePaths;
    // Remembers which verb belongs to which subcommand, so that the dispatch can find the parsed
    // one without a variable for each.
    std::vector<std::pair<CLI::App*, quillmere::ExcludeVerb>> excludeVerbs;
    for (const auto& [name, verb, help] :
         {std::tuple{"add", quillmere::ExcludeVerb::add, "Exclude these paths from every scan and clean"},
          std::tuple{"remove", quillmere::ExcludeVerb::remove, "Stop excluding these paths"},
          std::tuple{"list", quillmere::ExcludeVerb::list, "List the excluded paths"}}) {
        auto* sub = exclude->add_subcommand(name, help);
        sub->add_flag("--json", options.json, "Print the excluded paths as one JSON array");
        // list takes no paths. For the other two, required() guarantees that excludePaths holds at
        // least one when runExclude is called.
        if (verb != quillmere::ExcludeVerb::list) sub->add_option("paths", excludePaths, "Paths")->type_name("PATH...")->required();
        excludeVerbs.emplace_back(sub, verb);
    }

    auto* history = app.add_subcommand("history", "List the cleans recorded so far, oldest first");
    history->add_flag("--json", options.json, "Print one JSON document on standard output");
    history->add_option("--since", options.since, "Only cleans from this date or time on (local time)")
        ->type_name("YYYY-MM-DD[THH:MM]")
        ->check(CLI::Validator(
            [](std::string& text) {
                return quillmere::parseSince(text) ? std::string{}
                                                   : "\"" + text + "\" is not a date: use YYYY-MM-DD or YYYY-MM-DDTHH:MM";
            },
            "", "Date"));
    history->footer(kFooter);

    auto* restore = app.add_subcommand("restore", "Put back what a clean moved to the Trash");
    // A CLI11 option group is a subcommand without a name: its options are given directly after
    // restore, while the group can set a limit on how many of them are used together.
    auto* which = restore->add_option_group("clean", "Which clean's items come back (default: --last)");
    bool last = false;  // the default; named for scripts that want to say so
    which->add_flag("--last", last, "The last clean that moved items to the Trash");
    which->add_option("--clean", options.cleanID, "The clean with this id (see `quillmere history --json`)")
        ->type_name("ID")
        ->check(CLI::Validator(
            [](std::string& id) {
                return quillmere::store::validCleanID(id) ? std::string{} : "\"" + id + "\" is not a clean id";
            },
            "", "CleanID"));
    // None or one of the two: --last together with --clean is a usage error. With neither, cleanID
    // stays unset just as with --last, so both spellings lead to the same restore.
    which->require_option(0, 1);
    restore->add_flag("--dry-run", options.dryRun, "Only check what would come back; move nothing");
    restore->add_flag("--json", options.json, "Print one JSON document on standard output");
    restore->add_flag("--no-wait", options.noWait, "Stop (status 2) instead of waiting while a clean runs");
    restore->footer(kRestoreFooter);
    auto* trend = app.add_subcommand("trend", "Show how each rule grew and when the home volume fills at this rate");
    trend->add_flag("--json", options.json, "Print one JSON document on standard output");
    trend->add_option("--days", options.days, "The longer span of growth and of the fill rate (default 30)")
        ->type_name("N")
        ->check(CLI::Range(1, 400));
    trend->footer(kFooter);

    auto* ensure = app.add_subcommand(
        "ensure", "Succeed when the home volume has SIZE free; otherwise, or with --clean after cleaning, say what is missing");
    // Being required, the size is there in a valid ensure command, and runEnsure need not handle
    // its absence.
    ensure->add_option("--free", options.ensureFree, "The free space the volume that holds the home folder must have")
        ->type_name("SIZE")
        ->required()
        ->check(freeSpaceSize());
    // A flag here, although restore has an option of the same name that takes an id. Each
    // subcommand has its own names and the two fill different fields, ensureClean and cleanID.
    ensure->add_flag("--clean", options.ensureClean,
                     "When less is free, clean the enabled (or named) rules largest first, with their budgets, "
                     "until SIZE is free; no further confirmation is asked");
    // Declared again and not through addCleanOptions, because ensure should not offer that
    // function's other options, such as --until-free, whose place --free takes here.
    ensure->add_option("--only", options.only, "Clean just these rules, enabled or not (see `quillmere rules`)")
        ->type_name("ID[,ID...]")
        ->check(ruleIDs());
    addBudgetOption(*ensure, options);
    addExcludeOption(*ensure, options);
    ensure->add_flag("--json", options.json, "Print one JSON document on standard output");
    ensure->add_flag("--no-wait", options.noWait, "Stop (status 2) instead of waiting while another clean runs");
    ensure->footer(kFooter);

    auto* schedule = app.add_subcommand("schedule", "Clean on a schedule with the system's scheduler");
    schedule->require_subcommand(1);
    auto* install = schedule->add_subcommand(
        "install", "Write and load a schedule that runs `quillmere clean --yes` with the options given");
    auto* every = install->add_option_group("frequency", "How often the clean runs (one of them)");
    every->add_flag_callback("--hourly", [&] { options.frequency = quillmere::Frequency::hourly; }, "Every hour");
    every->add_flag_callback("--daily", [&] { options.frequency = quillmere::Frequency::daily; }, "Every day");
    every->add_flag_callback("--weekly", [&] { options.frequency = quillmere::Frequency::weekly; }, "Every Sunday");
    // Exactly one of the three flags must be given, so options.frequency has been set by a
    // callback before runScheduleInstall is called.
    every->require_option(1);
    // As with the sizes, the check parses the time just to refuse a wrong one, "24:00" for
    // example, and the text goes on as typed.
    install->add_option("--at", options.at, "Time of day, local (default 03:00; --hourly uses the minutes)")
        ->type_name("HH:MM")
        ->check(CLI::Validator(
            [](std::string& text) {
                return quillmere::parseTimeOfDay(text) ? std::string{}
                                                       : "\"" + text + "\" is not a time of day: use HH:MM, 00:00 to 23:59";
            },
            "", "TimeOfDay"));
    addCleanOptions(*install, options);
    install->add_flag("--json", options.json, "The scheduled clean prints one JSON document to its log");
    install->footer(kFooter);
    auto* status = schedule->add_subcommand("status", "Show the installed schedule, its next and last run");
    auto* remove = schedule->add_subcommand("remove", "Unload and delete the schedule");

    // Placed after the last declaration and before the parse, because options declared later would
    // be missed.
    refuseEmptyValues(app);

    try {
        // Thrown inside the try so that app.exit prints it in the same form as the parser's own
        // errors and the status is that of a usage error.
        if (const auto option = emptyAssignment(argc, argv))
            throw CLI::ValidationError(*option, kEmptyValue);
        app.parse(argc, argv);
    } catch (const CLI::ParseError& error) {
        // Help prints to standard output and succeeds; every other parse error is a usage error.
        return quillmere::exitStatus(app.exit(error) == 0 ? quillmere::ExitCode::success : quillmere::ExitCode::usageOrRefusal);
    }
    // Needs all --budget values at once, so it can run just after the parse. The parser's error
    // path is over by then, which is why the hint about --help is printed by hand here.
    if (const auto twice = budgetGivenTwice(options.budgets)) {
        std::cerr << *twice << "\nRun with --help for more information.\n";
        return quillmere::exitStatus(quillmere::ExitCode::usageOrRefusal);
    }
    // Turns the lists into single ids: "--only a,b --only c" arrives as "a,b" and "c" and becomes
    // a, b, c. No empty id can appear, since the check has refused those. Order and repetitions
    // stay as given.
    std::vector<std::string> only;
    for (const auto& ids : options.only)
        for (auto& id : splitIDs(ids)) only.push_back(std::move(id));
    options.only = std::move(only);

    // The subcommands throw for what they cannot handle themselves; the handler below turns that
    // into a message and status 1 instead of an abrupt end of the process.
    try {
        if (scan->parsed()) return quillmere::runScan(options);
        if (clean->parsed()) return quillmere::runClean(options);
        // exclude requires one of its verbs, so when exclude was given one of these entries is the
        // parsed one.
        for (const auto& [sub, verb] : excludeVerbs)
            if (sub->parsed()) return quillmere::runExclude(verb, excludePaths, options);
        if (history->parsed()) return quillmere::runHistory(options);
        if (restore->parsed()) return quillmere::runRestore(options);
        if (trend->parsed()) return quillmere::runTrend(options);
        if (ensure->parsed()) return quillmere::runEnsure(options);
        // install, status and remove are asked directly. Their parent schedule needs no test of
        // its own, because it requires one of the three.
        if (install->parsed()) return quillmere::runScheduleInstall(options);
        if (status->parsed()) return quillmere::runScheduleStatus(options);
        if (remove->parsed()) return quillmere::runScheduleRemove(options);
        // What is left is rules. A new subcommand needs its line above this one, otherwise it
        // would print the rules list.
        return quillmere::runRules(options);
    } catch (const std::exception& error) {
        std::cerr << "quillmere: " << error.what() << "\n";
        return quillmere::exitStatus(quillmere::ExitCode::itemsFailed);
    }
}
