#pragma once
// Reading a folder's names straight from its descriptor, in the fastest way each system offers.

#include <string_view>

#include "ostrel/System.h"

namespace ostrel::platform {

using EntryVisitor = void (*)(void* context, std::string_view name, bool isDirHint);

/// Calls `visit(context, name, isDirHint)` for every entry of the open folder `fd` but "." and
/// "..", in the order the system lists them. `isDirHint` is the entry's own type when the file
/// system gives it (callers still stat). Reads from the folder's current position; returns false
/// when reading failed part-way.
bool forEachEntry(int fd, EntryVisitor visit, void* context);

}  // namespace ostrel::platform
