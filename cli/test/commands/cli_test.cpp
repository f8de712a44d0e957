// The command as users and scripts meet it: the built binary runs as a child process on a
// synthetic tree, with HOME, TMPDIR and the settings store pointing into that tree.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "HoldingProcess.h"
#include "SystemHooks.h"
#include "TempTree.h"
#include "ostrel/Rules.h"
#include "ostrel/System.h"
#include "quillmere/CleanLock.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"
#include "quillmere/Version.h"

namespace fs = std::filesystem;
using nlohmann::json;
using ostrel::test::dir;
using ostrel::test::readFile;
using ostrel::test::file;
using ostrel::test::TempTree;
using quillmere::store::PreferencesStore;
using namespace quillmere::test;

namespace {

// The rules whose tools the running system lacks: Xcode, its device service and its simulators
// exist only on macOS.
const std::set<std::string> kUnavailableHere =
    ostrel::platform::runningSystem() == ostrel::OperatingSystem::macOS
        ? std::set<std::string>{}
        : std::set<std::string>{"xcode.derived",      "xcode.devicesupport", "xcode.coredevice", "xcode.previews",
                                "simulator.runtimes", "simulator.devices",   "simulator.caches"};

// Asks about the system that runs the tests; a --layout given to the child process does not change
// the answer.
bool onLinux() { return ostrel::platform::runningSystem() == ostrel::OperatingSystem::Linux; }

// Returns the member names of an object as a set. Comparing sets makes a check fail on an added
// key as well as on a missing one, and the order of the keys plays no part.
std::set<std::string> keysOf(const json& object) {
    std::set<std::string> keys;
    for (const auto& [key, value] : object.items()) keys.insert(key);
    return keys;
}

// Allocated bytes of everything at and below `path`, as a removal counts what it unlinks.
std::int64_t allocatedTree(const fs::path& path) {
    // lstat does not follow links, so a symbolic link counts its own blocks and not those of its
    // target. A path that is gone counts as 0.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return 0;
    // st_blocks counts units of 512 bytes, whatever block size the file system uses: 128 blocks
    // are 65536 bytes. A folder's own blocks are taken here, before the recursion adds those of
    // its entries.
    std::int64_t bytes = static_cast<std::int64_t>(st.st_blocks) * 512;
    if (S_ISDIR(st.st_mode))
        for (const auto& entry : fs::directory_iterator(path)) bytes += allocatedTree(entry.path());
    return bytes;
}

// An flock on `file` held by this process, as another clean or store user would hold it.
class HeldLock {
public:
    explicit HeldLock(const fs::path& file) {
        fs::create_directories(file.parent_path());
        // The file is created if it is missing. O_CLOEXEC matters because an flock belongs to the
        // open file description: a program started by the test that inherited the descriptor would
        // keep the lock held after release().
        fd_ = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        // Without LOCK_NB the call waits for a lock that is taken, so the constructor returns with
        // the lock held or throws.
        if (fd_ < 0 || ::flock(fd_, LOCK_EX) != 0) throw std::runtime_error("cannot lock " + file.string());
    }
    ~HeldLock() { release(); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;
    // Closing the descriptor drops the lock. Setting fd_ to -1 makes a second call do nothing, as
    // when the destructor runs after an explicit release; otherwise it could close a number that
    // another open has been given since.
    void release() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// Runs the listing twice against the same stored settings: once as stored, with logs off and 21
// days, and once with --defaults, which must ignore both values. The text form is checked for the
// same marks afterwards, with its own expectation on Linux, where the Xcode rule is marked [-].
TEST_F(CommandLine, RulesListsTheCatalogueWithStoredAndDefaultSwitches) {
    auto settings = ostrel::CleanerSettings{};
    // Assigning replaces the whole default set, so the rules that are off by default, such as
    // montage, count as on in the first row and as off again in the second.
    settings.disabledRules = {"logs"};
    settings.derivedDataDays = 21;
    ASSERT_FALSE(storeSettings(settings));

    struct Row {
        std::vector<std::string> args;
        std::set<std::string> disabled;
        std::int64_t derivedDataDays;
    };
    for (const auto& row : {Row{{"rules", "--json"}, {"logs"}, 21},
                            Row{{"rules", "--json", "--defaults"},
                                {"montage", "android.images", "simulator.runtimes", "android.sdkversions",
                                 "python.caches", "docker.buildcache", "models.cache"},
                                14}}) {
        const Result result = run(row.args);
        ASSERT_EQ(result.status, 0) << result.err;
        const json rules = parse(result);
        ASSERT_TRUE(rules.is_array());
        // The checks below address rules by their position in the catalogue, so a rule inserted
        // before one of them shifts the numbers. The two ids that follow, at 0 and 12, pin both
        // ends of the range that is used.
        ASSERT_EQ(rules.size(), ostrel::Rules::all().size());
        EXPECT_EQ(rules[0]["id"], "unity.packages");
        EXPECT_EQ(rules[12]["id"], "montage");
        std::set<std::string> disabled;
        std::set<std::string> unavailable;
        for (const auto& rule : rules) {
            EXPECT_EQ(keysOf(rule), (std::set<std::string>{"id", "title", "subtitle", "enabled", "onByDefault",
                                                            "available", "blockedBy", "threshold", "systems",
                                                            "judgement", "takesBudget", "budget"}));
            // The switch and the availability are gathered apart because they are independent: off
            // macOS, xcode.derived is enabled by its stored switch and still unavailable.
            if (!rule["enabled"].get<bool>()) disabled.insert(rule["id"].get<std::string>());
            if (!rule["available"].get<bool>()) unavailable.insert(rule["id"].get<std::string>());
        }
        EXPECT_EQ(disabled, row.disabled) << row.args.back();
        // The threshold as the settings in force hold it, with the catalogue's default beside it.
        EXPECT_EQ(rules[3]["threshold"], (json{{"setting", "derivedDataDays"}, {"days", row.derivedDataDays},
                                               {"defaultDays", 14}, {"label", "Xcode DerivedData older than"}}));
        EXPECT_EQ(rules[3]["systems"], json::array({"macos"}));
        EXPECT_EQ(rules[7]["threshold"], nullptr);
        EXPECT_EQ(rules[10]["judgement"], "toolCommand");
        EXPECT_EQ(rules[3]["takesBudget"], true);
        EXPECT_EQ(rules[7]["takesBudget"], false);
        // takesBudget tells whether a rule can have a budget, budget whether one is set; here a
        // rule that can take one has none, which gives null.
        EXPECT_EQ(rules[3]["budget"], nullptr);
        EXPECT_EQ(unavailable, kUnavailableHere);
        EXPECT_EQ(rules[3]["blockedBy"], json::array({"com.apple.dt.Xcode"}));
        EXPECT_EQ(rules[7]["blockedBy"].size(), 5u);
        EXPECT_EQ(rules[9]["blockedBy"], json::array());
    }

    const Result text = run({"rules"});
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("[ ] logs"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("[x] jetbrains.cache"), std::string::npos) << text.out;
    if (!onLinux()) {
        EXPECT_NE(text.out.find("[x] xcode.derived"), std::string::npos) << text.out;
        EXPECT_NE(text.out.find("blocked while open: Xcode"), std::string::npos) << text.out;
        return;
    }
    // The rule is looked up by its mark, its id and a space, and the text is then cut at the end
    // of that line. The reason is thus tested on this rule's own line, as its last words, and
    // cannot be matched by another unavailable rule.
    const auto line = text.out.find("[-] xcode.derived ");
    ASSERT_NE(line, std::string::npos) << text.out;
    const std::string xcodeLine = text.out.substr(line, text.out.find('\n', line) - line);
    EXPECT_TRUE(xcodeLine.ends_with("  Not available on Linux")) << xcodeLine;
}

// One scan has to show several things at once: two caches of different size give the order of the
// items, a folder name with an invalid byte gives the replacement in the output, and a hub
// download under a switched-off rule separates the total from the selected bytes.
TEST_F(CommandLine, ScanJsonHasEveryKeyTimesInUtcAndReplacedBytes) {
    const std::string kept = addJetBrainsCache("Rider2025.2", 256 * 1024);
    // The literal is in two parts because a hex escape takes in all hex digits that follow it, and
    // 2024 would be read as part of \xff. The byte FF cannot occur in valid UTF-8.
    const std::string odd = addJetBrainsCache("Idea\xff" "2024", 64 * 1024);
    // 2026-01-02T03:04:05.678Z
    const ostrel::TimePoint stamp{std::chrono::milliseconds(1767323045678)};
    // The time is set after the cache is written, since adding entries to a folder changes its
    // modification time. The milliseconds, 678, must come back in the report and so may not be
    // rounded away.
    tree.setTime(kept, stamp);
    addHubDownload();
    auto settings = ostrel::CleanerSettings{};
    // Inserting keeps the rules that are off by default and adds this one. The rule is still
    // scanned, so the download has a size although it is not selected.
    settings.disabledRules.insert("unityhub.cache");
    ASSERT_FALSE(storeSettings(settings));

    const Result result = run({"scan", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "") << "no progress line off a terminal";
    const json scan = parse(result);
    EXPECT_EQ(keysOf(scan),
              (std::set<std::string>{"scannedAt", "totalBytes", "selectedBytes", "homeVolume", "rules", "roots"}));
    // Free space and free space for important use apart; where the system has no purgeable space
    // (Linux) they are the same figure.
    EXPECT_EQ(keysOf(scan["homeVolume"]),
              (std::set<std::string>{"mount", "freeBytes", "freeForImportantUseBytes", "totalBytes"}));
    EXPECT_EQ(scan["homeVolume"]["freeForImportantUseBytes"], scan["homeVolume"]["freeBytes"]);
    ASSERT_EQ(scan["roots"].size(), 3u);
    EXPECT_EQ(scan["roots"][0]["role"], "home");
    EXPECT_EQ(keysOf(scan["roots"][0]), (std::set<std::string>{"role", "path", "trusted", "reason"}));
    EXPECT_TRUE(scan["scannedAt"].is_string());
    // The scan time differs from run to run, so its form is compared and not its value: 24
    // characters, which leaves room for three digits of milliseconds and the Z that marks UTC.
    EXPECT_EQ(scan["scannedAt"].get<std::string>().size(), std::string("2026-12-16T15:04:05.123Z").size());
    EXPECT_EQ(scan["scannedAt"].get<std::string>().back(), 'Z');
    ASSERT_EQ(scan["rules"].size(), ostrel::Rules::all().size());

    std::int64_t total = 0;
    const json* jetBrains = nullptr;
    const json* hub = nullptr;
    for (const auto& rule : scan["rules"]) {
        EXPECT_EQ(keysOf(rule),
                  (std::set<std::string>{"id", "title", "enabled", "available", "blockedReason", "bytes", "budget",
                                         "sharedBytes", "kept", "inUse", "items"}));
        EXPECT_TRUE(rule["budget"].is_null()) << "no budget is set";
        EXPECT_EQ(rule["sharedBytes"], 0) << "nothing is shared on a volume that cannot share blocks";
        EXPECT_TRUE(rule["kept"].is_array());
        EXPECT_EQ(rule["available"].get<bool>(), !kUnavailableHere.contains(rule["id"].get<std::string>()));
        EXPECT_TRUE(rule["blockedReason"].is_null());
        EXPECT_TRUE(rule["bytes"].is_number_integer());
        total += rule["bytes"].get<std::int64_t>();
        // The two pointers refer into scan, which lives to the end of the test, so they stay valid
        // after the loop.
        if (rule["id"] == "jetbrains.cache") jetBrains = &rule;
        if (rule["id"] == "unityhub.cache") hub = &rule;
    }
    // Stops the test when either rule is missing from the report, before the checks below follow a
    // null pointer.
    ASSERT_TRUE(jetBrains && hub);
    EXPECT_EQ(scan["totalBytes"].get<std::int64_t>(), total);
    EXPECT_GT((*hub)["bytes"].get<std::int64_t>(), 0);
    EXPECT_EQ(scan["selectedBytes"].get<std::int64_t>(), (*jetBrains)["bytes"].get<std::int64_t>())
        << "the switched-off hub rule counts in the total only";
    EXPECT_FALSE((*hub)["enabled"].get<bool>());

    const json& items = (*jetBrains)["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(keysOf(items[0]), (std::set<std::string>{"path", "bytes", "modified", "runtimeID", "deviceID", "note",
                                                        "optIn", "byBudget", "sharedBytes"}));
    EXPECT_EQ(items[0]["byBudget"], false);
    EXPECT_TRUE(items[0]["note"].is_null());
    EXPECT_EQ(items[0]["optIn"], false);
    EXPECT_EQ(items[0]["path"], (tree / kept).string()) << "largest first";
    EXPECT_EQ(items[0]["modified"], "2026-01-02T03:04:05.678Z");
    EXPECT_TRUE(items[0]["runtimeID"].is_null());
    // A lower bound, because the file system may allocate more than the length of the file and the
    // folders can take blocks of their own.
    EXPECT_GE(items[0]["bytes"].get<std::int64_t>(), 256 * 1024);
    // The invalid byte FF appears as EF BF BD, the UTF-8 form of the replacement character U+FFFD,
    // since JSON text has to be valid UTF-8. The reported path therefore does not match the name
    // on disk byte for byte.
    EXPECT_EQ(items[1]["path"], (home() / "Library/Caches/JetBrains/Idea\xEF\xBF\xBD" "2024").string());
}

// A cache that a running program holds a file of, or works in, is listed by the scan and left by
// the clean with the program named; its neighbour goes, and the clean succeeds.
TEST_F(CommandLine, ItemsAProgramUsesAreLeftAndNamedWithIt) {
    using ostrel::test::HoldingProcess;
    const std::string held = addJetBrainsCache("Rider2025.2");
    const std::string worked = addJetBrainsCache("PyCharm2024.1");
    const std::string unused = addJetBrainsCache("IntelliJIdea2024.3");
    // Two ways of using a cache are covered: one process holds a file open, the other merely has
    // its working folder inside. The third cache has no user and is the one that must go.
    HoldingProcess reader(tree / (held + "/index/cache.bin"), HoldingProcess::How::openFile);
    HoldingProcess worker(tree / (worked + "/index"), HoldingProcess::How::workingFolder);
    // Both processes have to be running before the first scan; a cache whose process came later
    // would be offered as unused and then removed.
    ASSERT_TRUE(reader.started() && worker.started());
    const std::string reason = "in use by sleep (pid " + std::to_string(reader.pid()) + ")";

    const Result scanned = run({"scan"});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    EXPECT_NE(scanned.out.find("      ~/Library/Caches/JetBrains/Rider2025.2 kept: " + reason + "\n"), std::string::npos)
        << scanned.out;

    // A declined question removes nothing, so the commands after it still find all three caches.
    // The question counts 1 item because the two in use are not part of the offer, but it still
    // names them as left.
    Launch asking;
    asking.input = Input::terminal;
    asking.answer = "n";
    const Result declined = run({"clean", "--only", "jetbrains.cache"}, asking);
    EXPECT_NE(declined.err.find("This removes 1 item"), std::string::npos) << declined.err;
    EXPECT_NE(declined.err.find("  left, " + reason + ": " + (tree / held).string() + "\n"), std::string::npos)
        << declined.err;

    const Result json = run({"clean", "--yes", "--json", "--dry-run", "--only", "jetbrains.cache"});
    ASSERT_EQ(json.status, 0) << json.err;
    const auto report = parse(json);
    ASSERT_EQ(report["inUse"].size(), 2u) << json.out;
    // The order of the two entries is not relied on; the one that belongs to the open file is
    // picked by its path.
    const auto& first = report["inUse"][0]["path"] == (tree / held).string() ? report["inUse"][0] : report["inUse"][1];
    EXPECT_EQ(first["path"], (tree / held).string());
    EXPECT_EQ(first["process"], "sleep");
    EXPECT_EQ(first["pid"], reader.pid());
    EXPECT_EQ(first["reason"], reason);
    EXPECT_GT(first["bytes"].get<std::int64_t>(), 0);

    const Result text = run({"clean", "--yes", "--only", "jetbrains.cache"});
    // Items left because a program uses them are no failures, so the status stays 0 although two
    // of three caches remain.
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Removed 1 item"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Left alone, " + reason + ": " + (tree / held).string() + "\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Left alone, in use by sleep (pid " + std::to_string(worker.pid()) + "): " +
                            (tree / worked).string() + "\n"),
              std::string::npos)
        << text.out;
    EXPECT_TRUE(ostrel::test::present(tree / (held + "/index/cache.bin")));
    EXPECT_TRUE(ostrel::test::present(tree / (worked + "/index/cache.bin")));
    EXPECT_FALSE(ostrel::test::present(tree / unused));
}

// A home copied from a Mac is read with the Mac's folder table on any system, and cleaned with it.
TEST_F(CommandLine, TheMacLayoutScansAndCleansAHomeCopiedFromAMac) {
    const std::string derived = "home/Library/Developer/Xcode/DerivedData/App-abcdef";
    // Gives the rule something to find below the Mac's developer folder; the scan must list the
    // App-abcdef folder as a whole and not the file inside it.
    tree.add({file(derived + "/Build/Intermediates/App.o", 128 * 1024)});
    tree.setTime(derived, std::chrono::system_clock::now() - std::chrono::hours(24 * 365));  // old enough to offer
    addJetBrainsCache("Rider2025.2");

    // Returns the rule by value, so the result may outlive the report it was taken from, as in the
    // call on a temporary report further down. An id that is not in the report gives null.
    const auto ruleOf = [](const json& scan, const std::string& id) -> json {
        for (const auto& rule : scan["rules"])
            if (rule["id"] == id) return rule;
        return nullptr;
    };
    const Result mac = run({"scan", "--json", "--layout", "macos"});
    ASSERT_EQ(mac.status, 0) << mac.err;
    const json scanned = parse(mac);
    const json xcode = ruleOf(scanned, "xcode.derived");
    ASSERT_TRUE(xcode.is_object()) << mac.out;
    EXPECT_TRUE(xcode["available"].get<bool>());
    ASSERT_EQ(xcode["items"].size(), 1u) << mac.out;
    EXPECT_EQ(xcode["items"][0]["path"], (tree / derived).string());
    EXPECT_EQ(ruleOf(scanned, "jetbrains.cache")["items"].size(), 1u) << "Library/Caches is the Mac's cache folder";

    // The same tree read with the Linux layout has the Xcode rule as unavailable. Availability
    // thus follows the chosen layout and not just the system on which the command runs.
    const Result linux = run({"scan", "--json", "--layout", "linux"});
    ASSERT_EQ(linux.status, 0) << linux.err;
    EXPECT_FALSE(ruleOf(parse(linux), "xcode.derived")["available"].get<bool>());

    const Result rules = run({"rules", "--layout", "macos"});
    ASSERT_EQ(rules.status, 0) << rules.err;
    EXPECT_NE(rules.out.find("[x] xcode.derived"), std::string::npos) << rules.out;
    // The folders come along with a copied home; the simulator tool does not.
    if (!fs::exists("/usr/bin/xcrun")) {
        const auto at = rules.out.find("[-] simulator.runtimes ");
        ASSERT_NE(at, std::string::npos) << rules.out;
        const std::string line = rules.out.substr(at, rules.out.find('\n', at) - at);
        EXPECT_TRUE(line.ends_with("  Not available: the simulator tool is not installed here")) << line;
        // Where the tool is missing, exactly the two rules that need it may be unavailable. The
        // other Mac rules work on folders alone, simulator.caches among them, and must be offered.
        for (const auto& rule : parse(run({"rules", "--json", "--layout", "macos"})))
            EXPECT_EQ(rule["available"].get<bool>(),
                      rule["id"] != "simulator.runtimes" && rule["id"] != "simulator.devices")
                << rule["id"];
    }

    // The clean gets the same layout as the scan, so that it finds the same folder. --only keeps
    // the JetBrains cache out of it, which is why the removed list has a single path.
    const Result cleaned = run({"clean", "--yes", "--json", "--layout", "macos", "--only", "xcode.derived"});
    ASSERT_EQ(cleaned.status, 0) << cleaned.err;
    EXPECT_EQ(parse(cleaned)["removed"], json::array({(tree / derived).string()}));
    EXPECT_FALSE(fs::exists(tree / derived));

    // A layout name the command does not know and a layout given together with --demo are both
    // usage errors, hence status 2.
    for (const std::vector<std::string>& refused : {std::vector<std::string>{"scan", "--layout", "windows"},
                                                    std::vector<std::string>{"scan", "--demo", "--layout", "macos"}})
        EXPECT_EQ(run(refused).status, 2) << refused.back();
}

// Looks for fragments and not for whole lines, so that column widths and sizes can change without
// breaking the test. The marks must still show the JetBrains rule as on and montage as off, which
// are their defaults.
TEST_F(CommandLine, ScanTextShowsMarksSizesAndTotals) {
    addJetBrainsCache("Rider2025.2");
    const Result result = run({"scan"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_NE(result.out.find("[x] JetBrains Cache"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("1 item"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("[ ] Montage Leftovers"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("Total "), std::string::npos) << result.out;
    EXPECT_NE(result.out.find(", selected "), std::string::npos) << result.out;
}

// With no terminal there is nobody to answer the question, so a clean without --yes must be
// refused as a usage error, and the message has to name the option that is needed. The --json form
// gets no exception.
TEST_F(CommandLine, CleanOffATerminalWithoutYesIsRefusedAndRemovesNothing) {
    const std::string item = addJetBrainsCache("Rider2025.2");
    for (const auto& args : {std::vector<std::string>{"clean"}, std::vector<std::string>{"clean", "--json"}}) {
        const Result result = run(args);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_NE(result.err.find("--yes"), std::string::npos) << result.err;
        EXPECT_TRUE(fs::exists(tree / item));
    }
    // The key has to be absent and not merely 0: a refused clean books nothing, not even an empty
    // total.
    EXPECT_FALSE(store().contains("lifetimeSaved"));
}

TEST_F(CommandLine, AHomeTheEngineCannotTrustIsSaidOnceNeverShownAsEmptyRules) {
    ::chmod(home().c_str(), 0775);
    // Mode 0775 lets the group write to the home, which is enough for the engine to refuse it as a
    // root. The scan still ends with status 0; the reason stands once on standard error and again
    // in the entry for that root.
    const Result result = run({"scan", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "quillmere: Not searched or cleaned: " + home().string() +
                              " (home): it may be changed by its group or other users\n");
    const json scan = parse(result);
    EXPECT_EQ(scan["roots"][0]["path"], home().string());
    EXPECT_EQ(scan["roots"][0]["trusted"], false);
    EXPECT_EQ(scan["roots"][0]["reason"], "it may be changed by its group or other users");
}

// Follows a clean from the stored total to the report. The total starts at 1000, so the report and
// the store must both end at 1000 plus the freed bytes, which shows that a clean adds to the
// figure and does not replace it. Text output and a clean with nothing left to do come after it.
TEST_F(CommandLine, CleanWithYesRemovesByRealBytesAndAddsToTheLifetimeTotal) {
    const std::string plain = addJetBrainsCache("Rider2025.2");
    const std::string odd = addJetBrainsCache("Idea\xff" "2024");
    storeTotal(1000);

    const Result result = run({"clean", "--yes", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.err, "") << "no progress lines with --json";
    const json report = parse(result);
    EXPECT_EQ(keysOf(report), (std::set<std::string>{"cleanID", "dryRun", "freedBytes", "sharedBytes", "removed",
                                                     "trashedBytes", "trashed",
                                                     "failures", "skipped", "excluded", "inUse", "otherVolume",
                                                     "interrupted", "volumes", "commands",
                                                     "diskChangeNote", "skippedBecause", "stoppedBecause",
                                                     "lifetimeSaved", "roots"}));
    EXPECT_TRUE(report["skippedBecause"].is_null());
    EXPECT_TRUE(report["stoppedBecause"].is_null());
    EXPECT_EQ(report["dryRun"], false);
    EXPECT_EQ(report["interrupted"], false);
    EXPECT_EQ(report["failures"], json::array());
    EXPECT_EQ(report["skipped"], json::array());
    const std::int64_t freed = report["freedBytes"].get<std::int64_t>();
    // The bound is 131072 bytes, 64 KiB for each of the two caches; what the folders themselves
    // occupy can come on top.
    EXPECT_GE(freed, 2 * 64 * 1024);
    EXPECT_EQ(report["lifetimeSaved"].get<std::int64_t>(), 1000 + freed);
    EXPECT_EQ(storedTotal(), 1000 + freed);
    EXPECT_EQ(report["trashed"], json::array());
    EXPECT_EQ(report["excluded"], json::array());
    // One volume held both items; its figures are read before and after the clean.
    ASSERT_EQ(report["volumes"].size(), 1u) << report["volumes"];
    const json& volume = report["volumes"][0];
    EXPECT_EQ(keysOf(volume), (std::set<std::string>{"mount", "freeBefore", "freeAfter", "sharedBytes", "snapshots"}));
    EXPECT_EQ(volume["snapshots"], json::array());
    // The free figures are checked for being read at all and not against each other, because other
    // programs can write to the same volume during the clean.
    EXPECT_GT(volume["freeBefore"].get<std::int64_t>(), 0);
    EXPECT_GT(volume["freeAfter"].get<std::int64_t>(), 0);
    EXPECT_TRUE(report["diskChangeNote"].is_null() || report["diskChangeNote"].is_string());

    // The paths are compared as a set, so the order of removal is left open here.
    std::set<std::string> removed;
    for (const auto& path : report["removed"]) removed.insert(path.get<std::string>());
    EXPECT_EQ(removed, (std::set<std::string>{(tree / plain).string(),
                                              (home() / "Library/Caches/JetBrains/Idea\xEF\xBF\xBD" "2024").string()}));
    EXPECT_FALSE(fs::exists(tree / plain));
    EXPECT_FALSE(fs::exists(tree / odd)) << "the folder with the invalid byte is removed by its real name";
    // Just the items inside are removed; the folder that held them must stay even when it is
    // empty.
    EXPECT_TRUE(fs::exists(home() / "Library/Caches/JetBrains"));

    // The first clean has left no cache, so the text form needs a new one. The run after that
    // finds none again and must still end with status 0 and a summary of 0 items.
    addJetBrainsCache("Idea2024.3");
    const Result text = run({"clean", "--yes"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Removed 1 item"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(". Disk free space: "), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("Removed JetBrains Cache: 1 item"), std::string::npos) << "one progress line per rule";

    const Result again = run({"clean", "--yes"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_NE(again.out.find("Removed 0 items"), std::string::npos) << again.out;
}

// The option and the stored setting are two ways to ask for a dry run and must give the same
// report. One cache serves both rows, which works because neither row may remove it.
TEST_F(CommandLine, DryRunRemovesNothingAndLeavesTheLifetimeTotal) {
    const std::string item = addJetBrainsCache("Rider2025.2");
    storeTotal(777);

    struct Row {
        const char* name;
        std::vector<std::string> args;
        bool storedDryRun;
    };
    // Neither row passes --yes: a dry run has nothing to confirm, so it is not refused off a
    // terminal as a real clean is.
    for (const auto& row : {Row{"option", {"clean", "--dry-run", "--json"}, false},
                            Row{"stored flag", {"clean", "--json"}, true}}) {
        auto settings = ostrel::CleanerSettings{};
        settings.dryRun = row.storedDryRun;
        ASSERT_FALSE(storeSettings(settings));

        const Result result = run(row.args);
        ASSERT_EQ(result.status, 0) << row.name << ": " << result.err;
        const json report = parse(result);
        EXPECT_EQ(report["dryRun"], true) << row.name;
        // The report lists what a clean would free and remove, so freedBytes is at least 65536 and
        // the path is listed although it still exists. The lifetime total must stay at 777 in the
        // report and in the store, as nothing was freed.
        EXPECT_GE(report["freedBytes"].get<std::int64_t>(), 64 * 1024) << row.name;
        EXPECT_EQ(report["removed"], json::array({(tree / item).string()})) << row.name;
        EXPECT_EQ(report["lifetimeSaved"].get<std::int64_t>(), 777) << row.name;
        EXPECT_EQ(storedTotal(), 777) << row.name;
        EXPECT_TRUE(fs::exists(tree / item)) << row.name;
    }
}

// The rows hold command lines that must be refused with status 2 before any work begins. Several
// are cleans with --yes, and a cache that those cleans could remove is checked after the loop, so
// a row that ran instead of failing would show by its missing folder.
TEST_F(CommandLine, UsageErrorsExitTwoAndHelpDocumentsTheExitCodes) {
    const std::string item = addJetBrainsCache("Rider2025.2");
    struct Row {
        std::vector<std::string> args;
        const char* stderrHas;
    };
    for (const auto& row : {
             // The second field is a fragment that standard error must contain. A quoted value in
             // it, such as "20XB", shows that the message repeats what the user typed.
             Row{{}, "subcommand"},
             Row{{"vacuum"}, ""},
             Row{{"scan", "--bogus"}, "--bogus"},
             Row{{"scan", "--no-wait"}, "--no-wait"},
             Row{{"scan", "--scale", "3"}, "--demo"},
             Row{{"scan", "--demo", "--scale", "-1"}, "--scale"},
             Row{{"clean", "--yes", "--only", "jetbrains.cache,nope"}, "valid ids: unity.packages, unity.editor"},
             Row{{"clean", "--yes", "--only"}, "--only"},
             Row{{"exclude"}, "subcommand"},
             Row{{"exclude", "add"}, "paths"},
             Row{{"scan", "--exclude"}, "--exclude"},
             Row{{"scan", "--trash"}, "--trash"},
             Row{{"clean", "--yes", "--if-free-below", "20XB"}, "\"20XB\" is not a free-space size: use a number"},
             Row{{"clean", "--yes", "--until-free", "0"}, "\"0\" must be more than 0"},
             Row{{"clean", "--yes", "--trash", "--until-free", "1GB"}, "--until-free cannot be used while items go to the Trash (--trash)"},
             Row{{"clean", "--yes", "--if-free-below", "101%"}, "\"101%\" is more than 100%"},
             Row{{"clean", "--yes", "--origin", "app"}, "app not in {cli,schedule,threshold}"},
             Row{{"history", "--since", "yesterday"}, "\"yesterday\" is not a date"},
             Row{{"schedule"}, "subcommand"},
             Row{{"schedule", "install"}, "--hourly,--daily,--weekly"},
             Row{{"schedule", "install", "--daily", "--at", "24:00"}, "\"24:00\" is not a time of day"},
             Row{{"schedule", "install", "--weekly", "--until-free", "lots"}, "\"lots\" is not a free-space size"},
             Row{{"schedule", "install", "--weekly", "--yes"}, "--yes"},
         }) {
        const Result result = run(row.args);
        // The arguments are joined just for the failure text, so that a failing row can be told
        // from the others.
        std::string joined;
        for (const auto& a : row.args) joined += a + " ";
        EXPECT_EQ(result.status, 2) << joined << "\n" << result.err;
        EXPECT_NE(result.err.find(row.stderrHas), std::string::npos) << joined << "\n" << result.err;
        EXPECT_EQ(result.out, "") << joined;
    }
    EXPECT_TRUE(fs::exists(tree / item));

    // Both help texts must contain the whole list, so that the exit codes can be found from the
    // top level and from the clean command alike.
    for (const auto& args : {std::vector<std::string>{"--help"}, std::vector<std::string>{"clean", "--help"}}) {
        const Result help = run(args);
        EXPECT_EQ(help.status, 0);
        for (const char* text : {"Exit status", "2  usage error", "130, 143  a clean stopped by SIGINT or SIGTERM",
                                 "--no-wait", "removes that folder", "quillmere exclude add|remove|list",
                                 "Disk free space", "--if-free-below SIZE cleans only", "`quillmere history`",
                                 "enough space is free"})
            EXPECT_NE(help.out.find(text), std::string::npos) << text << "\n" << help.out;
    }

    // The version needs no subcommand; the app shows the same one.
    const Result version = run({"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    // The expected number comes from the same constant as the program's, so a new version needs no
    // change here; the form of the line is what is tested.
    EXPECT_EQ(version.out, std::string("quillmere ") + quillmere::kVersion + "\n");
}

// Naming a rule with --only sets the stored switches aside in both directions: montage is off by
// default and is cleaned, the JetBrains rule is on and is left alone.
TEST_F(CommandLine, OnlyCleansTheNamedRulesEvenWhenSwitchedOff) {
    const std::string jetBrains = addJetBrainsCache("Rider2025.2");
    // A render leftover: disabled by default, old enough, marked by m.ts.
    tree.add({file("tmp/tmp.render/m.ts", 16 * 1024, 30.0)});
    // The folder is aged on its own after its file is in place, because the age given to the file
    // does not carry over to the folder, whose time was set when the entry was added.
    tree.setAge("tmp/tmp.render", 30.0);

    const Result result = run({"clean", "--yes", "--json", "--only", "montage"});
    ASSERT_EQ(result.status, 0) << result.err;
    const json report = parse(result);
    EXPECT_EQ(report["removed"], json::array({(tmp() / "tmp.render").string()}));
    EXPECT_FALSE(fs::exists(tmp() / "tmp.render"));
    EXPECT_TRUE(fs::exists(tree / jetBrains)) << "an enabled rule that was not named stays";
}

// Xcode's folders in a Linux home are nobody's: the rule is listed as not available, finds
// nothing, and no clean takes it, not even when it is named.
TEST_F(CommandLine, ARuleWithoutToolsHereIsListedAsUnavailableAndNeverCleaned) {
    // On macOS the set is empty: there the Xcode rule is available, and the cleans below would
    // really take the folder.
    if (!kUnavailableHere.contains("xcode.derived")) GTEST_SKIP() << "Xcode has its tools on this system";
    const std::string derived = "home/Library/Developer/Xcode/DerivedData/App-1";
    tree.add({file(derived + "/Build/app.bin", 64 * 1024, 30.0)});
    tree.setAge(derived, 30.0);

    const Result scanned = run({"scan", "--json"});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    const json scan = parse(scanned);
    std::int64_t total = 0;
    for (const auto& rule : scan["rules"]) {
        // The Xcode folder is the one thing this test puts into the tree, and its rule may list no
        // items. The sum over all rules and selectedBytes must therefore agree.
        total += rule["bytes"].get<std::int64_t>();
        if (rule["id"] != "xcode.derived") continue;
        EXPECT_FALSE(rule["available"].get<bool>());
        EXPECT_TRUE(rule["enabled"].get<bool>()) << "the stored switch is reported as it is";
        EXPECT_EQ(rule["items"], json::array());
    }
    EXPECT_EQ(scan["selectedBytes"], total);

    const Result text = run({"scan"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("[-] Xcode DerivedData"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  Not available on Linux\n"), std::string::npos) << text.out;

    // The first command has five arguments and the second three, and that count tells them apart
    // below. A rule named with --only must be answered with a note on standard error, while a
    // plain clean passes over the unavailable rule without one.
    for (const auto& args : {std::vector<std::string>{"clean", "--yes", "--json", "--only", "xcode.derived"},
                             std::vector<std::string>{"clean", "--yes", "--json"}}) {
        const Result clean = run(args);
        ASSERT_EQ(clean.status, 0) << clean.err;
        EXPECT_EQ(parse(clean)["removed"], json::array());
        EXPECT_TRUE(fs::exists(tree / derived));
        EXPECT_EQ(clean.err.find("Xcode DerivedData: Not available on Linux; nothing to clean") != std::string::npos,
                  args.size() == 5)
            << clean.err;
    }
}

// Twelve cleans run at once on homes of their own but share the stored total and the history. If
// two of them read the same total and both wrote it back, one amount would be lost and the final
// figure would be lower than 1000 plus the sum of all freed bytes.
TEST_F(CommandLine, CleansOfSeparateTreesAtOnceAllAddUpInTheTotalAndTheHistory) {
    storeTotal(1000);
    constexpr int kRuns = 12;
    std::vector<std::unique_ptr<Child>> runs;
    for (int i = 0; i < kRuns; ++i) {
        const std::string homeName = "homes/" + std::to_string(i);
        // The sizes run from 64 KiB to 768 KiB in steps of 64, so each clean frees a different
        // amount. A history line that was replaced by a copy of another would then show up in the
        // comparison.
        addJetBrainsCache("Rider2025.2", 64 * 1024 * (i + 1), homeName);
        Launch launch;
        launch.home = tree / homeName;
        launch.stateHome = tree / "state";
        // Each child is started without waiting for it; the results are collected in a second
        // loop, so that the cleans can overlap.
        runs.push_back(start({"clean", "--yes", "--json"}, launch));
    }
    std::int64_t freed = 0;
    std::multiset<std::int64_t> eachFreed;
    for (auto& child : runs) {
        const Result result = child->finish();
        ASSERT_EQ(result.status, 0) << result.err;
        const json report = parse(result);
        ASSERT_EQ(report["removed"].size(), 1u);
        freed += report["freedBytes"].get<std::int64_t>();
        eachFreed.insert(report["freedBytes"].get<std::int64_t>());
    }
    EXPECT_EQ(storedTotal(), 1000 + freed);

    const auto history = quillmere::store::History(tree / "state/quillmere/history.jsonl").read();
    EXPECT_EQ(history.warnings, std::vector<std::string>{});
    // A multiset leaves out the order in which the cleans finished but keeps duplicates, so a line
    // that is lost or written twice makes the comparison fail.
    std::multiset<std::int64_t> recorded;
    for (const auto& entry : history.entries) recorded.insert(entry.freedBytes);
    EXPECT_EQ(recorded, eachFreed) << "one line per clean, none lost";
}

// Covers the two answers to a lock that is taken: with --no-wait the command gives up with status
// 2, and without it the command says that it waits, then cleans once the lock is free.
TEST_F(CommandLine, ASecondCleanWaitsForTheFirstOrStopsWithNoWait) {
    const std::string item = addJetBrainsCache("Rider2025.2");
    // The test takes the clean lock itself in place of a first clean, so the outcome does not
    // depend on how long a real clean would run.
    HeldLock otherClean(store().cleanLockFile());

    // The second command is a dry run and is refused as well, so a clean that removes nothing
    // respects the same lock as one that does.
    for (const auto& args : {std::vector<std::string>{"clean", "--yes", "--no-wait"},
                             std::vector<std::string>{"clean", "--dry-run", "--json", "--no-wait"}}) {
        const Result refused = run(args);
        EXPECT_EQ(refused.status, 2) << args[1];
        EXPECT_EQ(refused.out, "");
        EXPECT_NE(refused.err.find("another clean is running; nothing was removed. Stopped without waiting (--no-wait)."), std::string::npos) << refused.err;
    }
    EXPECT_TRUE(fs::exists(tree / item));

    auto waiting = start({"clean", "--yes", "--json"});
    // The message has to arrive before the lock is released. With an earlier release the child
    // could find the lock free and clean at once, and the waiting would go untested.
    ASSERT_TRUE(waiting->waitForErr("another clean is running; waiting for it to finish (use --no-wait"))
        << waiting->err();
    // It cannot get past the lock while this test holds it.
    EXPECT_TRUE(fs::exists(tree / item));
    otherClean.release();
    const Result result = waiting->finish();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(parse(result)["removed"], json::array({(tree / item).string()}));
    EXPECT_FALSE(fs::exists(tree / item));
}

// Settings that cannot be read are treated according to what is at stake. Commands that remove
// must refuse with status 2, commands that only show go on with the defaults and report the
// problem in one line, and --defaults lets a clean proceed because it sets the stored settings
// aside.
TEST_F(CommandLine, StoredSettingsThatCannotBeReadStopACleanAndAreReportedByScanAndRules) {
    const std::string item = addJetBrainsCache("Rider2025.2");
    struct Row {
        const char* name;
        std::string stored;  ///< as written in the preferences file
        const char* reason;
    };
    // Both documents ask for a dry run; a clean with the defaults would remove for real.
    for (const auto& row : {Row{"a wrong-typed field", rawBytes(R"({"dryRun": true, "logDays": "7"})"),
                                R"(settings: "logDays" is not an integer)"},
                            Row{"a number beyond double", rawBytes(R"({"dryRun": true, "logDays": 1e400})"),
                                "settings: a number is out of range"},
                            Row{"text, not bytes", R"("{\"dryRun\": true}")", "not stored as JSON bytes"}}) {
        SCOPED_TRACE(row.name);
        // The three rows fail for different reasons: a string where an integer belongs, a number
        // beyond the largest double, which is about 1.8e308, and text stored where bytes are
        // expected.
        storeRawSettings(row.stored);
        // Ends at the opening parenthesis, so that the same beginning serves for all rows and the
        // reason inside is checked apart.
        const std::string problem = "quillmere: stored settings in " + storePath().string() + " could not be read (";

        for (const auto& args : {std::vector<std::string>{"clean", "--yes"},
                                 std::vector<std::string>{"clean", "--yes", "--json", "--only", "jetbrains.cache"}}) {
            const Result refused = run(args);
            EXPECT_EQ(refused.status, 2) << refused.err;
            EXPECT_EQ(refused.out, "");
            EXPECT_NE(refused.err.find(problem), std::string::npos) << refused.err;
            EXPECT_NE(refused.err.find(row.reason), std::string::npos) << refused.err;
            EXPECT_NE(refused.err.find("--defaults"), std::string::npos) << refused.err;
            EXPECT_TRUE(fs::exists(tree / item));
        }
        for (const auto& args : {std::vector<std::string>{"scan", "--json"}, std::vector<std::string>{"rules"}}) {
            const Result shown = run(args);
            EXPECT_EQ(shown.status, 0) << shown.err;
            EXPECT_FALSE(shown.out.empty());
            // rfind with position 0 tests whether the output begins with the problem. Below, the
            // first newline must also be the last character, and together these allow exactly one
            // line.
            EXPECT_EQ(shown.err.rfind(problem, 0), 0u) << shown.err;
            EXPECT_NE(shown.err.find(row.reason), std::string::npos) << shown.err;
            EXPECT_EQ(shown.err.find('\n'), shown.err.size() - 1) << "one line:\n" << shown.err;
            EXPECT_NE(shown.err.find("; using the defaults"), std::string::npos) << shown.err;
        }
    }

    // The unreadable settings of the last row are still stored at this point, so --defaults is
    // seen to get past the very state that stopped the same clean in the loop.
    const Result forced = run({"clean", "--yes", "--defaults"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_FALSE(fs::exists(tree / item)) << "--defaults is the explicit way on";
}

TEST_F(CommandLine, AStoredTotalThatCannotBeReadIsReportedAndLeftAsItIs) {
    // The first value is no number at all, the second is larger than a signed 64-bit integer can
    // hold (9223372036854775807). Neither may be taken as 0, since a total written on that basis
    // would destroy what is stored.
    for (const char* stored : {"abc", "99999999999999999999"}) {
        SCOPED_TRACE(stored);
        // The cache is created in each round because the clean removes it, even though the total
        // cannot be booked.
        const std::string item = addJetBrainsCache("Rider2025.2");
        fs::create_directories(storePath().parent_path());
        { std::ofstream(storePath()) << "[General]\nlifetimeSaved=" << stored << "\n"; }
        const std::string before = readFile(storePath());

        const Result result = run({"clean", "--yes", "--json"});
        // Status 1 and not 2: the clean was carried out, but its amount could not be added.
        // lifetimeSaved is null for the same reason, as no total is known.
        EXPECT_EQ(result.status, 1);
        const json report = parse(result);
        EXPECT_TRUE(report["lifetimeSaved"].is_null());
        EXPECT_EQ(report["removed"], json::array({(tree / item).string()})) << "the clean itself goes on";
        EXPECT_NE(result.err.find("quillmere: the lifetime total stored in " + storePath().string() +
                                  " could not be read (\"" + stored + "\""),
                  std::string::npos) << result.err;
        EXPECT_NE(result.err.find("were not added to the lifetime total"), std::string::npos) << result.err;
        EXPECT_EQ(readFile(storePath()), before);
    }
}

TEST_F(CommandLine, AStoreThatCannotBeWrittenIsReportedNotSaved) {
    const std::string item = addJetBrainsCache("Rider2025.2");
    fs::create_directories(storePath());  // a folder where the file should be

    // --defaults takes the stored settings out of play, so the run gets as far as the point where
    // the total has to be booked.
    const Result result = run({"clean", "--yes", "--defaults", "--json"});
    EXPECT_EQ(result.status, 1);
    EXPECT_TRUE(parse(result)["lifetimeSaved"].is_null());
    EXPECT_FALSE(fs::exists(tree / item));
    EXPECT_NE(result.err.find(storePath().string() + " could not be read (a folder is in its place)"), std::string::npos)
        << result.err;
    // The folder must still be there: the command may not clear the way for its file by removing
    // what stands in its place.
    EXPECT_TRUE(fs::is_directory(storePath()));
}

// Root can write any file whose permission bits forbid it, but not an immutable one.
TEST_F(CommandLine, AnImmutableStoreIsReportedNotSaved) {
    const std::string item = addJetBrainsCache("Rider2025.2");
    storeTotal(1000);
    // The contents are copied before the file is marked, for the comparison at the end of the
    // test.
    const std::string before = readFile(storePath());
    const std::string mark = "chattr +i '" + storePath().string() + "' 2>/dev/null";
    if (::geteuid() != 0) GTEST_SKIP() << "only root can mark the store immutable";
    if (std::system("command -v chattr >/dev/null 2>&1") != 0) GTEST_SKIP() << "chattr is not installed";
    // The exit status of chattr also tells whether the file system knows the flag, so a failure
    // here leads to a skip and not to a failed test.
    if (std::system(mark.c_str()) != 0) GTEST_SKIP() << "the temporary folder's file system has no immutable flag";
    const Result result = run({"clean", "--yes", "--json"});
    // The flag is taken off before any check, so that a failing check cannot leave behind a file
    // that the temporary tree is unable to delete.
    std::system(("chattr -i '" + storePath().string() + "'").c_str());

    EXPECT_EQ(result.status, 1);
    // An immutable file can still be read, so the report gives the stored 1000. That differs from
    // a store that cannot be read, where the report has null.
    EXPECT_EQ(parse(result)["lifetimeSaved"], 1000) << "the total as it stays stored";
    EXPECT_FALSE(fs::exists(tree / item));
    EXPECT_NE(result.err.find("quillmere: the lifetime total could not be written to " + storePath().string() +
                              " (Operation not permitted)"),
              std::string::npos) << result.err;
    EXPECT_EQ(readFile(storePath()), before);
}

// A report that cannot be written must not look like success to a script, so the status is 1 for
// listing, scanning and cleaning alike. For the clean, the removal and the booking still have to
// be complete.
TEST_F(CommandLine, AFailedWriteToStandardOutputExitsOneAndSaysSo) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full on this system";
    const std::string item = addJetBrainsCache("Rider2025.2");
    Launch full;
    // On Linux /dev/full can be opened, but each write to it fails with ENOSPC, as on a full disk.
    // Standard error is a separate stream, so the message can still be read.
    full.output = "/dev/full";
    for (const auto& args : {std::vector<std::string>{"rules", "--json"}, std::vector<std::string>{"scan"},
                             std::vector<std::string>{"clean", "--yes", "--json"}}) {
        const Result result = run(args, full);
        EXPECT_EQ(result.status, 1) << args[0];
        EXPECT_NE(result.err.find("quillmere: could not write to standard output: " + std::string(std::strerror(ENOSPC))),
                  std::string::npos) << result.err;
    }
    EXPECT_FALSE(fs::exists(tree / item));
    EXPECT_GT(storedTotal(), 0) << "what the clean freed is booked before its report is written";
}

// The moment of the signal is fixed by a lock and not by sleeping: the child removes the first
// item, blocks while booking it, receives the signal and, once released, must stop before the
// second rule. The status is 128 plus the signal number, 130 for SIGINT (2) and 143 for SIGTERM
// (15).
TEST_F(CommandLine, ASignalDuringACleanStopsAfterTheItemAtHandAndBooksWhatWasFreed) {
    struct Row {
        int sig;
        int status;
    };
    for (const auto& row : {Row{SIGINT, 130}, Row{SIGTERM, 143}}) {
        SCOPED_TRACE(row.status);
        const std::string first = addJetBrainsCache("Rider2025.2");
        const std::string second = addHubDownload();
        // Measured while the folder still exists. It is the exact amount by which the stored total
        // must grow, counted in allocated blocks as the removal counts it.
        const std::int64_t firstBytes = allocatedTree(tree / first);
        // The second round starts from the total that the first one left, so the check at the end
        // uses the difference and not a fixed figure.
        const std::int64_t before = storedTotal();

        Result result;
        {
            // The clean books each rule as soon as it is done, under the store's lock: held here, it
            // keeps the clean between its first rule and the next until the signal is taken.
            // (--defaults: reading stored settings would wait for the lock as well.)
            HeldLock storeLock(store().lockFile());
            auto child = start({"clean", "--yes", "--defaults"});
            // This line proves that the first item is gone while the child is still held at the
            // booking, so the signal falls between two rules.
            ASSERT_TRUE(child->waitForErr("Removed JetBrains Cache: 1 item")) << child->err();
            child->signal(row.sig);
            // The lock is released only after the child has confirmed the signal. Released right
            // after sending, the child might reach the second rule before the signal was taken.
            ASSERT_TRUE(child->waitForErr("quillmere: interrupted; stopping after the item at hand")) << child->err();
            storeLock.release();
            result = child->finish();
        }
        EXPECT_EQ(result.status, row.status) << result.err;
        EXPECT_NE(result.out.find("Removed 1 item"), std::string::npos) << result.out;
        EXPECT_NE(result.out.find("Interrupted: the remaining items were left untouched."), std::string::npos)
            << result.out;
        EXPECT_NE(result.out.find("Saved so far: "), std::string::npos) << result.out;
        EXPECT_FALSE(fs::exists(tree / first));
        EXPECT_TRUE(fs::exists(tree / second)) << "no item is started after the signal";
        EXPECT_EQ(storedTotal(), before + firstBytes);
        // The hub download has survived the interrupted clean; it is cleared away here so that the
        // next round starts with a new one.
        fs::remove_all(home() / "Library/Caches/unityhub-updater");
    }
}

// With --json no progress line shows that the first rule is done; its folder's removal does.
TEST_F(CommandLine, AnInterruptedJsonCleanSaysSo) {
    const std::string first = addJetBrainsCache("Rider2025.2");
    const std::string second = addHubDownload();
    const std::int64_t firstBytes = allocatedTree(tree / first);

    // The watch has to be in place before the child starts, or the folder could vanish unseen and
    // the wait below would not be answered.
    ostrel::test::RemovalWatch watch(home() / "Library/Caches/JetBrains");
    ASSERT_TRUE(watch.ok());
    Result result;
    {
        // As in the text form, the store lock holds the child at the booking of its first rule
        // until the signal is confirmed.
        HeldLock storeLock(store().lockFile());
        auto child = start({"clean", "--yes", "--defaults", "--json"});
        // Once the folder is gone, the child can get no further than the booking, so the signal
        // arrives before the second rule can begin.
        ASSERT_TRUE(watch.waitForRemovalOf("Rider2025.2"));
        child->signal(SIGINT);
        ASSERT_TRUE(child->waitForErr("quillmere: interrupted; stopping after the item at hand")) << child->err();
        storeLock.release();
        result = child->finish();
    }
    EXPECT_EQ(result.status, 130) << result.err;
    const json report = parse(result);
    EXPECT_EQ(report["interrupted"], true);
    EXPECT_EQ(report["removed"], json::array({(tree / first).string()}));
    // freedBytes, lifetimeSaved and the stored total are all the same figure, because nothing was
    // stored before and just the first item was removed.
    EXPECT_EQ(report["freedBytes"], firstBytes);
    EXPECT_EQ(report["lifetimeSaved"], firstBytes);
    EXPECT_EQ(storedTotal(), firstBytes);
    EXPECT_TRUE(fs::exists(tree / second));
}

// While the question is open no removal is under way, so there is no item to finish and the signal
// ends the run. The demo tree must still be deleted on the way out, and nothing may be booked to
// the user's total.
TEST_F(CommandLine, ASignalOutsideACleanEndsTheRunAndRemovesItsDemoTree) {
    Launch terminal;
    terminal.input = Input::terminal;  // nothing is typed: the clean waits at its question
    auto child = start({"clean", "--demo", "--scale", "1"}, terminal);
    ASSERT_TRUE(child->waitForErr("Remove these items? [y/N]")) << child->err();
    // Checked before the signal, since otherwise the empty folder at the end could also mean that
    // no demo tree had been made.
    EXPECT_FALSE(fs::is_empty(tmp())) << "the demo tree is there while the run waits";
    child->signal(SIGINT);
    const Result result = child->finish();
    EXPECT_EQ(result.status, 128 + SIGINT) << "ended by the signal itself";
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(fs::is_empty(tmp())) << "the demo tree is removed";
    EXPECT_FALSE(store().contains("lifetimeSaved"));
}

// Whether a child can be started without the rights that let root ignore file modes.
bool canDropOverrideRights() {
    // File modes already apply to an ordinary user, so there is nothing to drop and no need to
    // try.
    if (::geteuid() != 0) return true;
    // The attempt is made in a child process, so that the test process keeps its own rights for
    // the tests that follow.
    const pid_t pid = ::fork();
    // _exit ends the child without running the exit handlers or flushing the stream buffers that
    // it has copied from the test process. The status carries the answer: 0 when the rights could
    // be dropped.
    if (pid == 0) ::_exit(ostrel::test::dropOverrideRights() ? 0 : 1);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST_F(CommandLine, AnItemThatCannotBeRemovedGivesExitOneAndItsMessage) {
    if (!canDropOverrideRights()) GTEST_SKIP() << "running as root without the right to drop capabilities";
    const std::string stuck = addJetBrainsCache("Rider2025.2");
    tree.add({file(stuck + "/locked/keep.bin", 4096)});
    // Unlinking a file needs write permission on its folder and not on the file itself, so mode
    // 0555 on the folder is what keeps keep.bin in place.
    ASSERT_EQ(::chmod((tree / stuck / "locked").c_str(), 0555), 0);
    const std::string fine = addJetBrainsCache("Idea2024.3");

    Launch launch;
    // Root passes over mode bits, so the child gives up that right first. Without this the locked
    // folder would simply be removed when the tests run as root.
    launch.withoutOverrideRights = true;
    const Result result = run({"clean", "--yes", "--json"}, launch);
    EXPECT_EQ(result.status, 1) << result.err;
    const json report = parse(result);
    ASSERT_EQ(report["failures"].size(), 1u) << result.out;
    EXPECT_EQ(report["failures"][0]["path"], (tree / stuck).string());
    const std::string message = report["failures"][0]["message"].get<std::string>();
    EXPECT_NE(message.find("Permission denied"), std::string::npos) << message;
    // One item that cannot be removed must not stop the rule: its neighbour is still cleaned and
    // listed.
    EXPECT_EQ(report["removed"], json::array({(tree / fine).string()}));
    EXPECT_TRUE(fs::exists(tree / stuck / "locked/keep.bin"));

    // The stuck folder is the one item left for this run, hence "1 of 1 item" in the summary and 0
    // items in the progress line of the rule.
    const Result text = run({"clean", "--yes"}, launch);
    EXPECT_EQ(text.status, 1);
    EXPECT_NE(text.out.find("1 of 1 item could not be removed:\n"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Permission denied"), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("JetBrains Cache: 0 items"), std::string::npos) << text.err;
    EXPECT_NE(text.err.find("; 1 could not be removed"), std::string::npos) << text.err;
}

// A process whose name is the Unity editor's on Linux, for as long as the value lives.
class FakeUnity {
public:
    explicit FakeUnity(const fs::path& folder) {
        const fs::path program = folder / "Unity";
        // Linux names a process after the file it executes and not after its argument list, so a
        // copy called Unity is needed; running /bin/sleep itself would show as sleep.
        fs::copy_file("/bin/sleep", program);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::execl(program.c_str(), "Unity", "120", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // Running once the kernel names it after the new program.
        const std::string comm = "/proc/" + std::to_string(pid_) + "/comm";
        // Until the new program is loaded, the child still carries the name of the test process.
        // The loop looks up to 500 times with 2 ms between, about one second in all. The kernel
        // ends the name with a newline, which is part of the comparison.
        for (int i = 0; i < 500 && readFile(comm) != "Unity\n"; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~FakeUnity() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    FakeUnity(const FakeUnity&) = delete;
    FakeUnity& operator=(const FakeUnity&) = delete;

private:
    pid_t pid_ = -1;
};

// Shows that a rule whose application is open is measured by a scan but left by a clean, whether
// the clean takes all rules or names this one.
TEST_F(CommandLine, ARuleBlockedByARunningApplicationIsSkippedAndListed) {
    if (!onLinux()) GTEST_SKIP() << "a process named Unity is the editor only where the process name tells";
    tree.add({file("home/Library/Unity/cache/packages/com.unity.ugui/pkg.tgz", 64 * 1024),
              dir("bin")});
    const std::string jetBrains = addJetBrainsCache("Rider2025.2");
    const fs::path packages = home() / "Library/Unity/cache/packages";

    // Started before the scan and alive to the end of the test, so that each of the three commands
    // meets an open editor.
    FakeUnity unity(tree / "bin");
    const Result scan = run({"scan", "--json"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    const json scanned = parse(scan);
    EXPECT_EQ(scanned["rules"][0]["blockedReason"], "Unity is open");
    EXPECT_GT(scanned["rules"][0]["bytes"].get<std::int64_t>(), 0) << "a blocked rule is still measured";

    // A blocked rule is no failure: the status stays 0, the rule is listed with its id and reason,
    // and the other rules are cleaned as usual.
    const Result result = run({"clean", "--yes", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    const json report = parse(result);
    EXPECT_EQ(report["skipped"], json::array({{{"id", "unity.packages"}, {"reason", "Unity is open"}}}))
        << "the editor cache rule found nothing, so it is not listed";
    EXPECT_EQ(report["removed"], json::array({(tree / jetBrains).string()}));
    EXPECT_TRUE(fs::exists(packages));

    // Naming the rule does not lift the block. --only chooses rules, but it cannot make a clean
    // take files from an application that is open.
    const Result named = run({"clean", "--yes", "--only", "unity.packages"});
    ASSERT_EQ(named.status, 0) << named.err;
    EXPECT_NE(named.out.find("Skipped Unity Package Cache: Unity is open"), std::string::npos) << named.out;
    EXPECT_NE(named.out.find("Removed 0 items"), std::string::npos) << named.out;
    EXPECT_TRUE(fs::exists(packages));
}

// Goes through the reading of the answer in confirm(), which cuts surrounding blanks and folds the
// case: "YES" becomes "yes" and " y " becomes "y", and both proceed. "n" declines with status 2,
// and the item must stay.
TEST_F(CommandLine, OnATerminalTheCleanAsksAndOnlyYesProceeds) {
    struct Row {
        const char* answer;
        int status;
        bool removed;
    };
    for (const auto& row : {Row{"n", 2, false}, Row{"", 2, false}, Row{"YES", 0, true}, Row{" y ", 0, true}}) {
        // Created for each row, because an accepted answer removes the cache.
        const std::string item = addJetBrainsCache("Rider2025.2");
        Launch launch;
        launch.input = Input::terminal;
        launch.answer = row.answer;
        const Result result = run({"clean"}, launch);
        EXPECT_EQ(result.status, row.status) << '"' << row.answer << "\"\n" << result.err;
        // The summary belongs to the question and is written to standard error before the answer
        // is read, so it has to be there in the declined rows too.
        EXPECT_NE(result.err.find("This removes 1 item and frees"), std::string::npos) << result.err;
        EXPECT_NE(result.err.find("JetBrains Cache"), std::string::npos) << result.err;
        EXPECT_EQ(fs::exists(tree / item), !row.removed) << '"' << row.answer << '"';
    }
}

TEST_F(CommandLine, ExcludedPathsAreStoredReadablyAndNeitherScannedNorCleaned) {
    const std::string kept = addJetBrainsCache("Rider2025.2");
    const std::string once = addJetBrainsCache("Idea2024.3");
    const std::string gone = addJetBrainsCache("PyCharm2024.1");
    // Collects the item paths of the JetBrains rule from a scan report. A set is used because the
    // order of the items does not matter in this test.
    const auto jetBrainsItems = [&](const Result& result) {
        std::set<std::string> paths;
        const json document = parse(result);
        for (const auto& rule : document["rules"])
            if (rule["id"] == "jetbrains.cache")
                for (const auto& item : rule["items"]) paths.insert(item["path"].get<std::string>());
        return paths;
    };

    // Paths are stored in one form: the trailing slash is dropped, the home is written as ~, and
    // relative/../folder becomes the absolute path of folder below the current one. This is what
    // lets the next command recognise the same folder in another spelling.
    const Result added = run({"exclude", "add", (tree / kept).string() + "/", "relative/../folder"});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(added.out, "Excluded: ~/Library/Caches/JetBrains/Rider2025.2\nExcluded: " +
                             (fs::current_path() / "folder").string() + "\n");
    const Result again = run({"exclude", "add", "~/Library/Caches/JetBrains/Rider2025.2", "--json"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(parse(again), json::array({"~/Library/Caches/JetBrains/Rider2025.2", (fs::current_path() / "folder").string()}));
    EXPECT_EQ(store().loadSettings().settings.excludedPaths.size(), 2u) << "never stored twice";
    // The path to remove is brought into the same form as the one that was added, so the short
    // relative name finds the absolute entry.
    EXPECT_EQ(run({"exclude", "remove", "folder"}).out, "No longer excluded: " + (fs::current_path() / "folder").string() + "\n");
    EXPECT_EQ(run({"exclude", "list"}).out, "~/Library/Caches/JetBrains/Rider2025.2\n");

    // The stored exclusion and one for this run only: neither is offered nor removed.
    const Result scanned = run({"scan", "--json", "--exclude", (tree / once).string()});
    ASSERT_EQ(scanned.status, 0) << scanned.err;
    // Of the three caches one is held back by the store and one by the option, which leaves
    // PyCharm2024.1.
    EXPECT_EQ(jetBrainsItems(scanned), (std::set<std::string>{(tree / gone).string()}));
    const Result cleaned = run({"clean", "--yes", "--json", "--exclude", (tree / once).string()});
    ASSERT_EQ(cleaned.status, 0) << cleaned.err;
    EXPECT_EQ(parse(cleaned)["removed"], json::array({(tree / gone).string()}));
    EXPECT_TRUE(fs::exists(tree / kept));
    EXPECT_TRUE(fs::exists(tree / once));
    // By now PyCharm2024.1 is removed and Rider2025.2 is still excluded by the store, so
    // Idea2024.3 is the one item a scan without the option can offer.
    EXPECT_EQ(jetBrainsItems(run({"scan", "--json"})), (std::set<std::string>{(tree / once).string()}))
        << "--exclude is not stored";

    // Settings that cannot be read are never changed, as a clean refuses to run on them.
    storeRawSettings(rawBytes(R"({"excludedPaths": "~/x"})"));
    const std::string before = readFile(storePath());
    // The stored list is a string here. Adding a path would mean overwriting settings that the
    // command could not read, so the file has to stay as it was, byte for byte.
    const Result refused = run({"exclude", "add", (tree / once).string()});
    EXPECT_EQ(refused.status, 2);
    EXPECT_NE(refused.err.find("could not be read"), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("Nothing was changed"), std::string::npos) << refused.err;
    EXPECT_EQ(readFile(storePath()), before);
    // A listing changes nothing and so has nothing to refuse; it reports the failure with status
    // 1, where the attempt to add gives 2.
    EXPECT_EQ(run({"exclude", "list"}).status, 1);
}

// A name that is not UTF-8 is stored byte for byte, so the exclusion protects the very folder;
// an empty path is refused.
TEST_F(CommandLine, ExclusionsKeepEveryByteOfTheirNamesAndAnEmptyOneIsRefused) {
    // E9 and E8 at the end of a name are not valid UTF-8. With a replacement character in their
    // place the two names would read the same, and an exclusion stored that way could not tell one
    // folder from the other.
    const std::string kept = addJetBrainsCache("caf\xe9");
    const std::string gone = addJetBrainsCache("caf\xe8");
    const Result added = run({"exclude", "add", (tree / kept).string()});
    ASSERT_EQ(added.status, 0) << added.err;
    EXPECT_EQ(store().loadSettings().settings.excludedPaths, std::vector<std::string>{"~/Library/Caches/JetBrains/caf\xe9"});
    const Result cleaned = run({"clean", "--yes", "--json"});
    ASSERT_EQ(cleaned.status, 0) << cleaned.err;
    EXPECT_TRUE(fs::exists(tree / kept));
    EXPECT_FALSE(fs::exists(tree / gone));
    // The same raw byte is needed to match the stored entry. Plain text output passes it through
    // unchanged, unlike the JSON report, which has to replace it.
    const Result removed = run({"exclude", "remove", "~/Library/Caches/JetBrains/caf\xe9"});
    EXPECT_EQ(removed.out, "No longer excluded: ~/Library/Caches/JetBrains/caf\xe9\n");

    for (const auto& args : {std::vector<std::string>{"exclude", "add", ""},
                             std::vector<std::string>{"exclude", "add", "/tmp", ""},
                             std::vector<std::string>{"exclude", "remove", ""},
                             std::vector<std::string>{"scan", "--exclude", ""}}) {
        const Result refused = run(args);
        EXPECT_EQ(refused.status, 2) << refused.err;
        EXPECT_NE(refused.err.find("the value is empty"), std::string::npos) << refused.err;
    }
    // In the second command /tmp is a path that could be stored, yet the run as a whole is
    // refused. The arguments must therefore be checked before anything is written.
    EXPECT_TRUE(store().loadSettings().settings.excludedPaths.empty()) << "nothing of a refused run is stored";
}

// Moving items to the Trash frees no space. The sizes therefore go to trashed and trashedBytes,
// freedBytes stays 0, and the lifetime total stays at 1000 in the report and in the store.
TEST_F(CommandLine, TrashMovesItemsAwayWithoutAddingToTheLifetimeTotal) {
    const std::string item = addJetBrainsCache("Rider2025.2");
    storeTotal(1000);
    const Result result = run({"clean", "--yes", "--json", "--trash"});
    ASSERT_EQ(result.status, 0) << result.err;
    const json report = parse(result);
    EXPECT_EQ(report["freedBytes"], 0);
    EXPECT_EQ(report["removed"], json::array());
    EXPECT_EQ(report["volumes"], json::array()) << "nothing was removed from any volume";
    ASSERT_EQ(report["trashed"].size(), 1u);
    const fs::path trashedAs = report["trashed"][0]["trashedAs"].get<std::string>();
    EXPECT_EQ(report["trashed"][0]["path"], (tree / item).string());
    // The home is resolved with canonical because the reported path is a resolved one; where a
    // link leads to the temporary folder, the two spellings would differ otherwise.
    EXPECT_EQ(trashedAs, fs::canonical(home()) / ".local/share/Trash/files/Rider2025.2");
    EXPECT_EQ(report["trashedBytes"], report["trashed"][0]["bytes"]);
    EXPECT_GE(report["trashedBytes"].get<std::int64_t>(), 64 * 1024);
    EXPECT_EQ(report["lifetimeSaved"], 1000);
    EXPECT_EQ(storedTotal(), 1000);
    EXPECT_FALSE(fs::exists(tree / item));
    EXPECT_TRUE(fs::exists(trashedAs / "index/cache.bin"));

    // The stored setting does the same; the summary says where the items went.
    auto settings = ostrel::CleanerSettings{};
    settings.useTrash = true;
    ASSERT_FALSE(storeSettings(settings));
    // The name is used again on purpose. Rider2025.2 is already taken in the Trash, so the second
    // folder has to arrive there as Rider2025.2.2 and must not replace the first.
    addJetBrainsCache("Rider2025.2");
    const Result text = run({"clean", "--yes"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Moved 1 item ("), std::string::npos) << text.out;
    EXPECT_NE(text.out.find(") to the Trash."), std::string::npos) << text.out;
    EXPECT_NE(text.err.find("Moved JetBrains Cache to the Trash: 1 item"), std::string::npos) << text.err;
    EXPECT_TRUE(fs::exists(fs::canonical(home()) / ".local/share/Trash/files/Rider2025.2.2"));

    // The history says what went to the Trash, not "freed 0 MB, 0 items".
    const json entries = parse(run({"history", "--json"}));
    // Both cleans are recorded, oldest first, so entries[0] belongs to the run with --trash and is
    // compared with the report of that run.
    ASSERT_EQ(entries.size(), 2u) << entries;
    EXPECT_EQ(entries[0]["items"], 0);
    EXPECT_EQ(entries[0]["trashedItems"], 1);
    EXPECT_EQ(entries[0]["trashedBytes"], report["trashedBytes"]);
    const Result history = run({"history"});
    EXPECT_NE(history.out.find("  cli       moved 1 item ("), std::string::npos) << history.out;
    EXPECT_NE(history.out.find(") to the Trash; free "), std::string::npos) << history.out;
    EXPECT_EQ(history.out.find("freed"), std::string::npos) << history.out;
}

// A demo must behave like a real account without touching the real one. Its items lie in a tree of
// its own below the temporary folder, that tree is gone when the command ends, and neither the
// user's store nor the user's history is written.
TEST_F(CommandLine, DemoRunsWorkOnTheirOwnTreeAndRemoveIt) {
    const Result scan = run({"scan", "--demo", "--scale", "1", "--json"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    const json scanned = parse(scan);
    EXPECT_GT(scanned["totalBytes"].get<std::int64_t>(), 0);
    ASSERT_EQ(scanned["rules"].size(), ostrel::Rules::all().size());
    for (const auto& rule : scanned["rules"]) {
        // What the demo's Racer build names is kept and said so; the shared dependency cache is
        // offered but left out of the selection.
        if (rule["id"] == "android.sdkversions") {
            EXPECT_EQ(rule["kept"], json::array({"NDK 25.1.8937393 kept: named by "
                                                 "~/Desktop/Projects/Racer/unityLibrary/build.gradle"}));
        }
        if (rule["id"] == "gradle.caches") {
            // Sums the items that are taken only when chosen. The sum must be above 0, which shows
            // that the demo holds such an item and that its size is still reported.
            std::int64_t optIn = 0;
            for (const auto& item : rule["items"])
                if (item["optIn"].get<bool>()) optIn += item["bytes"].get<std::int64_t>();
            EXPECT_GT(optIn, 0);
            EXPECT_EQ(rule["kept"], json::array({"Gradle 8.2 kept: named by "
                                                 "~/Desktop/Projects/Racer/gradle/wrapper/gradle-wrapper.properties"}));
        }
        EXPECT_TRUE(rule["available"].get<bool>()) << "the demo account has every tool: " << rule["id"];
        for (const auto& item : rule["items"]) {
            // Items with a runtime or device id are passed over here. The others must have a path
            // below the demo's own tree, which rules out that the scan looked into the user's
            // home.
            if (!item["runtimeID"].is_null() || !item["deviceID"].is_null()) continue;
            EXPECT_EQ(item["path"].get<std::string>().rfind(tmp().string() + "/TarnwickDemo-", 0), 0u) << item;
        }
    }
    EXPECT_TRUE(fs::is_empty(tmp())) << "the demo tree is removed when the scan ends";

    // A demo keeps its settings, total and history in its own tree: the user's store is never
    // opened, so a stored dry run or exclusion of the user's plays no part either.
    storeTotal(1000);
    // The user's total of 1000 is stored before the demo clean, so use of the wrong store would
    // show in two ways: the file would change, or lifetimeSaved would differ from freedBytes.
    const std::string before = readFile(storePath());
    const Result clean = run({"clean", "--demo", "--scale", "1", "--yes", "--json"});
    ASSERT_EQ(clean.status, 0) << clean.err;
    const json report = parse(clean);
    EXPECT_GT(report["freedBytes"].get<std::int64_t>(), 0);
    EXPECT_FALSE(report["removed"].empty());
    EXPECT_EQ(report["lifetimeSaved"], report["freedBytes"]) << "the demo's own total, which starts at 0";
    for (const auto& removed : report["removed"])
        EXPECT_FALSE(removed.get<std::string>().ends_with("/.gradle/caches/modules-2"))
            << "a clean that chose no items leaves the opt-in ones";
    EXPECT_TRUE(fs::is_empty(tmp())) << "the demo tree is removed when the clean ends";
    EXPECT_EQ(readFile(storePath()), before);
    EXPECT_FALSE(fs::exists(home() / ".local/state/quillmere/history.jsonl"));
}

// A demo starts with the rules the user switched off, read from the user's store and never
// written there, and says what its clean takes of a rule that has items taken only when chosen.
TEST_F(CommandLine, ADemoHonoursTheSwitchedOffRulesAndShowsWhatItsCleanTakes) {
    ostrel::CleanerSettings settings;
    // Just this rule is switched off in the user's store. The other four that the demo scan below
    // must show as off are not named by the user's set.
    settings.disabledRules = {"jetbrains.cache"};
    ASSERT_FALSE(storeSettings(settings));
    const std::string before = readFile(storePath());
    // The time is kept besides the contents, because a store rewritten with the same bytes would
    // pass a comparison of the contents alone.
    const auto modified = fs::last_write_time(storePath());

    const Result scan = run({"scan", "--demo", "--scale", "1", "--json"});
    ASSERT_EQ(scan.status, 0) << scan.err;
    for (const auto& rule : parse(scan)["rules"])
        EXPECT_EQ(rule["enabled"].get<bool>(), rule["id"] != "jetbrains.cache" && rule["id"] != "montage" &&
                                                   rule["id"] != "android.images" && rule["id"] != "simulator.runtimes" &&
                                                   rule["id"] != "android.sdkversions")
            << rule["id"];

    const Result text = run({"scan", "--demo", "--scale", "1"});
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("[ ] JetBrains Cache"), std::string::npos) << text.out;
    // The line is cut out by its mark and title. It has to give one size "of" a larger one and end
    // with 2 of 3 items, because the third item is taken only when it is chosen.
    const auto at = text.out.find("[x] Gradle Version Caches");
    ASSERT_NE(at, std::string::npos) << text.out;
    const std::string gradle = text.out.substr(at, text.out.find('\n', at) - at);
    EXPECT_NE(gradle.find(" MB of "), std::string::npos) << gradle;
    EXPECT_TRUE(gradle.ends_with("  2 of 3 items")) << gradle;

    const Result clean = run({"clean", "--demo", "--scale", "1", "--yes", "--json"});
    ASSERT_EQ(clean.status, 0) << clean.err;
    for (const auto& removed : parse(clean)["removed"])
        EXPECT_EQ(removed.get<std::string>().find("/JetBrains/"), std::string::npos) << removed;
    EXPECT_EQ(readFile(storePath()), before);
    EXPECT_EQ(fs::last_write_time(storePath()), modified);
}

// A tmpfs of a known size mounted on a folder for as long as the value lives (root only).
class SmallVolume {
public:
    explicit SmallVolume(const fs::path& folder) : folder_(folder) {
        fs::create_directories(folder);
        // Mounting can fail, for example without root; the result is kept so that a test can ask
        // mounted() and skip itself.
        mounted_ = ostrel::test::mountSmallVolume(folder);
    }
    // Undoes a mount that succeeded and nothing else. A value local to the test body is destroyed
    // before the fixture and its temporary tree, so the folder is no mount point any more when the
    // tree is deleted.
    ~SmallVolume() {
        if (mounted_) ostrel::test::unmountSmallVolume(folder_);
    }
    SmallVolume(const SmallVolume&) = delete;
    SmallVolume& operator=(const SmallVolume&) = delete;
    bool mounted() const { return mounted_; }
    std::int64_t available() const {
        struct statvfs space {};
        ::statvfs(folder_.c_str(), &space);
        // f_bavail counts the blocks open to ordinary users in units of f_frsize: 1000 blocks of
        // 4096 bytes are 4096000. Both factors are widened first, so that the product is formed in
        // 64 bits. If the call fails, the zeroed struct gives 0.
        return static_cast<std::int64_t>(space.f_bavail) * static_cast<std::int64_t>(space.f_frsize);
    }

private:
    fs::path folder_;
    bool mounted_ = false;
};

// Turns a JSON array of strings into a vector and keeps the order of its elements. A value that is
// no string makes get throw, which fails the test.
std::vector<std::string> strings(const json& array) {
    std::vector<std::string> out;
    for (const auto& value : array) out.push_back(value.get<std::string>());
    return out;
}

TEST_F(CommandLine, IfFreeBelowCleansOnlyWhenTheHomeVolumeHasLessFree) {
    const SmallVolume volume(tree / "vol");
    if (!volume.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    tree.add({dir("vol/home")});
    // 4 << 20 is 4194304 bytes, or 4 MiB. The cache and the home lie on the small volume, because
    // the threshold is compared with the free space of the volume that holds the home.
    const std::string item = addJetBrainsCache("Rider2025.2", 4 << 20, "vol/home");
    Launch launch;
    launch.home = tree / "vol/home";
    const fs::path history = tree / "vol/home/.local/state/quillmere/history.jsonl";

    // 64 MB with about 4 MB used: above 1 MB and above half, below 1 GB and below 99%.
    for (const char* above : {"1MB", "50%"}) {
        const Result skipped = run({"clean", "--yes", "--json", "--if-free-below", above}, launch);
        // A clean that is not needed is no failure, so a schedule can run this command again and
        // again and see status 0; the reason stands in skippedBecause.
        ASSERT_EQ(skipped.status, 0) << above << ": " << skipped.err;
        const json report = parse(skipped);
        ASSERT_TRUE(report["skippedBecause"].is_string()) << report;
        EXPECT_EQ(report["skippedBecause"].get<std::string>().rfind("free space ", 0), 0u) << report;
        EXPECT_NE(report["skippedBecause"].get<std::string>().find(" is above "), std::string::npos) << report;
        EXPECT_EQ(report["removed"], json::array());
        EXPECT_TRUE(fs::exists(tree / item)) << above;
    }
    const Result text = run({"clean", "--yes", "--if-free-below", "1.5MiB"}, launch);
    ASSERT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("Nothing to clean: free space "), std::string::npos) << text.out;
    // 1.5 MiB is 1572864 bytes, which is 1.57 million and so appears as 1.6 MB. A limit may be
    // given in binary units, but it is shown in decimal ones.
    EXPECT_NE(text.out.find(" is above 1.6 MB."), std::string::npos) << text.out;
    EXPECT_FALSE(fs::exists(history)) << "a skipped clean scanned nothing and is not a clean";

    // The first of these runs removes the cache. The second finds none but still scans, so it
    // counts as a clean, and the history ends up with two entries.
    for (const char* below : {"99%", "1GB"}) {
        const Result cleaned = run({"clean", "--yes", "--json", "--if-free-below", below}, launch);
        ASSERT_EQ(cleaned.status, 0) << below << ": " << cleaned.err;
        const json report = parse(cleaned);
        EXPECT_TRUE(report["skippedBecause"].is_null()) << report;
        if (std::string(below) == "99%") {
            EXPECT_EQ(strings(report["removed"]), std::vector<std::string>{(tree / item).string()});
        }
        EXPECT_FALSE(fs::exists(tree / item)) << below;
    }
    const auto recorded = quillmere::store::History(history).read();
    ASSERT_EQ(recorded.entries.size(), 2u);
    // Entries are kept in the order of the runs, so the first one is the clean at 99% that removed
    // the cache.
    const auto& first = recorded.entries[0];
    EXPECT_EQ(first.items, 1);
    ASSERT_TRUE(first.freeBefore && first.freeAfter);
    // The cache alone accounts for 4194304 bytes. 65536 bytes are allowed for, since the history
    // of the same run lies on this volume and takes up space itself.
    EXPECT_GE(*first.freeAfter - *first.freeBefore, (4 << 20) - 64 * 1024) << "the disk change of the home volume";
}

TEST_F(CommandLine, UntilFreeRemovesLargestFirstAndStopsOnceEnoughIsFree) {
    const SmallVolume volume(tree / "vol");
    if (!volume.mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here (needs root)";
    tree.add({dir("vol/home")});
    // The caches are created in the order small, big, middle, which is neither rising nor falling
    // in size, so removal by size cannot be confused with removal in order of creation.
    const std::string small = addJetBrainsCache("Small", 2 << 20, "vol/home");
    const std::string big = addJetBrainsCache("Big", 8 << 20, "vol/home");
    const std::string middle = addJetBrainsCache("Middle", 4 << 20, "vol/home");
    Launch launch;
    launch.home = tree / "vol/home";

    // 6 MB short: the largest item alone is enough, as a dry run counts and as a clean frees.
    const std::string target = std::to_string(volume.available() + (6 << 20));
    // A dry run frees nothing, so it has to add up what it would remove and compare that sum with
    // the target. If it looked at the disk alone, it would go on to list all three caches.
    const Result dry = run({"clean", "--dry-run", "--json", "--until-free", target}, launch);
    ASSERT_EQ(dry.status, 0) << dry.err;
    EXPECT_EQ(strings(parse(dry)["removed"]), std::vector<std::string>{(tree / big).string()});
    EXPECT_TRUE(fs::exists(tree / big));

    const Result first = run({"clean", "--yes", "--json", "--until-free", target}, launch);
    ASSERT_EQ(first.status, 0) << first.err;
    const json report = parse(first);
    EXPECT_EQ(strings(report["removed"]), std::vector<std::string>{(tree / big).string()});
    // The text says why the clean ended with items left over, which sets this run apart from one
    // that took all it found.
    ASSERT_TRUE(report["stoppedBecause"].is_string()) << report;
    EXPECT_NE(report["stoppedBecause"].get<std::string>().find(" reached "), std::string::npos) << report;
    EXPECT_TRUE(fs::exists(tree / middle) && fs::exists(tree / small));

    // 5 MB short: the middle item is not enough, the small one after it is.
    const Result second = run({"clean", "--yes", "--until-free", std::to_string(volume.available() + (5 << 20))}, launch);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_FALSE(fs::exists(tree / middle) || fs::exists(tree / small));
    // The order is read from the positions of two progress lines. 4 MiB is 4194304 bytes and
    // appears as 4.2 MB, 2 MiB is 2097152 and appears as 2.1 MB; the line for the larger cache
    // must come first.
    EXPECT_LT(second.err.find("Removed JetBrains Cache: 1 item, 4.2 MB"), second.err.find("Removed JetBrains Cache: 1 item, 2.1 MB"))
        << "largest first:\n" << second.err;

    // Already free enough: nothing is scanned.
    const Result enough = run({"clean", "--yes", "--json", "--until-free", "1MB"}, launch);
    ASSERT_EQ(enough.status, 0) << enough.err;
    // The goal is met before the clean begins, so the reason stands in skippedBecause and not in
    // stoppedBecause.
    EXPECT_NE(parse(enough)["skippedBecause"].get<std::string>().find(" already reaches 1 MB"), std::string::npos);
}

// A scheduled clean that runs only because the free space or its forecast called for it is
// recorded as a threshold clean; one that runs at its time regardless stays a scheduled one.
TEST_F(CommandLine, AScheduledCleanByAFreeSpaceThresholdIsRecordedAsOne) {
    addJetBrainsCache("Rider2025.2");
    // A volume that holds files has less than 100% free, so the condition is met on any machine
    // and the clean runs. It must be recorded as threshold although the command line says
    // schedule.
    ASSERT_EQ(run({"clean", "--yes", "--origin", "schedule", "--if-free-below", "100%"}).status, 0);
    addJetBrainsCache("Rider2025.3");
    // This goal is already met on a volume with 1 MB free, so the command ends without a clean and
    // must leave the history at one entry.
    ASSERT_EQ(run({"clean", "--yes", "--origin", "schedule", "--until-free", "1MB"}).status, 0);
    const json entries = parse(run({"history", "--json"}));
    ASSERT_EQ(entries.size(), 1u) << "a goal already met records nothing: " << entries;
    EXPECT_EQ(entries[0]["origin"], "threshold");
    EXPECT_EQ(entries[0]["items"], 1);
}

TEST_F(CommandLine, HistoryListsEveryCleanWithItsOriginAndSkipsADamagedLine) {
    const std::string item = addJetBrainsCache("Rider2025.2");
    // The dry run goes first because it leaves the cache for the real clean. Both are recorded,
    // and their dryRun and origin fields tell them apart below.
    ASSERT_EQ(run({"clean", "--dry-run"}).status, 0);
    ASSERT_EQ(run({"clean", "--yes", "--origin", "schedule"}).status, 0);
    ASSERT_FALSE(fs::exists(tree / item));

    const fs::path file = home() / ".local/state/quillmere/history.jsonl";
    std::ofstream(file, std::ios::app) << "{\"time\": \"yesterday\"}\n";
    const Result listed = run({"history", "--json"});
    ASSERT_EQ(listed.status, 0) << listed.err;
    EXPECT_NE(listed.err.find("line 3 of the history in " + file.string() + " was skipped"), std::string::npos)
        << listed.err;
    const json entries = parse(listed);
    // The damaged line costs just itself: the two entries before it are still listed and the
    // status stays 0.
    ASSERT_EQ(entries.size(), 2u) << entries;
    EXPECT_EQ(keysOf(entries[0]), (std::set<std::string>{"time", "id", "origin", "dryRun", "freedBytes", "items", "failures",
                                                         "trashedItems", "trashedBytes", "freeBefore", "freeAfter", "volumeId"}));
    EXPECT_EQ(entries[0]["origin"], "cli");
    EXPECT_EQ(entries[0]["dryRun"], true);
    EXPECT_EQ(entries[1]["origin"], "schedule");
    EXPECT_EQ(entries[1]["dryRun"], false);
    EXPECT_EQ(entries[1]["items"], 1);

    const Result text = run({"history"});
    ASSERT_EQ(text.status, 0);
    EXPECT_NE(text.out.find("  cli       dry run, would free "), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("  schedule  freed "), std::string::npos) << text.out;
    // No clean can lie after this date. The result has to be an empty array, so that a script
    // still gets valid JSON.
    EXPECT_EQ(run({"history", "--json", "--since", "2199-01-01"}).out, "[]\n");
    // A day that the calendar lacks is refused and not carried over into the next month: February
    // 2026 has 28 days and April has 30.
    for (const char* missingDay : {"2026-02-30", "2026-02-29T10:00", "2026-04-31", "2026-02-30T00:00:00.000Z"})
        EXPECT_EQ(run({"history", "--since", missingDay}).status, 2) << missingDay;
    // 2028 is a leap year, so 29 February exists and the date is accepted.
    EXPECT_EQ(run({"history", "--since", "2028-02-29"}).status, 0);
    // --since takes a time of day after the date as well, and a moment before both cleans lists
    // them both.
    EXPECT_EQ(parse(run({"history", "--json", "--since", "2000-01-01T00:00"})).size(), 2u);
}

// A FIFO in the history's place would hold a reader forever; it is refused at once instead.
TEST_F(CommandLine, AHistoryThatIsAFifoIsRefusedWithoutWaiting) {
    const fs::path file = home() / ".local/state/quillmere/history.jsonl";
    fs::create_directories(file.parent_path());
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    std::vector<std::vector<std::string>> readers{{"history"}};
    // `schedule status` reads the history once a schedule is installed (on Linux here without a
    // user service manager: see the schedule test below).
    if (onLinux()) {
        // Installing just needs to write the schedule's files; its status is then the second
        // command that reads the history.
        ASSERT_EQ(run({"schedule", "install", "--daily"}).status, 0);
        readers.push_back({"schedule", "status"});
    }
    for (const auto& args : readers) {
        bool killed = false;
        // The time limit turns a command that hangs into a failed check after 20 seconds. Without
        // it a reader stuck on the FIFO would hold up the whole test run.
        const Result result = start(args)->finishWithin(std::chrono::seconds(20), &killed);
        ASSERT_FALSE(killed) << args.front() << " was still waiting on the FIFO";
        // The history command has to report the problem with status 1. For the schedule's status
        // it is enough that it comes to an end.
        if (args.front() == "history") {
            EXPECT_EQ(result.status, 1);
            EXPECT_NE(result.err.find("it is not a regular file"), std::string::npos) << result.err;
        }
    }
}

TEST_F(CommandLine, AHistoryThatCannotBeWrittenIsReportedAndTheCleanStands) {
    const std::string item = addJetBrainsCache("Rider2025.2");
    // A folder in the place of the file makes the append fail for root as well, which permission
    // bits would not do.
    fs::create_directories(home() / ".local/state/quillmere/history.jsonl");
    const Result result = run({"clean", "--yes", "--json"});
    // The items are gone and the total is booked, so the clean itself is complete; status 1 stands
    // for the entry that is missing from the history.
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("could not be added to the history"), std::string::npos) << result.err;
    const json report = parse(result);
    EXPECT_EQ(strings(report["removed"]), std::vector<std::string>{(tree / item).string()});
    EXPECT_EQ(storedTotal(), report["freedBytes"].get<std::int64_t>()) << "the total is booked all the same";
}

// Without a user service manager (the child has no XDG_RUNTIME_DIR and no session bus, so it
// never reaches one even where the account has one), the files are written and the command says
// how to enable them.
TEST_F(CommandLine, ScheduleInstallWritesTheUnitsStatusShowsThemRemoveDeletesThem) {
    if (!onLinux()) GTEST_SKIP() << "the scheduler here is launchd, whose files the unit tests check";
    const fs::path units = tree / "config/systemd/user";
    const Result installed =
        run({"schedule", "install", "--weekly", "--at", "4:30", "--if-free-below", "20GB", "--only", "logs,montage",
             "--budget", "gradle.caches=5GB"});
    ASSERT_EQ(installed.status, 0) << installed.err;
    EXPECT_NE(installed.out.find("systemctl --user enable --now quillmere-clean.timer"), std::string::npos)
        << installed.out;
    const std::string service = readFile(units / "quillmere-clean.service");
    const std::string timer = readFile(units / "quillmere-clean.timer");
    // The service starts the binary by its resolved path and repeats the clean options given at
    // the installation, each quoted on its own. --yes is there because nobody can answer a
    // question in a scheduled run, and --origin schedule marks these runs in the history.
    EXPECT_NE(service.find("\nExecStart=\"" + fs::canonical(QUILLMERE_BINARY).string() +
                           "\" \"clean\" \"--yes\" \"--origin\" \"schedule\" \"--if-free-below\" \"20GB\" "
                           "\"--only\" \"logs,montage\" \"--budget\" \"gradle.caches=5GB\"\n"),
              std::string::npos)
        << service;
    // --weekly stands for Sunday, and 4:30 is filled up to 04:30:00. Persistent=true makes systemd
    // catch up on a run that was missed while the machine was off.
    EXPECT_NE(timer.find("\nOnCalendar=Sun *-*-* 04:30:00\nPersistent=true\n"), std::string::npos) << timer;

    const Result status = run({"schedule", "status"});
    ASSERT_EQ(status.status, 0) << status.err;
    EXPECT_NE(status.out.find("Calendar: Sun *-*-* 04:30:00\n"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("Not loaded: no user service manager"), std::string::npos) << status.out;
    // The next time is worked out from the calendar text and needs no running service manager, but
    // it is expected only where systemd-analyze is installed.
    if (::access("/usr/bin/systemd-analyze", X_OK) == 0) {
        EXPECT_NE(status.out.find("Next run once enabled: Sun "), std::string::npos) << status.out;
    }

    // Each run of a clean until some space is free would refuse while items go to the Trash.
    auto trash = ostrel::CleanerSettings{};
    trash.useTrash = true;
    ASSERT_FALSE(storeSettings(trash));
    // The service file is kept for comparison: the refusal has to come before any file is written,
    // so that a failed installation leaves the weekly schedule unchanged.
    const std::string serviceBefore = readFile(units / "quillmere-clean.service");
    const Result untilFree = run({"schedule", "install", "--daily", "--until-free", "20GB"});
    EXPECT_EQ(untilFree.status, 2);
    EXPECT_NE(untilFree.err.find("--until-free cannot be scheduled while items go to the Trash"), std::string::npos)
        << untilFree.err;
    EXPECT_EQ(readFile(units / "quillmere-clean.service"), serviceBefore) << "the installed schedule stays";

    const Result removed = run({"schedule", "remove"});
    ASSERT_EQ(removed.status, 0) << removed.err;
    // Both files have to go, since a timer without its service would have nothing to start.
    EXPECT_FALSE(fs::exists(units / "quillmere-clean.service") || fs::exists(units / "quillmere-clean.timer"));
    EXPECT_EQ(run({"schedule", "status"}).out, "No schedule is installed.\n");
    // A second removal finds nothing and says so in a plain message on standard output.
    EXPECT_EQ(run({"schedule", "remove"}).out, "No schedule is installed; nothing to remove.\n");
}

}  // namespace
