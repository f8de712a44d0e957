#pragma once
// Places the user never wants cleaned. The engine drops an item that an exclusion covers when it
// scans and again when it cleans, so no view has to filter anything.

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "ostrel/CleanerSettings.h"
#include "ostrel/HomePath.h"
#include "ostrel/Records.h"

namespace ostrel {

/// `path` as an entry of the excluded list: "~" and "~/..." keep their "~"; anything else is made
/// absolute against the working folder; both are made lexically normal (no ".", "..", double or
/// trailing slashes), and a path inside `home` is written with "~" (shortenHome). Links are not
/// resolved: the engine resolves them each time it uses the list, so a link changed later still
/// counts. The bytes of every name are kept as they are. An empty `home` keeps paths absolute.
std::string exclusionEntry(const std::filesystem::path& path, const std::filesystem::path& home);

/// The place an entry names, for comparing entries: "~" expanded with `home` and the result made
/// lexically normal. Two entries name one place exactly when their places are equal; a "~" entry
/// with an empty `home` is compared as written.
std::string exclusionPlace(std::string_view entry, const std::filesystem::path& home);

/// Whether two entries of the excluded list name one place (see exclusionPlace).
bool samePlace(std::string_view a, std::string_view b, const std::filesystem::path& home);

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
    /// cannot hide a match. Reads the file system, changes nothing.
    bool covers(const std::filesystem::path& path) const;

    /// The same for a place already resolved as above (the guard's Location::path()).
    bool coversPlace(const std::string& place) const;

private:
    std::vector<std::string> places_;
};

/// Whether `settings` exclude the item at `path`, with "~" taken as `env.home`: the test the engine
/// applies, for front ends that want to mark or refuse a path themselves.
bool isExcluded(const std::filesystem::path& path, const CleanerSettings& settings, const CleanerEnvironment& env);

}  // namespace ostrel
