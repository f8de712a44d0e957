// Folder names on macOS through the C library's directory stream, on a duplicate of the
// descriptor so that closing the stream leaves the caller's descriptor open.
#include <dirent.h>
#include <unistd.h>

#include <cerrno>

#include "platform/DirEntries.h"

namespace ostrel::platform {

bool forEachEntry(int fd, EntryVisitor visit, void* context) {
    const int own = ::dup(fd);
    if (own < 0) return false;
    DIR* dir = ::fdopendir(own);
    if (!dir) {
        ::close(own);
        return false;
    }
    ::rewinddir(dir);
    bool ok = true;
    while (true) {
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            ok = errno == 0;
            break;
        }
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
        visit(context, std::string_view(name), d->d_type == DT_DIR);
    }
    ::closedir(dir);
    return ok;
}

}  // namespace ostrel::platform
