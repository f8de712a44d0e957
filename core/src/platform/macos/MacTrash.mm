// The system Trash on macOS, through the file manager, after the guard. The file manager works on
// paths, so the entry the removal holds open must still be the one the path names, or nothing
// moves. Written to work with or without automatic reference counting.
#import <Foundation/Foundation.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/Trash.h"

namespace ostrel::platform {

Trashed moveToTrash(int parentFd, const std::string& name, const std::string& place, const CleanerEnvironment&) {
    struct stat held {};
    struct stat named {};
    if (::fstatat(parentFd, name.c_str(), &held, AT_SYMLINK_NOFOLLOW) != 0) return {place + ": " + std::strerror(errno), {}};
    if (::lstat(place.c_str(), &named) != 0 || named.st_dev != held.st_dev || named.st_ino != held.st_ino)
        return {place + ": not moved to the Trash, it changed after it was checked", {}};
    const auto identity = identityAt(parentFd, name);
    const auto born = identity && identity->inode == static_cast<std::uint64_t>(held.st_ino) ? identity->birthTime : std::nullopt;
    @autoreleasepool {
        NSURL* url = [NSURL fileURLWithFileSystemRepresentation:place.c_str()
                                                    isDirectory:S_ISDIR(held.st_mode)
                                                  relativeToURL:nil];
        NSURL* resulting = nil;
        NSError* error = nil;
        if (![[NSFileManager defaultManager] trashItemAtURL:url resultingItemURL:&resulting error:&error]) {
            const char* why = error ? error.localizedDescription.UTF8String : nullptr;
            return {place + ": not moved to the Trash, " + std::string(why ? why : "the file manager refused"), {}};
        }
        // The system keeps its own record of where the item came from; there is no file of it.
        return {std::nullopt,
                resulting ? std::filesystem::path(resulting.fileSystemRepresentation) : std::filesystem::path(),
                {}, static_cast<std::uint64_t>(held.st_dev), static_cast<std::uint64_t>(held.st_ino), born};
    }
}

}  // namespace ostrel::platform
