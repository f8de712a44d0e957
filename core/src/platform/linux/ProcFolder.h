#pragma once
// What every reader of /proc shares: a folder stream that closes itself, and which of /proc's
// entries are processes.
#include <dirent.h>

#include <memory>

namespace ostrel::platform::procfs {

struct DirCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};
using Dir = std::unique_ptr<DIR, DirCloser>;

/// True for a name of digits only: the folder of one process.
inline bool isProcessID(const char* name) {
    if (!*name) return false;
    for (; *name; ++name)
        if (*name < '0' || *name > '9') return false;
    return true;
}

}  // namespace ostrel::platform::procfs
