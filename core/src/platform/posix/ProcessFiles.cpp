// How a path that a process holds is matched to the places asked about, on every system alike: by
// walking up the held path's folders, so a reading costs one lookup per folder of each held path
// however many places are asked about.
#include "platform/ProcessFiles.h"

#include "platform/Platform.h"

namespace ostrel::platform {

std::optional<RunningProcess> runningProcessNamed(const std::vector<std::string>& names) {
    auto all = runningProcessesNamed(names);
    if (all.empty()) return std::nullopt;
    return all.front();
}


PlaceUsers::PlaceUsers(const std::vector<std::string>& places) : places_(places), users_(places.size()) {
    open_ = places_.size();
    // Views into places_, which is never resized after this.
    for (std::size_t i = 0; i < places_.size(); ++i) {
        std::string_view place = places_[i];
        while (place.size() > 1 && place.back() == '/') place.remove_suffix(1);
        // No process is asked about for a place that names none (or the whole tree).
        if (place.size() <= 1 || place.front() != '/')
            --open_;
        else
            byPath_.emplace(place, i);
    }
}

void PlaceUsers::add(std::string_view held, const std::function<RunningProcess()>& who) {
    if (held.empty() || held.front() != '/' || complete()) return;
    // The system names a file unlinked since it was opened by its old path and this mark; the file
    // still lies where the place was, as far as its process is concerned.
    constexpr std::string_view deleted = " (deleted)";
    if (held.ends_with(deleted)) held.remove_suffix(deleted.size());
    std::optional<RunningProcess> process;
    for (std::string_view path = held; path.size() > 1;) {
        const auto [first, last] = byPath_.equal_range(path);
        for (auto it = first; it != last; ++it) {
            auto& user = users_[it->second];
            if (user) continue;
            if (!process) process = who();
            user = *process;
            --open_;
        }
        const auto slash = path.rfind('/');
        if (slash == std::string_view::npos || slash == 0) break;
        path = path.substr(0, slash);
    }
}

}  // namespace ostrel::platform
