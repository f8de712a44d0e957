// The exclusive rename on macOS: the system refuses it when the target exists.
#include <stdio.h>

#include <cerrno>

#include "platform/Trash.h"
#include "ostrel/SystemCalls.h"

namespace ostrel::platform {

int renameNoReplace(int fromFd, const std::string& from, int toFd, const std::string& to) {
    return sys::guarded(sys::Call::rename,
                        [&] { return ::renameatx_np(fromFd, from.c_str(), toFd, to.c_str(), RENAME_EXCL); }) == 0
               ? 0
               : errno;
}

}  // namespace ostrel::platform
