#pragma once
// Which running processes use which places: the live answer to CleanerEnvironment::inUseBy. Each
// system reads its process table in its own way (linux/, macos/); how a path a process holds is
// matched to the places asked about is the same everywhere (posix/ProcessFiles.cpp).

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ostrel/Records.h"

namespace ostrel::platform {

/// For each of `places` (absolute, links resolved, no trailing slash), the first process of this
/// user other than this one, lowest id first, that holds a file at or inside it (open, mapped, or
/// as its executable) or has its working folder there; empty where none does. Reads the process
/// table once and stops early when every place has its process. A process that exits or may not be
/// inspected meanwhile is passed over.
std::vector<std::optional<RunningProcess>> processesUsing(const std::vector<std::string>& places);

/// The places of one reading of the process table and the first process found using each.
class PlaceUsers {
public:
    explicit PlaceUsers(const std::vector<std::string>& places);

    /// Records `held`, a path a process holds as the system names it, for every place it is at or
    /// inside that has no process yet; `who` is asked only then, at most once per call. A file
    /// deleted since it was opened (named with " (deleted)" after it) counts where it lay.
    void add(std::string_view held, const std::function<RunningProcess()>& who);

    /// True when every place has its process (nothing more to learn).
    bool complete() const { return open_ == 0; }

    /// The answer, one entry per place in the order asked.
    std::vector<std::optional<RunningProcess>> take() { return std::move(users_); }

private:
    std::unordered_multimap<std::string_view, std::size_t> byPath_;
    std::vector<std::string> places_;
    std::vector<std::optional<RunningProcess>> users_;
    std::size_t open_ = 0;
};

}  // namespace ostrel::platform
