// Putting back on macOS: the file manager moves an item into the user's `~/.Trash`, or into
// `.Trashes/<uid>` at the top of another volume, and keeps no record file of it. A put-back opens
// only such a folder, and the entry in it by one plain name.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/Platform.h"
#include "platform/Trash.h"

namespace fs = std::filesystem;

namespace ostrel::platform {
namespace {

using detail::Fd;

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// A folder path opened one step at a time without following any link.
Fd openWithoutLinks(const fs::path& path) {
    Fd fd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const auto& part : path.relative_path()) {
        if (!fd) break;
        fd = Fd(::openat(fd.get(), part.c_str(), kFolderFlags));
    }
    return fd;
}

bool sameFolder(int a, int b) {
    struct stat x {}, y {};
    return ::fstat(a, &x) == 0 && ::fstat(b, &y) == 0 && x.st_dev == y.st_dev && x.st_ino == y.st_ino;
}

bool homeTrash(const fs::path& can) { return can.filename() == ".Trash"; }

}  // namespace

std::optional<EntryIdentity> identityAt(int dirFd, const std::string& name) {
    struct stat st {};
    if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
    EntryIdentity id{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino), std::nullopt};
    // A file system that keeps no birth time reports zero.
    if (st.st_birthtimespec.tv_sec > 0)
        id.birthTime = static_cast<std::int64_t>(st.st_birthtimespec.tv_sec) * 1'000'000'000 + st.st_birthtimespec.tv_nsec;
    return id;
}

std::optional<std::string> trashRecordProblem(const TrashedItem& item) {
    if (!item.trashInfo.empty())
        return "it names a Trash record, " + item.trashInfo.string() + ", where the system keeps none";
    const fs::path can = item.trashedAs.parent_path();
    const bool volume = can.parent_path().filename() == ".Trashes" && can.filename() == std::to_string(::geteuid());
    if (!homeTrash(can) && !volume)
        return "its place in the Trash, " + item.trashedAs.string() + ", is not an entry of a Trash folder";
    return std::nullopt;
}

TrashEntry openTrashEntry(const TrashedItem& item, const CleanerEnvironment& env) {
    TrashEntry out;
    out.name = item.trashedAs.filename().string();
    const fs::path can = item.trashedAs.parent_path();
    Fd trash;
    if (homeTrash(can)) {
        const Fd home(::open(env.home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        Fd own = home ? Fd(::openat(home.get(), ".Trash", kFolderFlags)) : Fd();
        const Fd named(::open(can.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        const int namedError = named ? 0 : errno;
        if (own && named && sameFolder(own.get(), named.get())) {
            trash = std::move(own);
        } else {
            out.gone = namedError == ENOENT && can == env.home / ".Trash";
            out.problem = out.gone ? can.string() + " is gone" : can.string() + " is not the Trash of this user";
            return out;
        }
    } else {
        trash = openWithoutLinks(can);
        if (!trash) {
            out.gone = errno == ENOENT;
            out.problem = out.gone ? can.string() + " is gone" : can.string() + " is reached through a link or is not a folder";
            return out;
        }
        // .Trashes lies at the top of its volume.
        const fs::path top = can.parent_path().parent_path();
        const Fd topFd = openWithoutLinks(top);
        const auto mount = mountOf(trash.get());
        bool atTop = topFd && mount && mountOf(topFd.get()) == mount;
        if (atTop && top != "/") {
            const Fd above = openWithoutLinks(top.parent_path());
            atTop = above && mountOf(above.get()) != mount;
        }
        if (!atTop) {
            out.problem = can.string() + " is not a Trash folder at the top of its volume";
            return out;
        }
    }
    struct stat st {};
    if (::fstat(trash.get(), &st) != 0 || st.st_uid != ::geteuid()) {
        out.problem = can.string() + " belongs to another user";
        return out;
    }
    out.files = std::move(trash);
    return out;
}

}  // namespace ostrel::platform
