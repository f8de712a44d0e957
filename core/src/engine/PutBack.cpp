// Putting a trashed item back: the reverse of a move to the Trash, judged as carefully. The place
// is taken as recorded (its folders were resolved when it left) and never resolved again, so a
// folder on the way that became a link stops the put-back instead of redirecting it. The Trash
// side is opened only inside the Trash the record names, and what a rename moved is checked
// after it, since a rename goes by name and the entry can be swapped just before it.
#include "ostrel/PutBack.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "engine/Guard.h"
#include "ostrel/SystemCalls.h"
#include "platform/Trash.h"

namespace fs = std::filesystem;

namespace ostrel {
namespace {

// An absolute path each of whose steps is one plain name: no "." or "..", no empty step, no NUL.
bool plainPath(const fs::path& path) {
    const std::string& text = path.native();
    if (text.size() < 2 || text[0] != '/') return false;
    std::size_t start = 1;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view part(text.data() + start, end - start);
        if (part.empty() || part == "." || part == ".." || part.find('\0') != std::string_view::npos) return false;
        start = end + 1;
    }
    return true;
}

// The item itself: its device and inode, and its birth time when one was recorded.
bool sameItem(const platform::EntryIdentity& id, const TrashedItem& item) {
    return id.device == item.device && id.inode == item.inode && (!item.birthTime || id.birthTime == item.birthTime);
}

// The item beyond doubt: only a recorded birth time tells it apart from a later entry that was
// given the same inode number after the item was removed.
bool provenItem(const platform::EntryIdentity& id, const TrashedItem& item) {
    return item.birthTime && sameItem(id, item);
}

}  // namespace

std::optional<std::string> putBackRecordProblem(const TrashedItem& item) {
    if (!plainPath(item.place)) return "its place, " + item.place.string() + ", is not a plain absolute path";
    if (!plainPath(item.trashedAs))
        return "its place in the Trash, " + item.trashedAs.string() + ", is not a plain absolute path";
    return platform::trashRecordProblem(item);
}

PutBackResult putBackFromTrash(const TrashedItem& item, const CleanerEnvironment& env, bool dryRun) {
    using Outcome = PutBackResult::Outcome;
    const auto refused = [](std::string why) { return PutBackResult{Outcome::refused, std::move(why)}; };
    if (const auto problem = putBackRecordProblem(item)) return refused("its history line is damaged: " + *problem);
    const auto parts = guard::standardize(item.place);
    if (parts.empty()) return refused("its history line is damaged: it does not say where the item was");
    guard::Location where;
    where.name = parts.back();
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) where.parent += "/" + parts[i];
    if (where.parent.empty()) where.parent = "/";

    // Back only where a clean may act: a history edited by hand cannot send an item elsewhere.
    const auto trusted = guard::trust(env);
    const guard::Root* root = guard::accepts(trusted.roots, where);
    if (!root) return refused("its place " + where.path() + " lies outside the folders a clean may act in");

    std::string problem;
    const detail::Fd parent = guard::openParent(*root, where.parent, trusted.mounts, where.path(), problem);
    const int parentError = parent ? 0 : errno;
    const auto there = parent ? platform::identityAt(parent.get(), where.name) : std::nullopt;
    const bool taken = there || (parent && errno != ENOENT);
    const bool proven = there && provenItem(*there, item);

    const platform::TrashEntry trash = platform::openTrashEntry(item, env);
    const auto inTrash = trash.files ? platform::identityAt(trash.files.get(), trash.name) : std::nullopt;
    if (!inTrash) {
        const int trashError = errno;
        const bool gone = trash.files ? trashError == ENOENT : trash.gone;
        // A put-back cut short before it was recorded, or one made by hand: the item is home.
        if (gone && proven) return {Outcome::alreadyThere};
        if (!trash.files) return refused(gone ? "it is no longer in the Trash (" + trash.problem + ")" : trash.problem);
        return gone ? refused("it is no longer in the Trash (emptied or removed from it)")
                    : refused(item.trashedAs.string() + ": " + std::strerror(trashError));
    }
    if (!sameItem(*inTrash, item))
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

    const int error = platform::renameNoReplace(trash.files.get(), trash.name, parent.get(), where.name);
    if (error == EEXIST || error == ENOTEMPTY) return refused(takenText);
    if (error == EXDEV) return refused("its folder " + where.parent + " now lies on another volume than the Trash");
    if (error != 0) return refused(std::strerror(error));

    // The entry was looked at by name and moved by name: something swapped in between is not the
    // item, and goes back where it came from.
    const auto landed = platform::identityAt(parent.get(), where.name);
    if (!landed || !sameItem(*landed, item)) {
        const std::string swapped = item.trashedAs.string() + " in the Trash was replaced while it was being put back";
        if (!landed) return refused(swapped + ", and what came out is gone from " + where.path());
        const int back = platform::renameNoReplace(parent.get(), where.name, trash.files.get(), trash.name);
        if (back != 0)
            return refused(swapped + ", and what came out could not be moved back from " + where.path() + ": " +
                           std::strerror(back));
        return refused(swapped + "; what came out went back to the Trash");
    }

    // The Trash's record of it would list an item that is no longer there.
    struct stat record {};
    if (trash.info && !trash.infoName.empty() &&
        ::fstatat(trash.info.get(), trash.infoName.c_str(), &record, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(record.st_mode))
        sys::unlinkat(trash.info.get(), trash.infoName.c_str(), 0);
    return {Outcome::cameBack};
}

}  // namespace ostrel
