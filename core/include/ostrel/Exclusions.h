#pragma once
// Places the user never wants cleaned. The engine drops an item that an exclusion covers when it
// scans and again when it cleans, so no view has to filter anything.

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/CleanerSettings.h"
#include "ostrel/HomePath.h"
#include "ostrel/Records.h"

namespace ostrel {

/// The excluded places of a list of entries, resolved once against the file system as it is when
/// the value is made. Entries that are neither absolute nor "~"-based (or "~" with no home) are
/// ignored: there is no folder they could be taken relative to.
class Exclusions {
public:
    Exclusions() = default;
    Exclusions(const std::vector<std::string>& entries, const std::filesystem::path& home);

    bool empty() const { return places_.empty(); }

    /// True when a clean must leave the item at `path` alone: the place removal would act on (the
    /// links in its folders resolved, its own last name as it is) equals an excluded place, lies
    /// inside one, or holds one (removing it would take the excluded place with it). Each excluded
    /// path counts both as written and with every link in it resolved, so a link on either side
    /// cannot hide a match. Places are also compared by identity (device and inode), so another
    /// view of the same folder (a bind mount) cannot hide a match either. Reads the file system,
    /// changes nothing.
    bool covers(const std::filesystem::path& path) const;

    /// The same for a place already resolved as above (the guard's Location::path()).
    bool coversPlace(const std::string& place) const;

private:
    using Identity = std::pair<std::uint64_t, std::uint64_t>;
    std::vector<std::string> places_;
    std::set<Identity> excluded_;  // the excluded places that exist
    std::set<Identity> holders_;   // every folder that holds one of them
};

/// Whether `settings` exclude the item at `path`, with "~" taken as `env.home`: the test the engine
/// applies, for front ends that want to mark or refuse a path themselves.
bool isExcluded(const std::filesystem::path& path, const CleanerSettings& settings, const CleanerEnvironment& env);

}  // namespace ostrel
