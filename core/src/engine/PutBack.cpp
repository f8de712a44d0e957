// Putting a trashed item back: the reverse of a move to the Trash, judged as carefully. The place
// is taken as recorded (its folders were resolved when it left) and never resolved again, so a
// folder on the way that became a link stops the put-back instead of redirecting it.
#include "ostrel/PutBack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/Guard.h"
#include "platform/Trash.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

using detail::Fd;

// The folder that holds `path` (a Trash folder: files/ or info/), opened without following a link
// in its last step, and only when it is this user's own.
Fd openTrashFolder(const fs::path& path, std::string& problem) {
    const fs::path folder = path.parent_path();
    Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd) {
        problem = errno == ENOENT ? "it is no longer in the Trash (" + folder.string() + " is gone)"
                                  : "the Trash folder " + folder.string() + " cannot be opened: " + std::strerror(errno);
        return Fd();
    }
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || st.st_uid != ::geteuid()) {
        problem = "the Trash folder " + folder.string() + " belongs to another user";
        return Fd();
    }
    return fd;
}

}  // namespace

std::optional<std::string> putBackFromTrash(const TrashedItem& item, const CleanerEnvironment& env, bool dryRun) {
    const auto parts = guard::standardize(item.place);
    if (parts.empty() || item.trashedAs.empty() || item.place.is_relative())
        return std::string("the history does not say where it was or where it lies in the Trash");
    guard::Location where;
    where.name = parts.back();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) where.parent += "/" + parts[i];
    if (where.parent.empty()) where.parent = "/";

    // Back only where a clean may act: a history edited by hand cannot send an item elsewhere.
    const auto trusted = guard::trust(env);
    const guard::Root* root = guard::accepts(trusted.roots, where);
    if (!root) return "its place " + where.path() + " lies outside the folders a clean may act in";

    std::string problem;
    const Fd files = openTrashFolder(item.trashedAs, problem);
    if (!files) return problem;
    const std::string entry = item.trashedAs.filename().string();
    struct stat inTrash {};
    if (::fstatat(files.get(), entry.c_str(), &inTrash, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? std::string("it is no longer in the Trash (emptied or removed from it)")
                               : item.trashedAs.string() + ": " + std::strerror(errno);
    if (static_cast<std::uint64_t>(inTrash.st_dev) != item.device || static_cast<std::uint64_t>(inTrash.st_ino) != item.inode)
        return item.trashedAs.string() + " in the Trash is no longer the item that was moved there";

    const Fd parent = guard::openParent(*root, where.parent, trusted.mounts, where.path(), problem);
    if (!parent) {
        const int error = errno;
        if (error == ENOENT) return "its folder " + where.parent + " no longer exists (no folder is made to put it back)";
        if (error == ELOOP || error == ENOTDIR) return "a folder on the way to " + where.path() + " is now a link or not a folder";
        return problem;
    }
    struct stat there {};
    if (::fstatat(parent.get(), where.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0)
        return "its place is taken: " + where.path() + " exists again (nothing was replaced)";
    if (dryRun) return std::nullopt;

    const int error = platform::renameNoReplace(files.get(), entry, parent.get(), where.name);
    if (error == EEXIST || error == ENOTEMPTY) return "its place is taken: " + where.path() + " exists again (nothing was replaced)";
    if (error == EXDEV) return "its folder " + where.parent + " now lies on another volume than the Trash";
    if (error != 0) return std::string(std::strerror(error));

    // The Trash's record of it would list an item that is no longer there.
    if (!item.trashInfo.empty()) {
        const Fd info = openTrashFolder(item.trashInfo, problem);
        const std::string name = item.trashInfo.filename().string();
        struct stat record {};
        if (info && ::fstatat(info.get(), name.c_str(), &record, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(record.st_mode))
            ::unlinkat(info.get(), name.c_str(), 0);
    }
    return std::nullopt;
}

}  // namespace ostrel
