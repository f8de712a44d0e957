// The freedesktop.org Trash on Linux: the home trash ($XDG_DATA_HOME/Trash) for items on its own
// mount, otherwise the `.Trash-<uid>` folder at the top of the item's volume (never for an item
// on the home's own volume). Each item gets a
// `.trashinfo` record (written first, with a name no one else holds) and is then renamed into
// files/ relative to the descriptor of the folder the removal opened, so the guard's judgement
// holds for the move exactly as it does for a deletion.
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "fs/Fd.h"
#include "engine/Guard.h"
#include "ostrel/SystemCalls.h"
#include "platform/Platform.h"
#include "platform/Trash.h"

namespace fs = std::filesystem;

namespace ostrel::platform {
namespace {

using detail::Fd;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A Trash folder: files/ and info/, both held open.
struct Can {
    Fd files;
    Fd info;
    std::optional<MountKey> mount;
};

// Folder `name` of `at`, when it is a real folder of this user's; `gone` tells a missing one apart.
Fd openExistingOwn(int at, const std::string& name, const std::string& shown, std::string& problem, bool& gone) {
    Fd fd(::openat(at, name.c_str(), kFolderFlags));
    if (!fd) {
        gone = errno == ENOENT;
        problem = gone ? shown + " is gone"
                       : (errno == ELOOP || errno == ENOTDIR) ? shown + " is a link or not a folder"
                                                              : shown + ": " + std::strerror(errno);
        return Fd();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) {
        problem = shown + " belongs to another user";
        return Fd();
    }
    return fd;
}

// Opens folder `name` of `at`, creating it (0700) when missing. Only a real folder of this user's
// is taken: anyone else's, or a link, could lead the items somewhere the user never chose.
Fd openOwnFolder(int at, const std::string& name, const std::string& shown, std::string& problem) {
    if (sys::mkdirat(at, name.c_str(), 0700) != 0 && errno != EEXIST) {
        problem = shown + " could not be made: " + std::strerror(errno);
        return Fd();
    }
    bool gone = false;
    return openExistingOwn(at, name, shown, problem, gone);
}

Can openCan(Fd trash, const std::string& shown, std::string& problem) {
    Can can;
    if (!trash) return can;
    can.files = openOwnFolder(trash.get(), "files", shown + "/files", problem);
    if (can.files) can.info = openOwnFolder(trash.get(), "info", shown + "/info", problem);
    if (can.info) can.mount = mountOf(can.files.get());
    return can;
}

// The user's data folder, made (0700) where missing.
Fd openDataHome(const CleanerEnvironment& env, fs::path& where, std::string& problem) {
    const auto it = env.variables.find("XDG_DATA_HOME");
    where = it != env.variables.end() && !it->second.empty() && it->second[0] == '/' ? fs::path(it->second)
                                                                                     : env.home / ".local/share";
    if (!where.is_absolute()) {
        problem = "there is no home folder for the Trash";
        return Fd();
    }
    std::string path;
    for (const auto& part : guard::standardize(where)) {
        path += "/" + part;
        if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) break;
    }
    Fd fd(::open(where.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd) problem = where.string() + ": " + std::strerror(errno);
    return fd;
}

// Opens a resolved folder path one component at a time without following any link.
Fd openResolved(const std::string& path) {
    Fd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& part : guard::standardize(path)) {
        if (!fd) break;
        fd = Fd(::openat(fd.get(), part.c_str(), kFolderFlags));
    }
    return fd;
}

// The highest folder at or above the resolved folder `parent` that lies on `mount`.
std::string topOfVolume(const std::string& parent, const MountKey& mount) {
    std::string top = parent;
    while (top != "/") {
        const auto slash = top.rfind('/');
        const std::string up = slash == 0 ? "/" : top.substr(0, slash);
        const Fd fd = openResolved(up);
        if (!fd || mountOf(fd.get()) != mount) break;
        top = up;
    }
    return top;
}

// RFC 2396 escaping of a path: unreserved characters and "/" stay, every other byte is %XX.
std::string percentEncoded(const std::string& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const unsigned char c : path) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
            std::strchr("/-_.!~*'()", c)) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string localTimeNow() {
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    std::tm local{};
    ::localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = sys::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The name the item takes in the Trash: its own, shortened so that the record's name fits, and
// from the second try on with ".2", ".3", ... appended.
std::string candidateName(const std::string& name, int attempt) {
    const std::string suffix = attempt == 1 ? "" : "." + std::to_string(attempt);
    const std::size_t room = NAME_MAX - std::strlen(".trashinfo") - suffix.size();
    return (name.size() > room ? name.substr(0, room) : name) + suffix;
}

// The first mount point at or below entry `name` of the open folder `folderFd`, by the system's
// mount table, as a path below that entry ("" for the entry itself); empty when there is none.
std::optional<std::string> mountAtOrBelow(int folderFd, const std::string& name) {
    char buffer[PATH_MAX];
    const std::string link = "/proc/self/fd/" + std::to_string(folderFd);
    const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
    // A folder whose path cannot be told cannot be shown free of mounts.
    if (n <= 0 || n >= static_cast<ssize_t>(sizeof buffer - 1)) return std::string();
    const std::string entry = (n == 1 && buffer[0] == '/' ? "" : std::string(buffer, static_cast<std::size_t>(n))) + "/" + name;
    for (const auto& mount : mountPoints())
        if (guard::within(entry, mount.path)) return mount.path.substr(entry.size());
    return std::nullopt;
}

// The birth time of entry `name` of `dirFd` when it is still the entry `st` describes.
std::optional<std::int64_t> birthTimeOf(int dirFd, const std::string& name, const struct stat& st) {
    const auto id = identityAt(dirFd, name);
    if (!id || id->device != static_cast<std::uint64_t>(st.st_dev) || id->inode != static_cast<std::uint64_t>(st.st_ino))
        return std::nullopt;
    return id->birthTime;
}

}  // namespace

int renameNoReplace(int fromFd, const std::string& from, int toFd, const std::string& to) {
    if (sys::guarded(sys::Call::rename, [&] { return ::renameat2(fromFd, from.c_str(), toFd, to.c_str(), RENAME_NOREPLACE); }) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system that cannot promise it: look first (in the Trash, the record reserves the
    // name among trashers that follow the freedesktop.org Trash layout).
    struct stat st {};
    if (::fstatat(toFd, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return sys::renameat(fromFd, from.c_str(), toFd, to.c_str()) == 0 ? 0 : errno;
}

Trashed moveToTrash(int parentFd, const std::string& name, const std::string& place, const CleanerEnvironment& env) {
    const auto failed = [&](const std::string& why) {
        return Trashed{place + ": not moved to the Trash, " + why, {}};
    };
    struct stat st {};
    if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {place + ": " + std::strerror(errno), {}};
    const auto itemMount = mountOf(parentFd);
    if (!itemMount) return {place + ": " + std::strerror(errno), {}};

    // The home trash takes what lies on its own mount; anything else goes to the Trash folder at
    // the top of the item's volume. A home trash that cannot be used is a failure, never a reason
    // to go elsewhere: an item on the home's own volume only ever goes to the home trash.
    std::string problem;
    fs::path dataHome;
    const Fd data = openDataHome(env, dataHome, problem);
    fs::path canPath = dataHome / "Trash";
    // The record names the item by its full path in the home trash, and relative to the top of
    // the volume in a volume's Trash folder, as the freedesktop.org layout asks.
    std::string recorded = place;
    Can can;
    if (data && mountOf(data.get()) == *itemMount) {
        can = openCan(openOwnFolder(data.get(), "Trash", canPath.string(), problem), canPath.string(), problem);
    } else {
        const Fd home(::open(env.home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!home || mountOf(home.get()) == *itemMount)
            return failed(data ? "the Trash in " + dataHome.string() + " lies on another volume than the item"
                               : "the home Trash cannot be used: " + problem);
        const std::size_t slash = place.rfind('/');
        const std::string top = topOfVolume(slash == 0 ? "/" : place.substr(0, slash), *itemMount);
        const Fd topFd = openResolved(top);
        if (!topFd || mountOf(topFd.get()) != *itemMount) return failed("the top of its volume could not be opened");
        const std::string folder = ".Trash-" + std::to_string(::geteuid());
        canPath = fs::path(top) / folder;
        recorded = place.substr(top == "/" ? 1 : top.size() + 1);
        problem.clear();
        can = openCan(openOwnFolder(topFd.get(), folder, canPath.string(), problem), canPath.string(), problem);
    }
    if (!can.mount) return failed(problem);

    const std::string record = "[Trash Info]\nPath=" + percentEncoded(recorded) + "\nDeletionDate=" + localTimeNow() + "\n";
    for (int attempt = 1; attempt < 10000; ++attempt) {
        const std::string taken = candidateName(name, attempt);
        const std::string info = taken + ".trashinfo";
        const Fd infoFd(sys::openat(can.info.get(), info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!infoFd) {
            if (errno == EEXIST) continue;
            return failed((canPath / "info" / info).string() + ": " + std::strerror(errno));
        }
        if (!writeAll(infoFd.get(), record)) {
            const int error = errno ? errno : EIO;
            sys::unlinkat(can.info.get(), info.c_str(), 0);
            return failed((canPath / "info" / info).string() + ": " + std::strerror(error));
        }
        const int error = renameNoReplace(parentFd, name, can.files.get(), taken);
        // A rename carries along what is mounted inside the folder, and whoever empties the Trash
        // would then delete through it: a file system mounted there since the guard looked sends
        // the item back to its place.
        if (error == 0) {
            if (const auto mounted = mountAtOrBelow(can.files.get(), taken)) {
                const std::string at = place + *mounted;
                const int back = renameNoReplace(can.files.get(), taken, parentFd, name);
                if (back != 0)
                    return {at + ": a file system is mounted there, and the item could not be moved back from " +
                                (canPath / "files" / taken).string() + ": " + std::strerror(back),
                            {}};
                sys::unlinkat(can.info.get(), info.c_str(), 0);
                return {at + ": not moved to the Trash, a file system is mounted there", {}};
            }
            return {std::nullopt, canPath / "files" / taken, canPath / "info" / info, static_cast<std::uint64_t>(st.st_dev),
                    static_cast<std::uint64_t>(st.st_ino), birthTimeOf(can.files.get(), taken, st)};
        }
        sys::unlinkat(can.info.get(), info.c_str(), 0);
        if (error == EEXIST || error == ENOTEMPTY) continue;
        if (error == ENOENT) return {place + ": " + std::strerror(error), {}};
        return failed(std::strerror(error));
    }
    return failed("no free name in " + (canPath / "files").string());
}

std::optional<EntryIdentity> identityAt(int dirFd, const std::string& name) {
    struct statx sx {};
    if (::statx(dirFd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_INO | STATX_BTIME, &sx) != 0)
        return std::nullopt;
    EntryIdentity id{static_cast<std::uint64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor)), sx.stx_ino, std::nullopt};
    if (sx.stx_mask & STATX_BTIME)
        id.birthTime = static_cast<std::int64_t>(sx.stx_btime.tv_sec) * 1'000'000'000 + sx.stx_btime.tv_nsec;
    return id;
}

// Putting back: the record names <Trash>/files/<entry> and <Trash>/info/<entry>.trashinfo, and
// nothing else, so an edited line cannot make a put-back move or remove anything outside a Trash.
std::optional<std::string> trashRecordProblem(const TrashedItem& item) {
    const fs::path files = item.trashedAs.parent_path();
    if (files.filename() != "files")
        return "its place in the Trash, " + item.trashedAs.string() + ", is not an entry of a Trash's files folder";
    if (item.trashInfo != files.parent_path() / "info" / (item.trashedAs.filename().string() + ".trashinfo"))
        return "its Trash record, " + item.trashInfo.string() + ", is not the record of " + item.trashedAs.string();
    return std::nullopt;
}

namespace {


bool sameFolder(int a, int b) {
    struct stat x {}, y {};
    return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

// The Trash that `can` names, opened: the home Trash as a move to the Trash opens it, or a
// `.Trash-<uid>` folder at the top of a volume reached without any link.
Fd openNamedTrash(const fs::path& can, const CleanerEnvironment& env, std::string& problem, bool& gone) {
    const auto it = env.variables.find("XDG_DATA_HOME");
    const fs::path dataHome = it != env.variables.end() && !it->second.empty() && it->second[0] == '/'
                                  ? fs::path(it->second)
                                  : env.home / ".local/share";
    if (dataHome.is_absolute()) {
        const Fd data(::open(dataHome.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        Fd home = data ? Fd(::openat(data.get(), "Trash", kFolderFlags)) : Fd();
        const Fd named(::open(can.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (home && named && sameFolder(home.get(), named.get())) return home;
        if (!named && errno == ENOENT && can == dataHome / "Trash") {
            gone = true;
            problem = can.string() + " is gone";
            return Fd();
        }
    }
    if (can.filename() != ".Trash-" + std::to_string(::geteuid())) {
        problem = can.string() + " is not a Trash of this user's";
        return Fd();
    }
    Fd trash = openResolved(can.string());
    if (!trash) {
        gone = errno == ENOENT;
        problem = gone ? can.string() + " is gone" : can.string() + " is reached through a link or is not a folder";
        return Fd();
    }
    const fs::path topPath = can.parent_path();
    const Fd top = openResolved(topPath.string());
    const auto mount = mountOf(trash.get());
    bool atTop = top && mount && mountOf(top.get()) == mount;
    if (atTop && topPath != "/") {
        const Fd above = openResolved(topPath.parent_path().string());
        atTop = above && mountOf(above.get()) != mount;
    }
    if (!atTop) {
        problem = can.string() + " is not a Trash folder at the top of its volume";
        return Fd();
    }
    return trash;
}

}  // namespace

TrashEntry openTrashEntry(const TrashedItem& item, const CleanerEnvironment& env) {
    TrashEntry out;
    out.name = item.trashedAs.filename().string();
    out.infoName = out.name + ".trashinfo";
    const fs::path can = item.trashedAs.parent_path().parent_path();
    const Fd trash = openNamedTrash(can, env, out.problem, out.gone);
    if (!trash) return out;
    struct stat st {};
    if (::fstat(trash.get(), &st) != 0 || st.st_uid != ::geteuid()) {
        out.problem = can.string() + " belongs to another user";
        return out;
    }
    out.files = openExistingOwn(trash.get(), "files", (can / "files").string(), out.problem, out.gone);
    if (!out.files) return out;
    // Without its own records folder the item can still come back; its record then stays.
    std::string ignored;
    bool missing = false;
    out.info = openExistingOwn(trash.get(), "info", (can / "info").string(), ignored, missing);
    return out;
}

}  // namespace ostrel::platform
