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
#include "ostrel/SystemCalls.h"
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

PutBackResult putBackFromTrash(const TrashedItem& item, const CleanerEnvironment& env, bool dryRun) {
    using Outcome = PutBackResult::Outcome;
    const auto refused = [](std::string why) { return PutBackResult{Outcome::refused, std::move(why)}; };
    const auto parts = guard::standardize(item.place);
    if (parts.empty() || item.trashedAs.empty() || item.place.is_relative())
        return refused("the history does not say where it was or where it lies in the Trash");
    guard::Location where;
    where.name = parts.back();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) where.parent += "/" + parts[i];
    if (where.parent.empty()) where.parent = "/";

    // Back only where a clean may act: a history edited by hand cannot send an item elsewhere.
    const auto trusted = guard::trust(env);
    const guard::Root* root = guard::accepts(trusted.roots, where);
    if (!root) return refused("its place " + where.path() + " lies outside the folders a clean may act in");

    std::string problem;
    const Fd parent = guard::openParent(*root, where.parent, trusted.mounts, where.path(), problem);
    const int parentError = parent ? 0 : errno;
    struct stat there {};
    const bool taken = parent && ::fstatat(parent.get(), where.name.c_str(), &there, AT_SYMLINK_NOFOLLOW) == 0;
    const bool sameAsMoved = taken && static_cast<std::uint64_t>(there.st_dev) == item.device &&
                             static_cast<std::uint64_t>(there.st_ino) == item.inode;

    const Fd files = openTrashFolder(item.trashedAs, problem);
    const std::string entry = item.trashedAs.filename().string();
    struct stat inTrash {};
    if (!files || ::fstatat(files.get(), entry.c_str(), &inTrash, AT_SYMLINK_NOFOLLOW) != 0) {
        // A put-back cut short before it was recorded, or one made by hand: the item is home.
        if (sameAsMoved) return {Outcome::alreadyThere};
        if (!files) return refused(problem);
        return errno == ENOENT ? refused("it is no longer in the Trash (emptied or removed from it)")
                               : refused(item.trashedAs.string() + ": " + std::strerror(errno));
    }
    if (static_cast<std::uint64_t>(inTrash.st_dev) != item.device || static_cast<std::uint64_t>(inTrash.st_ino) != item.inode)
        return refused(item.trashedAs.string() + " in the Trash is no longer the item that was moved there");

    if (!parent) {
        if (parentError == ENOENT)
            return refused("its folder " + where.parent + " no longer exists (no folder is made to put it back)");
        if (parentError == ELOOP || parentError == ENOTDIR)
            return refused("a folder on the way to " + where.path() + " is now a link or not a folder");
        return refused(problem);
    }
    const std::string takenText = "its place is taken: " + where.path() + " exists again (nothing was replaced)";
    if (taken) return refused(takenText);
    if (dryRun) return {Outcome::cameBack};

    const int error = platform::renameNoReplace(files.get(), entry, parent.get(), where.name);
    if (error == EEXIST || error == ENOTEMPTY) return refused(takenText);
    if (error == EXDEV) return refused("its folder " + where.parent + " now lies on another volume than the Trash");
    if (error != 0) return refused(std::strerror(error));

    // The Trash's record of it would list an item that is no longer there.
    if (!item.trashInfo.empty()) {
        const Fd info = openTrashFolder(item.trashInfo, problem);
        const std::string name = item.trashInfo.filename().string();
        struct stat record {};
        if (info && ::fstatat(info.get(), name.c_str(), &record, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(record.st_mode))
            sys::unlinkat(info.get(), name.c_str(), 0);
    }
    return {Outcome::cameBack};
}

}  // namespace ostrel
