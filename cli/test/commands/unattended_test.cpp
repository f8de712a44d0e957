// The parts of unattended cleaning that need no clean: free-space thresholds, and the schedule
// files read back by the tools that will read them (python's plistlib, systemd-analyze).

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "commands/FreeSpace.h"
#include "commands/ScheduleFiles.h"
#include "RunProgram.h"
#include "TempTree.h"

namespace fs = std::filesystem;
using ostrel::test::dir;
using ostrel::test::TempTree;
using ostrel::test::ProgramRun;
using ostrel::test::runProgram;

namespace {

// Checks pieces of the command by calling them directly: reading free-space thresholds and times
// of day, and writing the launchd and systemd schedule files. The file tests write the generated
// text to a temporary folder and hand it to another reader, Python's `plistlib` or
// `systemd-analyze`, then check what that reader made of it. A shared list of awkward words runs
// through both, so the quoting has to survive a real parser. Tests whose tool is not installed are
// skipped.
void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(FreeSpace, ThresholdsReadSizesAndSharesAndSayWhatIsWrong) {
    struct Row {
        const char* text;
        std::int64_t bytes;       ///< expected size; 0 for a share or an error
        int hundredthsOfPercent;  ///< expected share
        const char* error;        ///< part of the message; null when it parses
    };
    // GB and k are powers of ten, TiB and MiB powers of two: 1.5TiB is 1.5 * 1024^4 =
    // 1,649,267,441,664. Shares are kept in hundredths of a percent, so 0.25% is 25 and 0.001%
    // falls below the smallest step. `0.0001B` is above zero and still refused, as it comes to
    // less than one byte.
    const Row rows[] = {
        {"20GB", 20'000'000'000, 0, nullptr},
        {"20 gb", 20'000'000'000, 0, nullptr},
        {"0.3GB", 300'000'000, 0, nullptr},
        {"1.5TiB", 1'649'267'441'664, 0, nullptr},
        {"512MiB", 536'870'912, 0, nullptr},
        {"750k", 750'000, 0, nullptr},
        {"4096", 4096, 0, nullptr},
        {"15%", 0, 1500, nullptr},
        {"0.25%", 0, 25, nullptr},
        {"100%", 0, 10000, nullptr},
        {"abc", 0, 0, "is not a free-space size"},
        {"20XB", 0, 0, "is not a free-space size"},
        {"GB", 0, 0, "is not a free-space size"},
        {"-5GB", 0, 0, "is not a free-space size"},
        {"1.2.3GB", 0, 0, "is not a free-space size"},
        {"", 0, 0, "is not a free-space size"},
        {"0", 0, 0, "must be more than 0"},
        {"0.0001B", 0, 0, "at least 1 byte"},
        {"101%", 0, 0, "more than 100%"},
        {"0.001%", 0, 0, "at least 0.01%"},
        {"9000000000TB", 0, 0, "too large"},
        {"99999999999999999999999", 0, 0, "too large"},
    };
    for (const Row& row : rows) {
        std::string why;
        const auto parsed = quillmere::parseFreeSpaceThreshold(row.text, &why);
        if (row.error) {
            EXPECT_FALSE(parsed) << row.text;
            EXPECT_NE(why.find(row.error), std::string::npos) << row.text << ": " << why;
            EXPECT_EQ(why.rfind(std::string("\"") + row.text + "\"", 0), 0u) << "the message quotes the input: " << why;
            continue;
        }
        ASSERT_TRUE(parsed) << row.text << ": " << why;
        EXPECT_EQ(parsed->bytes, row.bytes) << row.text;
        EXPECT_EQ(parsed->hundredthsOfPercent, row.hundredthsOfPercent) << row.text;
    }

    // The other figure, 1,000, is far from the 500 GB total, so a share taken from the wrong one
    // would show. 15% is 500,000,000,000 * 1500 / 10,000 = 75,000,000,000.
    const ostrel::VolumeSpace volume{"/", 1'000, 500'000'000'000};
    const quillmere::TextStyle style;
    const auto share = *quillmere::parseFreeSpaceThreshold("15%", nullptr);
    EXPECT_EQ(share.on(volume), 75'000'000'000);
    EXPECT_EQ(quillmere::describe(share, volume, style), "15% of 500 GB (75 GB)");
    EXPECT_EQ(quillmere::describe(*quillmere::parseFreeSpaceThreshold("0.25%", nullptr), volume, style),
              "0.25% of 500 GB (1.25 GB)");
    EXPECT_EQ(quillmere::describe(*quillmere::parseFreeSpaceThreshold("20GB", nullptr), volume, style), "20 GB");
}

TEST(ScheduleFiles, TimesOfDayAndWordsNoSchedulerCanCarry) {
    // The extra parentheses hold the pair together: the preprocessor would split the macro's
    // arguments at the comma inside the braces.
    EXPECT_EQ(quillmere::parseTimeOfDay("03:00"), (std::pair{3, 0}));
    EXPECT_EQ(quillmere::parseTimeOfDay("3:07"), (std::pair{3, 7}));
    EXPECT_EQ(quillmere::parseTimeOfDay("23:59"), (std::pair{23, 59}));
    // The hour may have one digit but the minute needs exactly two, and trailing characters are
    // refused.
    for (const char* bad : {"24:00", "12:60", "1200", ":30", "12:5", "12:300", "a1:00", "", "12:00 "})
        EXPECT_FALSE(quillmere::parseTimeOfDay(bad)) << bad;

    // The result is true when a word cannot be carried. Spaces, quotes, `%` and `$` are a matter
    // of quoting and pass; control characters such as tab and bytes that are not valid UTF-8 do
    // not.
    EXPECT_FALSE(quillmere::unschedulable("/opt/Quill mere/bin/quillmere \xC3\xBC %n $HOME \"'\\&<>"));
    EXPECT_TRUE(quillmere::unschedulable("line\nbreak"));
    EXPECT_TRUE(quillmere::unschedulable("tab\there"));
    EXPECT_TRUE(quillmere::unschedulable("bad \xff byte"));
    EXPECT_TRUE(quillmere::unschedulable("overlong \xC0\xAF"));
    EXPECT_TRUE(quillmere::unschedulable("cut \xE2\x82"));
}

// Words that would change the command if they were written as they are.
const std::vector<std::string> kHostileWords{"%n%h",    "$HOME",    "${PATH}", "a b",   "\"quoted\"", "it's",
                                             "back\\slash", ";",    "&amp;<b>", "\xC3\xBC"};

TEST(ScheduleFiles, TheLaunchdAgentReadsBackWithPlistlibWordForWord) {
    if (::access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 is not installed";
    TempTree tree{dir("agent")};
    quillmere::Schedule schedule;
    schedule.frequency = quillmere::Frequency::weekly;
    schedule.hour = 4;
    schedule.minute = 30;
    schedule.command = {"/Applications/Quill & <Mere>/quillmere", "clean", "--yes"};
    schedule.command.insert(schedule.command.end(), kHostileWords.begin(), kHostileWords.end());
    const fs::path plist = tree / "agent/agent.plist";
    writeFile(plist, quillmere::launchdAgent(schedule, quillmere::launchdLabel(), "/Users/ann/Library/Logs/Quillmere/clean.log"));

    // Python prints the parsed property list as JSON, so the checks compare values and not the
    // XML's layout or escapes.
    const fs::path script = tree / "agent/read.py";
    writeFile(script,
              "import json, plistlib, sys\n"
              "with open(sys.argv[1], 'rb') as f:\n"
              "    print(json.dumps(plistlib.load(f)))\n");
    const ProgramRun parsed = runProgram({"/usr/bin/python3", script.string(), plist.string()});
    ASSERT_EQ(parsed.status, 0) << parsed.out;
    const auto agent = nlohmann::json::parse(parsed.out);
    EXPECT_EQ(agent["Label"], "app.quillmere.Quillmere.clean");
    EXPECT_EQ(agent["ProgramArguments"], nlohmann::json(schedule.command));
    // Weekday 0 is Sunday to launchd; the systemd test expects `Sun` for the same frequency.
    EXPECT_EQ(agent["StartCalendarInterval"], (nlohmann::json{{"Weekday", 0}, {"Hour", 4}, {"Minute", 30}}));
    EXPECT_EQ(agent["StandardOutPath"], "/Users/ann/Library/Logs/Quillmere/clean.log");
    EXPECT_EQ(agent["StandardErrorPath"], agent["StandardOutPath"]);

    schedule.frequency = quillmere::Frequency::hourly;
    writeFile(plist, quillmere::launchdAgent(schedule, "x", "/log"));
    const ProgramRun hourly = runProgram({"/usr/bin/python3", script.string(), plist.string()});
    ASSERT_EQ(hourly.status, 0) << hourly.out;
    // launchd takes a missing key as any value, so `Minute` alone runs the job each hour at half
    // past; the hour still set in the schedule must not appear.
    EXPECT_EQ(nlohmann::json::parse(hourly.out)["StartCalendarInterval"], (nlohmann::json{{"Minute", 30}}));
}

TEST(ScheduleFiles, TheSystemdUnitsPassSystemdAnalyzeVerify) {
    const char* analyze = "/usr/bin/systemd-analyze";
    if (::access(analyze, X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed";
    // The program sits in a folder whose name holds a specifier, a variable, a space and code points
    // the unit parser refuses as text (U+FFFF, U+FDD0): the unit must name exactly it, or verify
    // finds no executable.
    TempTree tree{dir("units/bin %n $HOME x \xEF\xBF\xBF \xEF\xB7\x90"), dir("runtime")};
    const fs::path program = tree / "units/bin %n $HOME x \xEF\xBF\xBF \xEF\xB7\x90/quillmere";
    // The verify step looks for the program on disk, so a real executable has to stand at the
    // awkward path.
    fs::copy_file("/bin/true", program);
    ::chmod((tree / "runtime").c_str(), 0700);

    for (const auto frequency : {quillmere::Frequency::hourly, quillmere::Frequency::daily, quillmere::Frequency::weekly}) {
        quillmere::Schedule schedule;
        schedule.frequency = frequency;
        schedule.hour = 22;
        schedule.minute = 5;
        schedule.command = {program.string(), "clean", "--yes"};
        schedule.command.insert(schedule.command.end(), kHostileWords.begin(), kHostileWords.end());
        const fs::path service = tree / "units/quillmere-clean.service";
        const fs::path timer = tree / "units/quillmere-clean.timer";
        writeFile(service, quillmere::systemdService(schedule));
        writeFile(timer, quillmere::systemdTimer(schedule));
        const ProgramRun verify = runProgram({analyze, "--user", "verify", timer.string(), service.string()},
                                      {"XDG_RUNTIME_DIR=" + (tree / "runtime").string()});
        EXPECT_EQ(verify.status, 0) << quillmere::frequencyName(frequency) << ":\n"
                                    << verify.out << "\n" << quillmere::systemdService(schedule);
        // Verifying can print a warning and still exit 0, so the output is checked as well.
        EXPECT_EQ(verify.out, "") << "no warning either";
        const ProgramRun calendar = runProgram({analyze, "calendar", quillmere::onCalendar(schedule)});
        EXPECT_EQ(calendar.status, 0) << calendar.out;
        // The hourly form has `*` for the hour, so hour 22 is ignored there. The label before and
        // the newline after make the search cover the whole normalized form.
        const std::string expected = frequency == quillmere::Frequency::hourly  ? "*-*-* *:05:00"
                                     : frequency == quillmere::Frequency::daily ? "*-*-* 22:05:00"
                                                                                 : "Sun *-*-* 22:05:00";
        EXPECT_NE(calendar.out.find("Normalized form: " + expected + "\n"), std::string::npos) << calendar.out;
    }
    // Doubling `%` and `$` makes systemd read them as plain characters instead of a specifier or a
    // variable; quotes and backslashes get a backslash.
    EXPECT_EQ(quillmere::systemdWord("%n $HOME \"a\\b\""), "\"%%n $$HOME \\\"a\\\\b\\\"\"");
    // With the second argument true, `$` stays single and `%` is still doubled.
    EXPECT_EQ(quillmere::systemdWord("/opt/$x%y", true), "\"/opt/$x%%y\"");
    // The literal is split because `b` is a hex digit and would otherwise join the escape before
    // it. The refused code point comes out as `\x` escapes, while the last character stays as it
    // is.
    EXPECT_EQ(quillmere::systemdWord("a\xEF\xBF\xBF" "b\xC3\xBC"), "\"a\\xef\\xbf\\xbf" "b\xC3\xBC\"");
}

// What no quoting gets past a scheduler is refused before anything is written, with the reason.
TEST(ScheduleFiles, ProgramsASchedulerCannotRunAreRefused) {
    quillmere::Schedule schedule;
    // A quote or backslash in the program's path is refused for systemd, though a property list
    // can hold it; the reason must name the path.
    for (const char* program : {"/home/o'brien/bin/quillmere", "/opt/a\"b/quillmere", "/opt/a\\b/quillmere"}) {
        schedule.command = {program, "clean"};
        const auto why = quillmere::systemdCannotRun(schedule);
        ASSERT_TRUE(why) << program;
        EXPECT_NE(why->find(program), std::string::npos) << *why;
        EXPECT_FALSE(quillmere::launchdCannotCarry(schedule)) << "a property list carries " << program;
    }
    schedule.command = {"/opt/Quill mere/$x%y/quillmere", "clean", "it's"};
    EXPECT_FALSE(quillmere::systemdCannotRun(schedule));
    // XML 1.0 allows neither character, so a property list cannot hold them, escaped or not.
    for (const char* word : {"\xEF\xBF\xBF", "\xEF\xBF\xBE"}) {
        schedule.command = {"/opt/x/quillmere", std::string("a") + word};
        EXPECT_TRUE(quillmere::launchdCannotCarry(schedule));
        EXPECT_FALSE(quillmere::systemdCannotRun(schedule)) << "systemd takes it escaped";
    }
}

}  // namespace
