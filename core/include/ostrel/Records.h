#pragma once
// The value records that the engine, the rules, the environments and the front ends exchange.
// All of them copy freely and are safe to read from any thread.

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace ostrel {

using TimePoint = std::chrono::system_clock::time_point;

struct CleanerSettings;
struct CleanerEnvironment;

enum class OperatingSystem { macOS, Linux };
class ScanShare;

/// Which entry of the file system a path named when it was looked at: its device and inode.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

/// One removable thing on disk. Identity is the path; equality compares every field.
struct CleanItem {
    std::filesystem::path url;
    std::int64_t bytes = 0;
    std::optional<TimePoint> modified;
    std::optional<std::string> runtimeID;  ///< present: a simulator runtime, deleted through the tool
    /// Why the rule offers it, when the rule says more than its subtitle (what still uses its
    /// siblings); empty otherwise.
    std::string note{};
    /// Offered, but a clean takes it only when the user chooses it: it is left out of the default
    /// selection and of a clean that makes no choice of items.
    bool optIn = false;
    /// False when the scan left the size below the item's own entry unmeasured (see
    /// Cleaner::measureItems): `bytes` is then only the entry's own allocation, and only a real
    /// removal, which counts what it unlinks, tells what the item frees.
    bool measured = true;
    /// The entry a clean may act on, when the caller holds it to one it reviewed: the clean then
    /// removes (or moves to the Trash) the entry at `url` only while it is still this one, checked
    /// as it opens it, and reports any other as a failure. The scan leaves it absent.
    std::optional<FileIdentity> identity{};
    /// Present: a simulator device (its UDID), deleted through the tool.
    std::optional<std::string> deviceID{};
    /// The whole unit it belongs to while its rule has a budget (a project, a version, a
    /// runtime): a budget takes a unit with all its items or none. Empty: no budget weighs it.
    std::string unit{};
    /// Named for the budget alone: the rule's own judgement (its age threshold) keeps it. The scan
    /// offers it only when the budget takes its unit.
    bool keptByRule = false;
    /// The rule's budget takes it: a clean that has reached its free-space goal still removes it.
    bool byBudget = false;
    /// When anything of it was last used (the latest access, modification or status change over
    /// its tree), read only for an item a budget weighs.
    std::optional<TimePoint> lastUsed{};
    /// The folder whose use keeps the item (the project a build folder belongs to): a process with
    /// a file open or its working folder anywhere in it leaves the item where it is. Empty: the
    /// item itself.
    std::filesystem::path usedWith{};
    /// On a volume that shares blocks between files (btrfs, XFS, APFS): the bytes of the item that
    /// files or snapshots outside it share, each shared block once. They stay on the disk when the
    /// item goes, so they are not part of `bytes`, which is what removing it frees.
    std::int64_t sharedBytes = 0;

    const std::filesystem::path& id() const { return url; }
    /// Removed through the simulator tool, not on disk: `url` is only a label, and nothing there
    /// is measured, guarded, moved to the Trash or checked for use.
    bool throughTool() const { return runtimeID || deviceID; }
    bool operator==(const CleanItem&) const = default;
};

using Finder = std::function<std::vector<std::filesystem::path>(const CleanerEnvironment&, const CleanerSettings&)>;
using CustomFinder = std::function<std::vector<CleanItem>(const CleanerEnvironment&, const CleanerSettings&)>;

/// A path a rule names, with what it says about it (see CleanItem::note and CleanItem::optIn).
struct Candidate {
    std::filesystem::path url;
    std::string note;
    bool optIn = false;
    /// See CleanItem::unit and CleanItem::keptByRule; set through rules::Units only.
    std::string unit{};
    bool keptByRule = false;
    std::filesystem::path usedWith{};
    /// For a unit a budget weighs: a use of its owner that its own tree does not show (a change to
    /// the sources of the project it belongs to). Its last use is the later of this and its tree's.
    std::optional<TimePoint> ownerUsed{};
    bool operator==(const Candidate&) const = default;
};

/// What a rule that judges by what still uses a thing found: the candidates, and one line for each
/// thing it keeps because something names it ("NDK 25.1.8937393 kept: named by ~/Racer/build.gradle").
struct Findings {
    std::vector<Candidate> candidates;
    std::vector<std::string> kept{};
};
using SurveyFinder = std::function<Findings(const CleanerEnvironment&, const CleanerSettings&)>;

/// One command of a tool that cleans one of its cache folders itself.
struct OwnerCall {
    /// Which of the rule's items it cleans: the tail of the item's path ("pkg/mod", "go-build");
    /// empty for every item of the rule.
    std::string itemEnds;
    std::vector<std::string> args;
    /// Its dry run, whose output names what it would remove ("Would remove: /path (1.2MB)"); empty
    /// when the tool has none, and the scan then offers the whole cache as the most it can free.
    std::vector<std::string> dryRunArgs{};
    /// The rule's threshold goes to the command as "--filter until=<hours>h" (only what is older).
    bool olderThanThreshold = false;
    /// The cache is not the user's to measure (a daemon's): what left the disk is the growth of the
    /// free space of the volume that holds it.
    bool freedOnVolume = false;
};

/// How the tool that owns a rule's caches is found, run and kept from meeting itself: a running
/// process named in `processNames`, or a held lock among `lockFiles` (names inside a cache
/// folder), skips the rule, never waits (see engine/OwnerCommand.h).
struct OwnerCommand {
    std::string tool;
    std::vector<std::string> processNames;
    std::vector<std::string> lockFiles;
    std::vector<OwnerCall> calls;
    /// With the tool gone, its cache is left over and the engine removes it; false for a cache
    /// that something else may still link into (a pnpm store), which is then not offered at all.
    bool removeWhenUninstalled = true;
};

/// How a rule decides what it offers; the README and `rules --json` name it.
enum class Judgement {
    wholeFolder,   ///< tool folders, or entries of them, each as a whole; with a threshold, once unused for it
    idleProject,   ///< build folders of projects in which nothing else changed for the threshold
    namedVersion,  ///< versions of a tool that no project or device names
    toolCommand,   ///< what a tool lists, removed through that tool
    ownerCommand,  ///< a cache that the tool owning it cleans with its own command
};

/// The judgement's name as `rules --json` writes it: "wholeFolder", "idleProject", ...
std::string_view judgementName(Judgement judgement);

/// A rule's age threshold in days. `setting` is the key that holds it: a CleanerSettings field
/// ("derivedDataDays"), which several rules may share, or the rule's own id, kept in
/// CleanerSettings::ruleDays. Read and write it only through CleanerSettings::days and setDays.
struct RuleThreshold {
    std::string setting;
    std::int64_t defaultDays = 30;
    /// The settings page's words before the value: "Xcode DerivedData older than".
    std::string label;
    bool operator==(const RuleThreshold&) const = default;
};

/// One entry of the rule catalogue. `find` is always callable; an empty `custom` or `survey` means
/// absent, and a present one is used instead of `find` (`custom` first). Every function may be
/// called from several threads at once and never throws.
struct CleanRule {
    std::string id;
    std::string title;
    std::string subtitle;
    std::string symbol;
    std::vector<std::string> blockedBy;
    Finder find;
    CustomFinder custom;
    /// Names candidates like `find`, with a note for each and the lines of what it keeps.
    SurveyFinder survey{};
    /// Its finder names whole units that a per-rule budget ("keep at most SIZE",
    /// CleanerSettings::budgets) can take, least recently used first.
    bool takesBudget = false;
    /// Switched on in a fresh install (see CleanerSettings::disabledRules).
    bool onByDefault = true;
    std::optional<RuleThreshold> threshold{};
    /// The systems on which the rule's tools exist; on any other it finds nothing.
    std::vector<OperatingSystem> systems{};
    Judgement judgement = Judgement::wholeFolder;
    /// What it offers, in a sentence of the README's rule table (Markdown).
    std::string offers{};
    /// Present for a rule whose items the owning tool's own command cleans.
    std::shared_ptr<const OwnerCommand> owner{};
};

/// A running process as the engine names one: its name as the system lists it, and its id.
struct RunningProcess {
    std::string name;
    std::int64_t pid = 0;
    bool operator==(const RunningProcess&) const = default;
};

/// Why an item that a running process uses is left: "in use by java (pid 4242)". Every front end
/// and report words it through this one function.
std::string inUseReason(const RunningProcess& process);

/// An item left where it is because a running process of the user uses it (see
/// CleanerEnvironment::inUseBy).
struct ItemInUse {
    std::filesystem::path url;
    std::int64_t bytes = 0;  ///< as the scan measured it
    RunningProcess process;
    bool operator==(const ItemInUse&) const = default;
};

/// The outcome of scanning one rule: items largest first, and the reason when its application runs.
struct RuleScan {
    CleanRule rule;
    std::vector<CleanItem> items;
    std::optional<std::string> blockedReason;
    /// One line for each thing the rule keeps because something still names it (survey rules), and
    /// one for each item in `inUse` ("~/path kept: in use by java (pid 4242)").
    std::vector<std::string> kept{};
    /// Items the rule found that a running process used when the scan ended: not among `items`,
    /// never cleaned.
    std::vector<ItemInUse> inUse{};

    const std::string& id() const { return rule.id; }
    std::int64_t bytes() const;
    /// The sum of the items' `sharedBytes`.
    std::int64_t sharedBytes() const;
    /// The scan as a clean takes it when nobody chose items: without its opt-in items.
    RuleScan withoutOptIn() const;
};

struct CleanFailure {
    std::filesystem::path url;
    std::string message;
    bool operator==(const CleanFailure&) const = default;
};

/// A scan that a clean left out because an application of its rule was running.
struct SkippedScan {
    std::string ruleID;
    std::string reason;
    bool operator==(const SkippedScan&) const = default;
};

/// An item moved to the Trash (or, in a dry run, that would be): it frees nothing until the
/// Trash is emptied.
struct TrashedItem {
    std::filesystem::path url;
    /// What the scan measured; nothing was unlinked.
    std::int64_t bytes = 0;
    /// Where it lies now, in the Trash's files folder (empty in a dry run).
    std::filesystem::path trashedAs;
    /// Where it was taken from, with the links in its folders resolved: the place it goes back to.
    std::filesystem::path place = {};
    /// The Trash's record of it (Linux: the `.trashinfo` file); empty where the system keeps none.
    std::filesystem::path trashInfo = {};
    /// The identity of what was moved, as it was when it left.
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    /// Its birth time (nanoseconds since 1970), absent where the file system keeps none. Unlike
    /// the change time it survives renames, and it tells the item apart from a later one that the
    /// file system gave the same inode number.
    std::optional<std::int64_t> birthTime = {};
    bool operator==(const TrashedItem&) const = default;
};

/// The free space of a volume that held a removed item, read just before the clean's first
/// removal and just after its last one.
struct VolumeChange {
    std::filesystem::path mount;
    std::int64_t freeBefore = 0;
    std::int64_t freeAfter = 0;
    /// What the removed files held on this volume that stayed there because other files or
    /// snapshots share the blocks; not part of the report's `freedBytes`.
    std::int64_t sharedBytes = 0;
    /// The snapshots of the volume that keep removed blocks, as the system names them, when the
    /// removal left shared blocks and the system would list them; Quillmere never deletes them.
    std::vector<std::string> snapshots{};
    /// How the user removes those snapshots: a command to type.
    std::string snapshotRemoval{};
    /// The volume can keep snapshots, but which it keeps could not be read (btrfs tells only root).
    bool snapshotsUnknown = false;
    bool operator==(const VolumeChange&) const = default;
};

/// One run of a tool's own clean command, as a clean made it.
struct CommandRun {
    std::string ruleID;
    /// The cache folder it cleaned.
    std::filesystem::path url;
    /// What ran, as a user would type it: "npm cache clean --force".
    std::string command;
    /// Where the tool was found.
    std::filesystem::path executable;
    /// Its exit status; -1 when it could not be started or was ended.
    std::int32_t status = 0;
    /// Its standard output and error as they came, at most the last 64 KiB.
    std::string output;
    /// It was still running when the time bound passed, and was ended.
    bool timedOut = false;
    /// What the cache folder lost while it ran, measured (allocated bytes, a file with several
    /// links once): never the tool's own claim.
    std::int64_t freedBytes = 0;
    bool operator==(const CommandRun&) const = default;
};

struct CleanReport {
    /// Allocated bytes unlinked that left the disk: never what went to the Trash, nor blocks that
    /// other files or snapshots still share (see `sharedBytes`).
    std::int64_t freedBytes = 0;
    std::vector<std::filesystem::path> removed;
    std::vector<CleanFailure> failures;
    bool wasDryRun = false;
    /// Scans left out as blocked, whether they were blocked at scan time or when the clean began.
    std::vector<SkippedScan> skipped;
    /// True when the clean was asked to stop and items were left untouched.
    bool interrupted = false;
    /// Items moved to the Trash instead of being deleted, in report order.
    std::vector<TrashedItem> trashed;
    /// The sum of `trashed` bytes.
    std::int64_t trashedBytes = 0;
    /// Items left untouched because the excluded paths cover them now (they may have been added
    /// after the scan).
    std::vector<std::filesystem::path> excluded;
    /// One entry per volume that held a removed item; empty for a dry run.
    std::vector<VolumeChange> volumes;
    /// The part of `freedBytes` that the simulator tool deleted: it frees the space on its own
    /// volume and in its own time, so the volumes above need not show it.
    std::int64_t freedByTool = 0;
    /// The part of `freedBytes` on volumes whose free space could not be read (not in `volumes`).
    std::int64_t freedUnmeasured = 0;
    /// Bytes of removed files whose blocks other files or snapshots still share, so they stayed on
    /// the disk; not part of `freedBytes`.
    std::int64_t sharedBytes = 0;
    /// Items left untouched because a running process used them: when the scan ended (the scans'
    /// own `inUse`) or just before the clean came to them.
    std::vector<ItemInUse> inUse{};
    /// The tools' own clean commands that ran, in report order.
    std::vector<CommandRun> commands{};
};

/// Adds the report of a later clean to `report`: lists appended (a rule skipped in both listed
/// once), figures summed, interrupted when
/// either was. A volume in both keeps the first reading before and the last one after, so the
/// pair spans both cleans. `wasDryRun` stays as it is.
void appendReport(CleanReport& report, CleanReport part);

/// The engine's own error. `what()` is exactly the text shown to the user.
class CleanerError : public std::runtime_error {
public:
    enum class Kind { unsafePath, commandFailed };

    static CleanerError unsafePath(const std::filesystem::path& url);
    static CleanerError commandFailed(const std::string& command);

    Kind kind() const { return kind_; }
    /// The refused path exactly as it was passed to the guard (unsafePath only).
    const std::filesystem::path& url() const { return url_; }
    /// The command text (commandFailed only).
    const std::string& command() const { return command_; }

private:
    CleanerError(Kind kind, const std::string& text, std::filesystem::path url, std::string command);
    Kind kind_;
    std::filesystem::path url_;
    std::string command_;
};

/// The outcome of one run of the simulator control tool.
struct CommandResult {
    std::int32_t status = 0;
    std::string output;  ///< raw bytes of standard output
};

/// Which system's folder layout the rules look in. Each has its own table of tool folders.
/// Everything the core needs of the outside world apart from the file system.
struct CleanerEnvironment {
    std::filesystem::path home;
    std::filesystem::path tempDir;
    std::filesystem::path scratchRoot;
    TimePoint now;
    /// Whether an application with exactly this bundle identifier runs. Safe to call concurrently.
    std::function<bool(const std::string&)> isRunning;
    /// For each of `places` (paths as removal acts on them: links in their folders resolved, a link
    /// at the end taken as itself), the first running process of this user, other than this one,
    /// that holds a file at or inside it open or has its working folder there; empty where none
    /// does. One call reads the process table once, so a caller asks for many places at a time.
    /// Absent: nothing counts as in use. Safe to call concurrently; never throws.
    std::function<std::vector<std::optional<RunningProcess>>(const std::vector<std::string>& places)> inUseBy{};
    /// The first running process of this user, other than this one, that is one of the tools named
    /// (see platform::runningProcessNamed). Absent: none runs. Safe to call concurrently.
    std::function<std::optional<RunningProcess>(const std::vector<std::string>& names)> processNamed{};
    /// Runs the simulator tool with the words after "simctl". Safe to call concurrently; never throws.
    std::function<CommandResult(const std::vector<std::string>&)> simctl;
    /// Runs git with these words, within a time bound (a run that takes longer is ended and fails).
    /// Absent where git is not installed. Safe to call concurrently; never throws.
    std::function<CommandResult(const std::vector<std::string>&)> git{};
    /// The folder layout the rules look in. The live value is the running system's; a value built
    /// field by field (the demo, tests) keeps the macOS layout unless told otherwise.
    OperatingSystem platform = OperatingSystem::macOS;
    /// The process's variables that move tool folders (XDG_CACHE_HOME, ANDROID_HOME, UPM_CACHE_ROOT
    /// and the like) and the Trash (XDG_DATA_HOME), by name, as the live environment read them; a
    /// name not held is not set.
    /// Only values that are absolute paths are used.
    std::map<std::string, std::string, std::less<>> variables;
    /// What the rules of one scan share, worked out once on first use (the walk of the project
    /// folders). The scanner sets a fresh one for each scan; without one, every rule works it out
    /// for itself.
    std::shared_ptr<ScanShare> scanShare{};

    /// A new value bound to this machine on every call (folders, clock, processes, /usr/bin/xcrun).
    /// `layout` chooses the folder layout the rules look in (default: this system's), so that a
    /// home copied from the other system can be inspected here; the variables read are that
    /// layout's.
    static CleanerEnvironment live(std::optional<OperatingSystem> layout = std::nullopt);
};

/// Bundle identifiers of the applications that block rules, and their display names.
namespace BundleID {
inline constexpr std::string_view xcode = "com.apple.dt.Xcode";
inline constexpr std::string_view unityEditor = "com.unity3d.UnityEditor5.x";
inline constexpr std::string_view androidStudio = "com.google.android.studio";
inline constexpr std::string_view unityHub = "com.unity3d.unityhub";
inline constexpr std::string_view simulator = "com.apple.iphonesimulator";
/// Not an application bundle: a Gradle daemon, a `java` process running Gradle's daemon main class.
inline constexpr std::string_view gradleDaemon = "org.gradle.daemon";
/// Not an application bundle: a Gradle build run without a daemon (`gradlew --no-daemon`), a `java`
/// process running the wrapper's or the launcher's main class.
inline constexpr std::string_view gradleClient = "org.gradle.client";
inline constexpr std::array<std::string_view, 5> jetBrains{
    "com.jetbrains.rider", "com.jetbrains.intellij", "com.jetbrains.pycharm",
    "com.jetbrains.WebStorm", "com.jetbrains.AppCode"};

/// Exactly eleven entries, built once on first use (thread-safe); matched case-sensitively.
const std::unordered_map<std::string, std::string>& names();
}  // namespace BundleID

}  // namespace ostrel

template <>
struct std::hash<ostrel::CleanItem> {
    std::size_t operator()(const ostrel::CleanItem& item) const noexcept;
};
