#pragma once
// The few operating-system calls that differ between Linux and macOS. One implementation per
// system lives in linux/ or macos/; CMake builds only the one that matches.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/Records.h"
#include "ostrel/System.h"

namespace ostrel::platform {

/// The process's temporary folder. Never empty.
std::filesystem::path tempFolder();

/// The per-user scratch folder ("/tmp/claude-<uid>" by this system's name for /tmp). Not created.
std::filesystem::path scratchRoot();

/// True when an application with exactly this bundle identifier runs now. Looks afresh on every
/// call and is safe to call from many threads at once. BundleID::gradleDaemon is true while a
/// Gradle daemon of this user runs (see isGradleDaemon), BundleID::gradleClient while a Gradle
/// build of this user runs without one (isGradleClient).
bool isApplicationRunning(const std::string& bundleID);

/// A process runs a Gradle daemon when its executable is `java` and Gradle's daemon main class
/// (a word ending in "GradleDaemon") is among its arguments. `arguments` are NUL-separated, as the
/// system hands them out.
bool isGradleDaemon(std::string_view executable, std::string_view arguments);

/// A process runs a Gradle build without a daemon (`gradlew --no-daemon`, `gradle`) when its
/// executable is `java` and the wrapper's main class (org.gradle.wrapper.GradleWrapperMain) or the
/// launcher's (org.gradle.launcher.GradleMain) is among its arguments, as for isGradleDaemon.
bool isGradleClient(std::string_view executable, std::string_view arguments);

/// A process is Android Studio started by its script (Linux) when its executable is `java` and
/// both `-Didea.platform.prefix=AndroidStudio` and the IDE's main class com.intellij.idea.Main
/// are among its arguments, as for isGradleDaemon.
bool isAndroidStudio(std::string_view executable, std::string_view arguments);

/// The first running process of this user other than this one, lowest id first, that is one of the
/// tools `names`: its name as the system lists it or its executable's last name is one of them, or,
/// for a tool that is a script run by an interpreter ("node /usr/bin/npm", "python3 -m pip"), the
/// last name of its first argument or the module after "-m". Empty when none runs. Looks afresh on
/// every call; safe from many threads.
std::optional<RunningProcess> runningProcessNamed(const std::vector<std::string>& names);

/// Every such process, lowest id first.
std::vector<RunningProcess> runningProcessesNamed(const std::vector<std::string>& names);

/// The test runningProcessNamed makes of one process: `listedName` as the system lists it,
/// `executable` its path, `arguments` NUL-separated as for isGradleDaemon.
bool isToolProcess(const std::vector<std::string>& names, std::string_view listedName, std::string_view executable,
                   std::string_view arguments);

/// Gives the open, empty regular file `fd` `bytes` of allocated space that reads as zeros,
/// without writing it, and makes the file that long. Returns 0 or an errno value; ENOTSUP,
/// EOPNOTSUPP and ENOSYS mean the file system cannot do it and the caller should write zeros.
int preallocate(int fd, std::int64_t bytes);

/// An identity of the mount that the open file or folder `fd` lies on: two descriptors with
/// different answers lie on different mounts, also when a bind mount keeps the device number.
/// Empty when the system cannot tell; callers then compare device numbers alone.
std::optional<std::uint64_t> mountID(int fd);

/// The device and mount identity of what `fd` lies on; equal keys mean the same mount.
struct MountKey {
    std::uint64_t device = 0;
    std::optional<std::uint64_t> id;
    bool operator==(const MountKey&) const = default;
};

/// The mount key of the open file or folder `fd`; empty when it cannot be read.
std::optional<MountKey> mountOf(int fd);

/// Opens a pipe whose two ends close on exec, so that a tool started by another thread at the same
/// moment cannot hold the write end open and hide the end of the output. False on failure.
bool makeCloseOnExecPipe(int fds[2]);

/// The posix_spawn flags this system adds to every tool start (on macOS: close every descriptor
/// the start does not name, as a pipe there is made close-on-exec only after it opens).
short extraSpawnFlags();

/// A file system mounted somewhere in this process's view of the folder tree.
struct MountPoint {
    /// The folder it is mounted on, as the system lists it (links resolved).
    std::string path;
    /// The same identity `mountID` gives a descriptor on it.
    std::uint64_t id = 0;
    /// False for a second view of a folder that lies elsewhere (a bind mount of a folder that is
    /// not the top of its file system).
    bool wholeFileSystem = true;
};

/// Every mount point, read afresh; empty when the system will not list them.
std::vector<MountPoint> mountPoints();

/// Where git is usually installed on this system, most likely first.
std::vector<std::filesystem::path> gitPlaces();

/// True when `st` is of a file whose content lies only in the cloud (macOS flags it dataless):
/// reading it would start a download, so the project search never reads it.
bool isDataless(const struct ::stat& st);

/// Folders of the home that the project search leaves alone: `never` is never walked (the cloud
/// drives, whose folders download what is listed), `guarded` is walked only when the system has
/// granted this program access to it (otherwise every folder would ask the user on its own).
struct SearchGuards {
    std::vector<std::filesystem::path> never;
    std::vector<std::filesystem::path> guarded;
};
SearchGuards searchGuards(const std::filesystem::path& home);

/// Whether the system lets this program read the folders it guards, by the one test that never
/// asks the user: the system's own record of granted access can be opened only with full access.
/// True where the system guards no folders.
bool guardedFoldersReadable(const std::filesystem::path& home);
/// How the volume that the open file or folder `fd` lies on can share blocks between files,
/// decided by its file-system type: not at all (ext4, tmpfs), by extents whose flags say they are
/// shared (btrfs, XFS), or through a private size per file (APFS).
enum class BlockSharing { none, extents, privateSize };
BlockSharing blockSharing(int fd);
/// The same for the volume that holds `path` (a link at its end followed), without opening it.
BlockSharing blockSharing(const std::filesystem::path& path);

/// Called once per span of a file: `physical` is where the span lies on the volume (0 where the
/// system gives no address, so it cannot be met twice), `shared` whether other files or snapshots
/// share it.
using SharedSpanVisitor = void (*)(void* context, std::uint64_t physical, std::int64_t length, bool shared);

/// Reports the spans of the open regular file `fd`, whose allocation is `allocated` bytes, on a
/// volume of the given kind: every shared one, and the file's own ones where the system gives
/// their addresses. False when the file system would not say; nothing is reported then and the
/// file counts as its own.
bool forEachSharedSpan(int fd, BlockSharing kind, std::int64_t allocated, SharedSpanVisitor visit, void* context);

/// Work on the files of one folder, given a descriptor of that folder (-1 when none could be
/// passed on: the folder then counts as unreadable).
using FolderTask = std::function<void(int folder)>;
/// Runs `task` with a descriptor of the open folder `folder` on a thread that has a descriptor
/// table of its own, where the system has such threads, so that opening and closing many files
/// there waits on no other thread's opens; otherwise runs it on the calling thread before
/// returning. Either way it runs exactly once; the caller may close `folder` as soon as this returns.
void runWithOwnDescriptors(int folder, FolderTask task);

/// Writes what the volume of `fd` has changed to disk, so that its free space tells what a removal
/// gave back (copy-on-write volumes give blocks back only when they commit). Only called for
/// volumes that share blocks.
void settleFreeSpace(int fd);

/// Free space as the system offers it for what the user must store, counting space it will make by
/// discarding purgeable files (macOS); empty where the system has no such notion.
std::optional<std::int64_t> importantAvailableBytes(const std::filesystem::path& folder);

/// The snapshots that keep removed blocks of the volume that `folder` (on the volume mounted at
/// `mount`) lies on: read-only btrfs snapshots of the folder's subvolume, APFS local snapshots.
struct VolumeSnapshots {
    /// Each snapshot as the system names it (a path where it can be reached).
    std::vector<std::string> names;
    /// How the user removes them, as a command to type.
    std::string removeHint;
    /// The volume can keep snapshots, but which it keeps could not be read.
    bool unknown = false;
};

/// Lists the snapshots through the system's own tool, bounded in time; empty when there are none
/// or the volume has no such notion, and no names with `unknown` set when the volume can have
/// them but the tool would not tell (btrfs lists them only to root). Never deletes anything.
std::optional<VolumeSnapshots> volumeSnapshots(const std::filesystem::path& folder, const std::filesystem::path& mount);

}  // namespace ostrel::platform
