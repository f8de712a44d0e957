// The store on real files in temporary folders: totals and history lines added by several
// processes at once, stored values that cannot be read, files that cannot be written, and the
// clean lock.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <limits>
#include <optional>
#include <set>
#include <sstream>
#include <string>

#include "Faults.h"
#include "PreferencesFile.h"
#include "TempTree.h"
#include "quillmere/CleanLock.h"
#include "quillmere/CleanSession.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"
#include "quillmere/Version.h"

namespace fs = std::filesystem;
using ostrel::test::dir;
using ostrel::test::readFile;
using ostrel::test::writeFile;
using ostrel::test::TempTree;
using quillmere::store::CleanLock;
using quillmere::store::History;
using quillmere::store::HistoryEntry;
using quillmere::store::PreferencesStore;

namespace {

// The largest total the store can hold. The tests expect an addition that would pass it to stop
// here: a stored 9223372036854775807 plus 5 stays 9223372036854775807 instead of wrapping to a
// negative number.
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

// `text` as the preferences file writes bytes.
std::string bytes(const std::string& text) { return quillmere::store::detail::iniByteArray(text); }

// Marks a file immutable with chattr for as long as the value lives. Root can write any file
// whose permissions forbid it, but not an immutable one.
class Immutable {
public:
    // Sets the flag or records why it could not. The checks run from the cheapest on and stop at
    // the first that fails. A caller must look at skipped() before counting on the flag, because
    // the constructor neither throws nor fails the test.
    explicit Immutable(fs::path file) : file_(std::move(file)) {
        if (::geteuid() != 0) {
            skipped_ = "only root can mark a file immutable";
        } else if (std::system("command -v chattr >/dev/null 2>&1") != 0) {
            skipped_ = "chattr is not installed";
        } else if (std::system(("chattr +i '" + file_.string() + "' 2>/dev/null").c_str()) != 0) {
            skipped_ = "the file system of " + file_.string() + " does not take the immutable flag";
        }
    }
    // The flag has to be gone before the temporary tree is deleted, since even root cannot remove
    // an immutable file. A value local to a test body is destroyed before the fixture that owns
    // the tree, so the order comes out right.
    ~Immutable() { release(); }
    // Clears the flag once. The command runs only if the constructor set the flag and no earlier
    // call cleared it, so an explicit call followed by the destructor does no harm.
    void release() {
        if (skipped_.empty() && !released_) std::system(("chattr -i '" + file_.string() + "'").c_str());
        released_ = true;
    }
    const std::string& skipped() const { return skipped_; }

private:
    fs::path file_;
    // Empty means the flag was set; otherwise the reason it was not. release() relies on this as
    // well, so the text must stay empty on success.
    std::string skipped_;
    bool released_ = false;
};

// Stores `settings` whole, the way a test sets up a store: every field changed at once.
std::optional<std::string> storeWhole(PreferencesStore& store, const ostrel::CleanerSettings& settings) {
    // The callback ignores what was stored and assigns over it, so fields written by another
    // process are lost too. The result is empty on success and holds the problem's text otherwise.
    return store.updateSettings([&](ostrel::CleanerSettings& stored) { stored = settings; }).problem;
}

// GoogleTest builds a new fixture for each test, so every test starts with its own tree that has a
// config folder but no store file in it.
class Store : public ::testing::Test {
protected:
    TempTree tree{dir("config")};
    fs::path file() const { return tree / "config/Quillmere.conf"; }
    fs::path ini() const { return file(); }
    // The value goes into the line as it is, with no quoting or escaping, so a caller passes it in
    // the form the INI file has it.
    void storeTotalLine(const std::string& value) const { writeFile(file(), "[General]\nlifetimeSaved=" + value + "\n"); }
};

TEST_F(Store, TotalsAddedByManyProcessesAtOnceAddUpExactly) {
    PreferencesStore parent(ini());
    // Writes the file before any child starts, so the children add to a stored 1000 rather than
    // racing to create the file.
    ASSERT_EQ(parent.addToLifetimeSaved(1000).total, 1000);
    // The children start from this process's copy of the file, which is stale once any of them
    // has written: each add must read the file again under the lock.
    ASSERT_EQ(parent.readLifetimeSaved().total, 1000);

    constexpr int kChildren = 8;
    constexpr int kAdds = 25;
    std::vector<pid_t> children;
    for (int child = 0; child < kChildren; ++child) {
        // The child gets a copy of the parent's memory but shares the files. Each child builds its
        // own store on the same path, so the processes can coordinate only through the file
        // system.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            PreferencesStore store(ini());
            bool ok = true;
            for (int i = 0; i < kAdds; ++i) {
                // Each child adds a different amount, 1 for the first and 8 for the last, so the
                // final sum depends on every child's additions having landed.
                const auto result = store.addToLifetimeSaved(child + 1);
                ok = ok && result.total && !result.problem;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        // A child killed by a signal fails WIFEXITED, so a crash is caught here as well as a
        // problem the child reported itself.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child's add reported a problem";
    }
    // The children add 1 to 8, each 25 times: 25 * 8 * 9 / 2 = 900, so the file must end at 1900.
    // One update overwritten by another process would leave it lower.
    const std::int64_t added = kAdds * kChildren * (kChildren + 1) / 2;
    // Asked twice on purpose: the parent's store read the file before the children wrote, so it
    // must notice the newer version, while the fresh store has nothing but the file to go by.
    EXPECT_EQ(parent.readLifetimeSaved().total, 1000 + added);
    EXPECT_EQ(PreferencesStore(ini()).readLifetimeSaved().total, 1000 + added);
}

TEST_F(Store, AddingReadsTheStoredTotalAndNeverOverwritesOneItCannotRead) {
    struct Row {
        std::optional<std::string> stored;  ///< the value as written in the INI file; none: no file
        std::int64_t added;
        // When set, this is the total after the addition, and it is compared both with the
        // returned value and with what a new store reads from the file.
        std::optional<std::int64_t> total;  ///< none: the stored value cannot be read
        const char* reason = "";
    };
    // The readable rows fix the arithmetic: blanks around a number are ignored, -5 plus 5 gives 0,
    // and a sum past the maximum stops there. The others fix what counts as unreadable: an empty
    // value is refused, unlike a missing file, which counts as 0, and trailing text or a fraction
    // is refused rather than cut off.
    const Row rows[] = {
        {std::nullopt, 5, 5},
        {std::nullopt, 0, 0},
        {"12345", 5, 12350},
        {" 12 ", 5, 17},
        {"-5", 5, 0},
        {"9223372036854775807", 5, kMax},
        {"9223372036854775800", 0, 9223372036854775800},
        {"abc", 5, std::nullopt, "\"abc\" is not a whole number"},
        {"", 5, std::nullopt, "\"\" is not a whole number"},
        {"1.5", 5, std::nullopt, "\"1.5\" is not a whole number"},
        {"12abc", 5, std::nullopt, "\"12abc\" is not a whole number"},
        {"99999999999999999999", 5, std::nullopt, "\"99999999999999999999\" is out of range"},
        {"1, 2", 5, std::nullopt, "it holds a list of values"},
        {"@ByteArray(42)", 5, 47},
        {"@Variant(\\0\\0\\0\\x4)", 5, std::nullopt, "another program's own format"},
    };
    int number = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(row.stored.value_or("(no file)") + " + " + std::to_string(row.added));
        // Each row has a file of its own, so neither a total nor a lock left by one row can affect
        // the next.
        const fs::path file = tree / ("config/row" + std::to_string(++number) + ".conf");
        const fs::path ini = file;
        if (row.stored) writeFile(file, "[General]\nlifetimeSaved=" + *row.stored + "\n");
        const std::string before = row.stored ? readFile(file) : "";

        PreferencesStore store(ini);
        // The read comes before the addition, so it sees the row's value as written and its
        // problem can be checked separately from the addition's.
        const auto read = store.readLifetimeSaved();
        const auto added = store.addToLifetimeSaved(row.added);
        if (row.total) {
            EXPECT_FALSE(read.problem) << *read.problem;
            EXPECT_FALSE(added.problem) << *added.problem;
            EXPECT_EQ(added.total, row.total);
            // A new store shows that the total reached the file and is not just remembered by the
            // object that added it.
            EXPECT_EQ(PreferencesStore(ini).readLifetimeSaved().total, row.total);
            // With no file, adding 5 creates one but adding 0 must not. A row that began with a
            // file still has it either way.
            EXPECT_EQ(fs::exists(file), row.stored || row.added != 0) << "adding 0 only reads";
            continue;
        }
        // Reading and adding must refuse for the same reason, and both name the file so that a
        // user can find the value to repair.
        for (const auto& result : {read, added}) {
            EXPECT_FALSE(result.total);
            ASSERT_TRUE(result.problem);
            EXPECT_NE(result.problem->find(file.string()), std::string::npos) << *result.problem;
            EXPECT_NE(result.problem->find(row.reason), std::string::npos) << *result.problem;
        }
        EXPECT_NE(added.problem->find("left as it is"), std::string::npos) << *added.problem;
        EXPECT_EQ(readFile(file), before);
    }
}

TEST_F(Store, AStoreThatCannotBeWrittenSaysWhyAndKeepsItsTotal) {
    // A folder where the file should be: nothing can be read or written.
    fs::create_directories(file());
    {
        // With a folder in the way there is no stored value to report, so the addition returns no
        // total at all. The immutable file further down can still be read, and there the total
        // comes back along with the problem.
        PreferencesStore store(ini());
        const auto added = store.addToLifetimeSaved(5);
        EXPECT_FALSE(added.total);
        ASSERT_TRUE(added.problem);
        EXPECT_NE(added.problem->find(file().string() + " could not be read (a folder is in its place)"),
                  std::string::npos) << *added.problem;
        const auto saved = storeWhole(store, ostrel::CleanerSettings{});
        ASSERT_TRUE(saved);
        EXPECT_NE(saved->find("a folder is in its place"), std::string::npos) << *saved;
        const auto load = store.loadSettings();
        ASSERT_TRUE(load.problem);
        // Settings that cannot be loaded still come back usable, as the defaults, so a caller that
        // must not act on them has to check the problem.
        EXPECT_EQ(load.settings, ostrel::CleanerSettings{});
    }
    // This removes only an empty folder, so it would throw if one of the refused operations had
    // put a file inside.
    fs::remove(file());

    // An immutable file: it reads, but no new version can replace it.
    storeTotalLine("100");
    const std::string before = readFile(file());
    // Writing a new version ends in a rename over the old file, which the kernel refuses with
    // EPERM for an immutable target, even for root. The value lives to the end of the test, so
    // every check below runs with the flag set.
    Immutable immutable(file());
    if (!immutable.skipped().empty()) GTEST_SKIP() << "immutable store file: " << immutable.skipped();
    PreferencesStore store(ini());
    const auto added = store.addToLifetimeSaved(5);
    EXPECT_EQ(added.total, 100) << "the unchanged stored value";
    ASSERT_TRUE(added.problem);
    EXPECT_NE(added.problem->find("could not be written to " + file().string() + " (Operation not permitted)"),
              std::string::npos) << *added.problem;
    EXPECT_NE(added.problem->find("stays at 100 bytes"), std::string::npos) << *added.problem;
    const auto saved = storeWhole(store, ostrel::CleanerSettings{});
    ASSERT_TRUE(saved);
    EXPECT_NE(saved->find("Operation not permitted"), std::string::npos) << *saved;
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(store.readLifetimeSaved().total, 100);
    // Counts the entries of the config folder. A third one would be a temporary file that the
    // failed replacement did not clean up.
    EXPECT_EQ(std::distance(fs::directory_iterator(file().parent_path()), fs::directory_iterator()), 2)
        << "the store file and its lock, no temporary file left";
}

// A disk that fills or fails while a new version is written: the store file stays the version
// before, whole, no temporary file is left beside it, and the next write goes through.
TEST_F(Store, AWriteThatFailsPartWayLeavesTheVersionBefore) {
    using ostrel::sys::Call;
    struct Row {
        const char* name;
        Call call;
        int error;
        // Set only for the full disk, where part of the data gets written before the error. For
        // the other rows the call fails outright.
        std::optional<std::size_t> cutTo;
        const char* reason;
        int after = 0;  ///< calls of the kind let through first
    };
    // The rows follow the steps of a replacement: open a temporary file, write it, flush it,
    // rename it over the store. A failure at any of them must leave the old version in place,
    // because only the rename makes the new one visible.
    const Row rows[] = {
        {"the disk fills mid-write", Call::write, ENOSPC, 10, "No space left on device"},
        {"flushing fails", Call::fsync, EIO, std::nullopt, "Input/output error"},
        {"the rename fails", Call::rename, EIO, std::nullopt, "Input/output error"},
        // The read's open goes through; the temporary file's fails.
        {"no temporary file", Call::open, EACCES, std::nullopt, "Permission denied", 1},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Starts each row from an empty folder, so that a file left behind by one failure cannot
        // show up in the listing made for another.
        fs::remove_all(file().parent_path());
        fs::create_directories(file().parent_path());
        PreferencesStore store(ini());
        // Stored before the faults begin, so there is a complete earlier version of 100 to fall
        // back to.
        ASSERT_FALSE(store.addToLifetimeSaved(100).problem);
        const std::string before = readFile(file());
        {
            // The block bounds the faults. They must be over before the last addition below, which
            // has to go through.
            ostrel::test::Faults faults(row.call, row.error, row.after, 1000, row.cutTo);
            const auto added = store.addToLifetimeSaved(5);
            // The returned total is what the file holds, 100, not the 105 that was never stored.
            EXPECT_EQ(added.total, 100);
            ASSERT_TRUE(added.problem);
            EXPECT_NE(added.problem->find(row.reason), std::string::npos) << *added.problem;
            const auto saved = storeWhole(store, ostrel::CleanerSettings{});
            ASSERT_TRUE(saved);
            EXPECT_NE(saved->find(row.reason), std::string::npos) << *saved;
        }
        EXPECT_EQ(readFile(file()), before);
        std::vector<std::string> left;
        for (const auto& entry : fs::directory_iterator(file().parent_path())) left.push_back(entry.path().filename());
        // The order in which a directory is listed is unspecified, so the names are sorted before
        // they are compared.
        std::sort(left.begin(), left.end());
        // The update lock stays beside the store after a write, whether that worked or not, so it
        // belongs in the expected listing.
        EXPECT_EQ(left, (std::vector<std::string>{"Quillmere.conf", "Quillmere.conf.update.lock"}));
        // 100 plus 7 is 107. A result of 112 would mean that the failed 5 had been kept in memory
        // and added later.
        EXPECT_EQ(store.addToLifetimeSaved(7).total, 107);
    }
}

// A write that fails leaves nothing behind in this process: the next operation reads the file as
// it is then, whoever wrote it meanwhile.
TEST_F(Store, AFailedWriteIsNotCarriedIntoALaterOne) {
    writeFile(file(), "[General]\nlifetimeSaved=100\n");
    PreferencesStore store(ini());
    {
        // The block ends the flag's life before the file is replaced below; a rename over a file
        // that is still immutable would fail.
        Immutable immutable(file());
        if (!immutable.skipped().empty()) GTEST_SKIP() << "immutable store file: " << immutable.skipped();
        ASSERT_TRUE(store.addToLifetimeSaved(5).problem);
        ASSERT_TRUE(storeWhole(store, ostrel::CleanerSettings{}));
    }
    writeFile(file().string() + ".new", "[General]\nlifetimeSaved=150\n");
    // Replaces the file by a rename, as another process's store would, so the path now leads to a
    // different inode. A store still holding the old content or the old descriptor would miss the
    // change.
    fs::rename(file().string() + ".new", file());
    // 150 plus 7 is 157. The old content would give 107, and a failed 5 carried along would give
    // 162.
    EXPECT_EQ(store.addToLifetimeSaved(7).total, 157);
    EXPECT_FALSE(store.contains("settings")) << "the settings that failed are not written later";
}

TEST_F(Store, SettingsThatCannotBeReadGiveTheDefaultsAndSayWhy) {
    struct Row {
        const char* name;
        std::optional<std::string> stored;  ///< as written in the file; none: nothing stored
        bool dryRun;                     ///< the flag loaded
        const char* reason;              ///< empty: no problem
    };
    // A single bad field costs the whole value: the row with a text for logDays stores dryRun as
    // true and still loads it as false. The same JSON is accepted as a byte array and refused as
    // plain text, so the stored type counts as well as the content.
    const Row rows[] = {
        {"nothing stored", std::nullopt, false, ""},
        {"valid bytes", bytes(R"({"dryRun": true, "logDays": 3})"), true, ""},
        {"one wrong-typed field", bytes(R"({"dryRun": true, "logDays": "7"})"), false,
         R"(settings: "logDays" is not an integer)"},
        {"a number beyond double", bytes(R"({"dryRun": true, "logDays": 1e400})"), false, "settings: "},
        {"text, not bytes", R"("{\"dryRun\": true}")", false, "\"settings\" is not stored as JSON bytes"},
        {"a number", "42", false, "\"settings\" is not stored as JSON bytes"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Removing a file that does not exist is no error, which the first row relies on. The row
        // with nothing stored needs the file absent.
        fs::remove(file());
        if (row.stored) writeFile(file(), "[General]\nsettings=" + *row.stored + "\n");
        const auto load = PreferencesStore(ini()).loadSettings();
        EXPECT_EQ(load.settings.dryRun, row.dryRun);
        // The reason is a C string, so a first character of NUL means that it is empty and the row
        // expects no problem.
        if (!*row.reason) {
            EXPECT_FALSE(load.problem) << *load.problem;
            continue;
        }
        EXPECT_EQ(load.settings, ostrel::CleanerSettings{});
        ASSERT_TRUE(load.problem);
        EXPECT_NE(load.problem->find("stored settings in " + file().string() + " could not be read ("),
                  std::string::npos) << *load.problem;
        EXPECT_NE(load.problem->find(row.reason), std::string::npos) << *load.problem;
    }
}

TEST_F(Store, SettingsChangedByManyProcessesAtOnceKeepEveryChange) {
    auto first = ostrel::CleanerSettings{};
    // A value that no child touches. It is still there at the end only if each child's update
    // starts from the stored settings instead of from defaults.
    first.useTrash = true;
    PreferencesStore setup(ini());
    ASSERT_FALSE(storeWhole(setup, first));

    constexpr int kChildren = 6;
    constexpr int kChanges = 10;
    std::vector<pid_t> children;
    for (int child = 0; child < kChildren; ++child) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            PreferencesStore store(ini());
            bool ok = true;
            for (int i = 0; i < kChanges; ++i) {
                // The callback gets the settings as stored at that moment and adds to them.
                // Nothing is taken from an earlier read, which is what lets changes from several
                // processes pile up.
                const auto result = store.updateSettings([&](ostrel::CleanerSettings& s) {
                    // The child and round numbers make every path distinct, so the final count
                    // cannot be thrown off by equal entries.
                    s.excludedPaths.push_back("~/keep/" + std::to_string(child) + "-" + std::to_string(i));
                });
                ok = ok && !result.problem;
            }
            ::_exit(ok ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a child's change reported a problem";
    }
    const auto load = PreferencesStore(ini()).loadSettings();
    ASSERT_FALSE(load.problem) << *load.problem;
    EXPECT_TRUE(load.settings.useTrash);
    // 6 children with 10 changes each give 60 paths. One process overwriting another's update
    // would leave fewer.
    EXPECT_EQ(load.settings.excludedPaths.size(), static_cast<std::size_t>(kChildren * kChanges));

    // Settings that cannot be read are never replaced by a change.
    writeFile(file(), "[General]\nsettings=" + bytes(R"({"excludedPaths": "~/x"})") + "\n");
    const std::string before = readFile(file());
    bool called = false;
    // The refusal comes before the callback runs, so a callback with effects of its own does
    // nothing when the stored settings cannot be read.
    const auto refused = PreferencesStore(ini()).updateSettings([&](ostrel::CleanerSettings&) { called = true; });
    ASSERT_TRUE(refused.problem);
    EXPECT_NE(refused.problem->find(R"(settings: "excludedPaths" is not an array)"), std::string::npos) << *refused.problem;
    EXPECT_NE(refused.problem->find("left as they are"), std::string::npos) << *refused.problem;
    EXPECT_FALSE(called);
    EXPECT_EQ(readFile(file()), before);

    // Only the explicit replacement writes over them: the defaults with the change made.
    const auto replaced = PreferencesStore(ini()).updateSettings(
        [](ostrel::CleanerSettings& s) { s.logDays = 3; }, PreferencesStore::Unreadable::replace);
    ASSERT_FALSE(replaced.problem) << *replaced.problem;
    // The expected value starts from the defaults: nothing of the unreadable settings is salvaged,
    // not even the path that was stored with the wrong type.
    ostrel::CleanerSettings expected;
    expected.logDays = 3;
    EXPECT_EQ(PreferencesStore(ini()).loadSettings().settings, expected);
}

// A front end that changed some fields writes those and nothing else: what another process stored
// meanwhile (an exclusion, another rule switch) stays.
TEST_F(Store, AChangeBetweenTwoValuesWritesOnlyTheFieldsThatDiffer) {
    PreferencesStore store(ini());
    ostrel::CleanerSettings shown;  // what a front end read
    shown.excludedPaths = {"~/old"};
    shown.projectRoots = {"~/a", "~/b"};
    ASSERT_FALSE(storeWhole(store, shown));
    // Meanwhile another process changes other fields and lists.
    store.updateSettings([](ostrel::CleanerSettings& s) {
        s.excludedPaths.push_back("~/x");
        s.disabledRules.insert("other.rule");
        s.logDays = 30;
        s.ruleDays["other.kind"] = 40;
    });
    // Made from what the front end read, not from the store, so it knows nothing of the other
    // process's changes. Storing it whole would undo them.
    auto next = shown;
    next.ruleDays["new.kind"] = 7;
    // This relies on the default settings listing the rule. If they did not, the two values would
    // agree here and no removal would be tested.
    next.disabledRules.erase("montage");
    next.excludedPaths = {};
    next.projectRoots.push_back("~/c");
    next.useTrash = true;
    next.gradleCacheDays = 9;
    // The difference is worked out from the two values alone and applied to whatever is stored by
    // now. Fields equal in both, such as logDays, are left out, so the 30 stored meanwhile stays.
    const auto result = store.updateSettings(quillmere::store::changesBetween(shown, next));
    ASSERT_FALSE(result.problem);
    // Lists change entry by entry. The front end dropped ~/old and the other process added ~/x, so
    // just ~/x is left, although the front end's own list was empty.
    EXPECT_EQ(result.settings.excludedPaths, std::vector<std::string>{"~/x"});
    EXPECT_EQ(result.settings.projectRoots, (std::vector<std::string>{"~/a", "~/b", "~/c"}));
    EXPECT_TRUE(result.settings.disabledRules.contains("other.rule"));
    EXPECT_FALSE(result.settings.disabledRules.contains("montage"));
    EXPECT_EQ(result.settings.logDays, 30);
    EXPECT_TRUE(result.settings.useTrash);
    EXPECT_EQ(result.settings.gradleCacheDays, 9);
    // The map is merged by key: each process added one, and both must be there.
    EXPECT_EQ(result.settings.ruleDays, (std::map<std::string, std::int64_t, std::less<>>{{"new.kind", 7}, {"other.kind", 40}}));
    EXPECT_EQ(store.loadSettings().settings, result.settings);
}

TEST_F(Store, OneCleanLockHolderAtATime) {
    const fs::path lockFile = PreferencesStore(ini()).cleanLockFile();
    EXPECT_EQ(lockFile, tree / "config/quillmere-clean.lock");

    // Preset so that the test can tell a cleared message from one that was not written. After a
    // busy lock the text must be empty, which is how a caller tells busy from failed.
    std::string error = "untouched";
    auto first = CleanLock::tryAcquire(lockFile, &error);
    ASSERT_TRUE(first) << error;
    struct stat st {};
    ASSERT_EQ(::stat(lockFile.c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // flock conflicts between two descriptors of one process as between two processes.
    error = "untouched";
    EXPECT_FALSE(CleanLock::tryAcquire(lockFile, &error));
    EXPECT_EQ(error, "") << "busy is not an error";

    // Moving leaves `first` engaged with an emptied lock inside. The reset below destroys that
    // remainder, which must not release the lock that `moved` now owns.
    std::optional<CleanLock> moved = std::move(first);
    first.reset();
    EXPECT_FALSE(CleanLock::tryAcquire(lockFile, &error)) << "a moved lock is still held";
    moved.reset();
    // The lock taken here is a temporary that dies at the end of the statement, so the acquire
    // that follows finds the file free again.
    EXPECT_TRUE(CleanLock::tryAcquire(lockFile, &error)) << "released with its last holder";
    EXPECT_TRUE(CleanLock::acquire(lockFile, &error)) << error;

    // A folder cannot be opened as a lock file. This is a real failure, so unlike a busy lock it
    // must leave a message with the path.
    fs::create_directories(tree / "config/taken.lock");
    EXPECT_FALSE(CleanLock::acquire(tree / "config/taken.lock", &error));
    EXPECT_NE(error.find("could not lock " + (tree / "config/taken.lock").string() + ": "), std::string::npos) << error;
}

// macOS finds the store by the bundle identifier, which the build writes into Info.plist and
// names the desktop entry and metadata after: the organisation domain reversed, then the name.
TEST(StoreName, IsTheApplicationIdentifierOfTheBuild) {
    std::string reversed;
    std::string_view domain = quillmere::store::kOrganizationDomain;
    while (!domain.empty()) {
        const auto dot = domain.rfind('.');
        // Takes the part after the last dot and appends it with a dot of its own. For a domain
        // "a.b" the first pass adds "b." and cuts the rest to "a"; the second finds no dot, adds
        // "a." and empties the rest, giving "b.a.", ready for the name.
        reversed += std::string(domain.substr(dot == std::string_view::npos ? 0 : dot + 1)) + ".";
        domain = domain.substr(0, dot == std::string_view::npos ? 0 : dot);
    }
    EXPECT_EQ(reversed + quillmere::store::kApplicationName, quillmere::kApplicationID);
}

}  // namespace

namespace {

// Builds an entry whose varying fields all follow from `freed`, so a test can rebuild the whole
// entry from the freedBytes it read back. For 3007 the time is 1781000003130 ms, trashedBytes
// 10007 and freeAfter 13007.
HistoryEntry historyEntry(std::int64_t freed, const std::string& origin = "cli") {
    HistoryEntry entry;
    entry.time = std::chrono::system_clock::time_point(std::chrono::milliseconds(1781000000123 + freed));
    entry.origin = origin;
    entry.freedBytes = freed;
    entry.items = 2;
    entry.failures = 1;
    entry.trashedItems = 3;
    entry.trashedBytes = 7'000 + freed;
    entry.freeBefore = 10'000;
    entry.freeAfter = 10'000 + freed;
    return entry;
}

}  // namespace

TEST_F(Store, HistoryLinesAppendedByManyProcessesAtOnceAreAllThereAndWhole) {
    // The state folder does not exist yet, so the first append has to create it, and several
    // children may try that at once.
    const History history(tree / "state/quillmere/history.jsonl");
    constexpr int kChildren = 8;
    constexpr int kAppends = 40;
    EXPECT_TRUE(ostrel::test::allSucceedInChildren(kChildren, [&](int child) {
        bool ok = true;
        // The append stands left of && so that it runs in every round, even after one has failed.
        // The amounts are distinct because i stays below 1000: child 3 writes 3000 to 3039.
        for (int i = 0; i < kAppends; ++i) ok = !history.append(historyEntry(child * 1000 + i)) && ok;
        return ok;
    })) << "a child's append reported a problem";
    const auto read = history.read();
    EXPECT_FALSE(read.problem);
    EXPECT_EQ(read.warnings, std::vector<std::string>{});
    std::set<std::int64_t> freed;
    for (const auto& entry : read.entries) freed.insert(entry.freedBytes);
    // 8 children with 40 appends give 320 lines. The count alone would miss a lost line made up
    // for by a doubled one, so the number of distinct amounts is checked too.
    EXPECT_EQ(read.entries.size(), std::size_t{kChildren * kAppends});
    EXPECT_EQ(freed.size(), std::size_t{kChildren * kAppends}) << "every append is there once";
    // Which child wrote first is not fixed, so the expected entry is rebuilt from the amount found
    // in the line.
    EXPECT_EQ(read.entries.front(), historyEntry(read.entries.front().freedBytes)) << "all fields read back";
    struct stat st {};
    ASSERT_EQ(::stat(history.file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(Store, ADamagedHistoryLineIsSkippedWithAWarningAndAppendsStayWhole) {
    const History history(tree / "state/history.jsonl");
    ASSERT_FALSE(history.append(historyEntry(1)));
    // Kept to build the damaged file: its first 30 bytes, with no line feed after them, stand for
    // the line a crash cut short.
    const std::string good = readFile(history.file());
    // A line of another program, one with a wrong kind of number, and one a crash cut short.
    writeFile(history.file(), good + "not json\n" +
                                  R"({"time":"2026-01-01T00:00:00.000Z","origin":"cli","dryRun":false,)"
                                  R"("freedBytes":true,"items":0,"failures":0})" "\n" + good.substr(0, 30));
    // The file now ends in the middle of a line. The append must start a new one, or the cut piece
    // and the new entry would merge and both be lost.
    ASSERT_FALSE(history.append(historyEntry(2, "schedule")));

    const auto read = history.read();
    EXPECT_FALSE(read.problem);
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries[0], historyEntry(1));
    EXPECT_EQ(read.entries[1], historyEntry(2, "schedule")) << "the new line is not glued to the cut one";
    ASSERT_EQ(read.warnings.size(), 3u);
    EXPECT_NE(read.warnings[0].find("line 2 of the history in " + history.file().string()), std::string::npos)
        << read.warnings[0];
    EXPECT_NE(read.warnings[1].find("\"freedBytes\" is not a whole number"), std::string::npos) << read.warnings[1];
    EXPECT_NE(read.warnings[2].find("line 4"), std::string::npos) << read.warnings[2];
    EXPECT_EQ(history.latest(1), std::vector<HistoryEntry>{historyEntry(2, "schedule")});
}

TEST_F(Store, AHistoryThatCannotBeWrittenOrReadSaysWhy) {
    // A folder where the file belongs: neither root nor anyone else can append to it.
    const History history(tree / "state/history.jsonl");
    fs::create_directories(history.file());
    const auto problem = history.append(historyEntry(1));
    ASSERT_TRUE(problem);
    EXPECT_NE(problem->find(history.file().string()), std::string::npos) << *problem;
    const auto read = history.read();
    ASSERT_TRUE(read.problem);
    EXPECT_TRUE(read.entries.empty());

    // Anything but a regular file of its own: refused at once, never waited on, never appended to.
    const History fifo(tree / "state/fifo.jsonl");
    // Opening a FIFO for writing normally waits for a reader, and there is none here. A history
    // that waited would hang the test rather than fail it.
    ASSERT_EQ(::mkfifo(fifo.file().c_str(), 0600), 0);
    const History link(tree / "state/link.jsonl");
    const History linked(tree / "state/linked.jsonl");
    // The target must exist before the links are made, since a hard link needs a file to point to.
    // Its content is saved only after this append, so it must still hold exactly one line at the
    // end.
    ASSERT_FALSE(linked.append(historyEntry(1)));
    fs::create_symlink(linked.file(), link.file());
    const History hardLinked(tree / "state/hard.jsonl");
    fs::create_hard_link(linked.file(), hardLinked.file());
    const std::string linkedBefore = readFile(linked.file());
    for (const auto* refused : {&fifo, &link, &hardLinked}) {
        SCOPED_TRACE(refused->file().string());
        const auto appended = refused->append(historyEntry(2));
        ASSERT_TRUE(appended);
        EXPECT_NE(appended->find(refused->file().string()), std::string::npos) << *appended;
        // A hard link is a regular file, and the test asks only that appends to it be refused.
        // Reading it is left out of the check.
        if (refused != &hardLinked) {
            EXPECT_TRUE(refused->read().problem);
            EXPECT_TRUE(refused->latest(5).empty());
        }
    }
    // The second name counts against the file from either side, so the message has to name the
    // hard links: the path itself looks like any other file.
    EXPECT_NE(hardLinked.append(historyEntry(2))->find("hard links"), std::string::npos);
    EXPECT_EQ(readFile(linked.file()), linkedBefore);

    const History missing(tree / "nowhere/history.jsonl");
    EXPECT_FALSE(missing.read().problem) << "no history yet is an empty one";
    EXPECT_FALSE(fs::exists(tree / "nowhere")) << "reading creates nothing";
}

// The app shows the last few cleans; it reads them from the end of a long history, damaged lines
// near the end included, and gets the same entries a whole read gives.
TEST_F(Store, TheLatestEntriesAreReadFromTheEndOfALongHistory) {
    const History history(tree / "state/history.jsonl");
    std::string text;
    std::vector<HistoryEntry> all;
    for (int i = 0; i < 3000; ++i) {
        all.push_back(historyEntry(i));
        text += quillmere::store::historyLine(all.back()) + "\n";
        // The damage goes between the last two entries, so any count of 2 or more has to get past
        // it when reading backwards.
        if (i == 2998) text += "damaged\n";
    }
    fs::create_directories(history.file().parent_path());
    // Without the final line feed, the newest entry ends with the file. It is complete and must
    // still be found.
    writeFile(history.file(), text.substr(0, text.size() - 1));  // the last line without its line feed
    for (const std::size_t count : {std::size_t{0}, std::size_t{1}, std::size_t{5}, std::size_t{2999}, std::size_t{3000},
                                    std::size_t{4000}}) {
        SCOPED_TRACE(count);
        // The min keeps the start inside the vector: for 4000 it takes all 3000 entries rather
        // than stepping before the first. Zero gives an empty range.
        std::vector<HistoryEntry> expected(all.end() - static_cast<std::ptrdiff_t>(std::min(count, all.size())), all.end());
        // latest() returns the newest entry first, while the file and read() go from oldest to
        // newest.
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(history.latest(count), expected);
    }
    // Getting two entries takes three lines, as the damaged one lies between them. It is reported
    // once and does not count as an entry.
    EXPECT_EQ(history.readLast(2).warnings.size(), 1u);
    EXPECT_EQ(history.read().entries, all);
}

// A tool's own clean command goes into the history line with its status, what left its folder and
// the end of what it printed; a damaged entry makes the line unreadable, never half read.
TEST(HistoryCommands, RoundTripAndRefuseDamage) {
    ostrel::CleanReport report;
    // 5000 letters plus the ending make 5014 bytes, well over the 2048 that the history keeps, so
    // the output has to be shortened and the ending shows which part survives. The ending starts
    // with a two-byte UTF-8 character.
    std::string output(5000, 'a');
    output += "\xC3\xA9 last words\n";
    report.commands.push_back({"uv.cache", "/home/u/.cache/uv", "uv cache prune", "/usr/bin/uv", 2, output, false, 4096});
    // The opposite of the command above: it timed out, printed nothing and freed nothing, so
    // empty, zero and negative values make the round trip too.
    report.commands.push_back({"npm.cache", "/home/u/.npm/_cacache", "npm cache clean --force", "/usr/bin/npm", -1, "",
                               true, 0});
    const auto entry = quillmere::store::historyEntryOf(report, "cli", std::nullopt, std::nullopt);
    ASSERT_EQ(entry.commands.size(), 2u);
    EXPECT_LE(entry.commands[0].output.size(), 2048u);
    EXPECT_TRUE(entry.commands[0].output.ends_with("\xC3\xA9 last words\n"));
    const std::string line = quillmere::store::historyLine(entry);
    std::string why;
    const auto parsed = quillmere::store::parseHistoryLine(line, &why);
    ASSERT_TRUE(parsed) << why;
    // Compared with the entry, not with the report, because the output was already shortened when
    // the entry was made.
    EXPECT_EQ(parsed->commands, entry.commands);

    // An object in place of the list, an entry that lacks most of its fields, and one that is
    // complete but whose status is far beyond a 32-bit int.
    for (const char* damage : {R"({})", R"([{"rule":"x"}])",
                               R"([{"rule":"x","command":"y","output":"","status":1e12,"timedOut":false,"freedBytes":0}])"}) {
        // Each case starts from the valid line and replaces just the commands, so a refusal can
        // come from nothing else in it.
        auto damaged = nlohmann::json::parse(line);
        damaged["commands"] = nlohmann::json::parse(damage);
        EXPECT_FALSE(quillmere::store::parseHistoryLine(damaged.dump(), &why)) << damage;
    }
}

namespace {

// XDG_CONFIG_HOME and HOME set for as long as the value lives, as a user's shell would.
class ConfigFolders {
public:
    // The old values must be saved before the first setenv. No value for `configHome` removes the
    // variable, which is not the same as setting it to an empty string; the rows below test both.
    ConfigFolders(const fs::path& home, const std::optional<std::string>& configHome) {
        keep("HOME");
        keep("XDG_CONFIG_HOME");
        ::setenv("HOME", home.c_str(), 1);
        if (configHome)
            ::setenv("XDG_CONFIG_HOME", configHome->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
    }
    // A variable that was not set before is removed again rather than left empty. The environment
    // belongs to the whole process, so later tests would otherwise look for their store in a
    // deleted folder.
    ~ConfigFolders() {
        for (const auto& [name, value] : saved_)
            value ? ::setenv(name.c_str(), value->c_str(), 1) : ::unsetenv(name.c_str());
    }

private:
    void keep(const std::string& name) {
        const char* value = std::getenv(name.c_str());
        // Copies the text at once, because the pointer from getenv may stop being valid at the
        // next setenv.
        saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace

TEST(UserStore, LivesInTheConfigFolderThatXdgConfigHomeNamesWhenItIsAbsolute) {
    TempTree tree{dir("home"), dir("elsewhere")};
    struct Row {
        std::optional<std::string> value;
        fs::path folder;
    };
    // Only an absolute path is taken; the other values fall back to .config in the home folder.
    // The tilde row counts as relative: expanding it is the shell's work, and the value here has
    // not been through one.
    const Row rows[] = {
        {std::nullopt, tree / "home/.config"},
        {"", tree / "home/.config"},
        {"relative/config", tree / "home/.config"},
        {"~/config", tree / "home/.config"},
        {(tree / "elsewhere").string(), tree / "elsewhere"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.value.value_or("(unset)"));
        // Declared before the store, so the variables are in place when the store's default
        // constructor runs, and restored after the store is gone.
        ConfigFolders folders(tree / "home", row.value);
        const PreferencesStore store;
        EXPECT_EQ(store.fileName(), row.folder / "quillmere/preferences.conf");
        EXPECT_EQ(store.earlierFile(), row.folder / "quillmere.app/Quillmere.conf");
        EXPECT_EQ(store.cleanLockFile(), row.folder / "quillmere/quillmere-clean.lock");
    }
}

// The file below was written by release 0.1.0's command (`exclude add` of awkward paths, one of
// them not UTF-8, then a clean): every value reads back as it was stored, and the first change,
// made by several processes at once, carries all of it into the new file without touching the old.
TEST(UserStore, TheFileOfTheReleaseBeforeIsReadInPlaceAndCarriedOverWhole) {
    TempTree tree{dir("home"), dir("config/quillmere.app")};
    const fs::path earlier = tree / "config/quillmere.app/Quillmere.conf";
    // Works on a copy, so the fixture stays as it is for the next run. The macro with the fixture
    // folder has to come from the build.
    fs::copy_file(fs::path(QUILLMERE_STORE_FIXTURES) / "release-0.1.0/Quillmere.conf", earlier);
    const std::string earlierBytes = readFile(earlier);
    ConfigFolders folders(tree / "home", (tree / "config").string());

    ostrel::CleanerSettings expected;
    // Two entries of this list need care: one holds bytes that are not UTF-8, and one is split
    // before its "d", since \xb8d would otherwise be read as a single hex escape.
    expected.excludedPaths = {"~/a,b;c=d", "~/quote\"back\\slash", "~/\xc3\xbcn\xc3\xaf c\xc3\xb8" "d\xc3\xa9",
                              "~/raw\xff\xfe", "~/ lead and trail ", "~/tab\tx"};
    // The rules off by default that came after that release stay off.
    expected.disabledRules = {"android.images", "android.sdkversions", "montage", "simulator.runtimes",
                              "docker.buildcache", "models.cache", "python.caches"};
    // Reads the value through the file parser alone, without interpreting the settings, so stored
    // bytes can be compared exactly. A failed read returns its reason as text, which then shows up
    // in the failed comparison.
    const auto storedBytes = [](const fs::path& file) {
        std::string why;
        const auto read = quillmere::store::detail::PreferencesFile::read(file, why);
        return read ? read->value("settings").text : "unreadable: " + why;
    };
    // The bytes the release stored, as its QSettings wrote them (escaped, quoted).
    const std::string releaseBytes =
        "{\"coreDeviceDays\":14,\"derivedDataDays\":14,\"deviceSupportDays\":14,\"disabledRules\":[\"android.images\",\"android.sdkversions\",\"montage\",\"simulator.runtimes\"],\"dryRun\":false,\"excludedPaths\":[\"~/a,b;c=d\",\"~/quote\\\"back\\\\slash\",\"~/\xc3\xbcn\xc3\xaf c\xc3\xb8" "d\xc3\xa9\",{\"escaped\":\"~/raw%FF%FE\"},\"~/ lead and trail \",\"~/tab\\tx\"],\"gradleCacheDays\":30,\"gradleWrapperDays\":30,\"largeFileMB\":500,\"logDays\":14,\"montageDays\":14,\"packageCacheDays\":30,\"projectRoots\":[\"~/Desktop\",\"~/Documents\"],\"unityProjectDays\":14,\"useTrash\":false}";
    EXPECT_EQ(storedBytes(earlier), releaseBytes);

    {
        PreferencesStore store;
        const auto load = store.loadSettings();
        ASSERT_FALSE(load.problem) << *load.problem;
        EXPECT_EQ(load.settings, expected);
        EXPECT_EQ(load.settings.excludedPaths, expected.excludedPaths) << "byte for byte, in order";
        EXPECT_EQ(store.readLifetimeSaved().total, 307200);
        // The store counts as existing although only the earlier file is there, so a caller cannot
        // take this as a sign that its own file has been written.
        EXPECT_TRUE(store.isStored());
        EXPECT_FALSE(fs::exists(store.fileName())) << "reading writes nothing";
    }

    constexpr int kChildren = 4;
    constexpr int kAdds = 10;
    // All children start with no new file, so they compete to be the one that carries the old
    // content over. They find the folders through the environment inherited at the fork.
    EXPECT_TRUE(ostrel::test::allSucceedInChildren(kChildren, [](int) {
        PreferencesStore store;
        bool ok = true;
        for (int i = 0; i < kAdds; ++i) ok = !store.addToLifetimeSaved(1).problem && ok;
        return ok;
    }));
    PreferencesStore store;
    ASSERT_TRUE(fs::exists(store.fileName()));
    // 307200 plus 4 * 10 is 307240. If a later writer carried the old file over again, the total
    // would fall back and additions already made would be lost.
    EXPECT_EQ(store.readLifetimeSaved().total, 307200 + kChildren * kAdds) << "the first writer carried the total";
    EXPECT_EQ(store.loadSettings().settings, expected);
    // Loading adds the newer rules that are off by default, but the carried bytes do not contain
    // them. The value is copied as stored, not loaded and written out again.
    EXPECT_EQ(storedBytes(store.fileName()), releaseBytes) << "the settings bytes carried unchanged";
    EXPECT_EQ(readFile(earlier), earlierBytes) << "the earlier file stays for the release before";

    // From now on the new file alone counts.
    ostrel::test::writeFile(earlier, "[General]\nlifetimeSaved=5\n");
    EXPECT_EQ(store.readLifetimeSaved().total, 307200 + kChildren * kAdds);
}

// Whatever sits where the store file belongs, it is never waited on, followed, read whole or
// rewritten: every operation says why it could not read it and leaves it as it is. The file of the
// release before is judged the same while it stands in for the store's own.
TEST(UserStore, AHostileStoreFileIsRefusedAndLeftAsItIs) {
    struct Row {
        const char* name;
        // Puts the unusable file at the given path. A failed assertion inside leaves just this
        // function; the lstat after the call then stops the test if nothing was created.
        std::function<void(const fs::path&)> make;
        const char* reason;
    };
    const Row rows[] = {
        {"a FIFO", [](const fs::path& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, "not a regular file"},
        {"a symbolic link",
         [](const fs::path& f) {
             // The target is a valid store holding 1, so following the link would succeed and
             // return a total. The refusal must therefore come from the link itself.
             ostrel::test::writeFile(f.string() + ".target", "[General]\nlifetimeSaved=1\n");
             fs::create_symlink(f.string() + ".target", f);
         },
         "symbolic link"},
        {"a folder", [](const fs::path& f) { fs::create_directory(f); }, "a folder is in its place"},
        {"larger than any store",
         [](const fs::path& f) {
             ostrel::test::writeFile(f, "[General]\nlifetimeSaved=1\n");
             // Grows the file to one byte over the limit, the smallest size that must be refused.
             // It begins with a valid total, which would be found if the size were not checked
             // first.
             fs::resize_file(f, quillmere::store::detail::PreferencesFile::kMaxBytes + 1);
         },
         "larger than 16 MiB"},
        {"not UTF-8", [](const fs::path& f) { ostrel::test::writeFile(f, "[General]\nlifetimeSaved=1\nname=\xff\xfe\n"); },
         "not UTF-8"},
        {"not an INI file", [](const fs::path& f) { ostrel::test::writeFile(f, "{\"settings\": {}}\n"); },
         "line 1 is neither a section"},
    };
    for (const bool earlierRelease : {false, true}) {
        for (const auto& row : rows) {
            SCOPED_TRACE(std::string(row.name) + (earlierRelease ? " (the release before's file)" : ""));
            TempTree tree{dir("home"), dir("config/quillmere"), dir("config/quillmere.app")};
            ConfigFolders folders(tree / "home", (tree / "config").string());
            PreferencesStore store;
            // In the second pass the store's own file does not exist, so the store falls back to
            // the earlier one and has to apply the same checks to it.
            const fs::path hostile = earlierRelease ? *store.earlierFile() : store.fileName();
            row.make(hostile);
            struct stat before {};
            // lstat describes the link itself, where stat would follow it to the target and hide a
            // link that had been replaced.
            ASSERT_EQ(::lstat(hostile.c_str(), &before), 0);
            // Only a regular file is read for the comparison: reading the FIFO would wait for a
            // writer that never comes, and a folder has no content to read.
            const std::string bytes = S_ISREG(before.st_mode) ? readFile(hostile) : "";

            const auto load = store.loadSettings();
            ASSERT_TRUE(load.problem);
            EXPECT_NE(load.problem->find("stored settings in " + hostile.string()), std::string::npos) << *load.problem;
            EXPECT_NE(load.problem->find(row.reason), std::string::npos) << *load.problem;
            EXPECT_EQ(load.settings, ostrel::CleanerSettings{});
            const auto added = store.addToLifetimeSaved(5);
            EXPECT_FALSE(added.total);
            ASSERT_TRUE(added.problem);
            EXPECT_NE(added.problem->find(row.reason), std::string::npos) << *added.problem;
            EXPECT_TRUE(store.updateSettings([](ostrel::CleanerSettings& s) { s.dryRun = true; }).problem);

            struct stat after {};
            ASSERT_EQ(::lstat(hostile.c_str(), &after), 0);
            // A replacement by rename would put a new inode at the path even if the content were
            // the same, so this catches what comparing bytes would miss.
            EXPECT_EQ(after.st_ino, before.st_ino) << "not replaced";
            EXPECT_EQ((after.st_mode & S_IFMT), (before.st_mode & S_IFMT));
            if (S_ISREG(before.st_mode)) {
                EXPECT_EQ(readFile(hostile), bytes);
            }
            // Writing through the link would leave the link unchanged and alter its target, so the
            // target is compared separately.
            if (S_ISLNK(before.st_mode)) {
                EXPECT_EQ(readFile(hostile.string() + ".target"), "[General]\nlifetimeSaved=1\n");
            }
            if (earlierRelease) {
                EXPECT_FALSE(fs::exists(store.fileName())) << "nothing carried over from it";
            }
        }
    }
}
