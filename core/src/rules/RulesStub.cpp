// Placeholder until the catalogue lands: every rule exists and finds nothing.
#include "ostrel/FS.h"
#include "ostrel/Rules.h"
#include "ostrel/UnityProjects.h"

namespace ostrel {
namespace {
// The id doubles as the title, while the other fields keep their defaults. `find` is set to a
// lambda returning an empty list, so a stub rule can be run like a real one.
CleanRule stubRule(std::string id) {
    CleanRule r;
    r.id = std::move(id);
    r.title = r.id;
    r.find = [](const CleanerEnvironment&, const CleanerSettings&) { return std::vector<std::filesystem::path>{}; };
    return r;
}
}  // namespace

namespace Rules {
// Each use defines one accessor whose rule is built on the first call and then lives until the
// program ends, so the returned reference can be kept. Initialising a function-local static is
// thread-safe.
#define OSTREL_STUB_RULE(fn, id) \
    const CleanRule& fn() { static const CleanRule r = stubRule(id); return r; }
OSTREL_STUB_RULE(unityPackageCache, "unity.packages")
OSTREL_STUB_RULE(unityEditorCache, "unity.editor")
OSTREL_STUB_RULE(unityProjectBee, "unity.bee")
OSTREL_STUB_RULE(xcodeDerivedData, "xcode.derived")
OSTREL_STUB_RULE(xcodeDeviceSupport, "xcode.devicesupport")
OSTREL_STUB_RULE(coreDeviceInstallCache, "xcode.coredevice")
OSTREL_STUB_RULE(xcodePreviews, "xcode.previews")
OSTREL_STUB_RULE(jetBrainsCache, "jetbrains.cache")
OSTREL_STUB_RULE(unityHubCache, "unityhub.cache")
OSTREL_STUB_RULE(oldLogs, "logs")
OSTREL_STUB_RULE(simulatorRuntimes, "simulator.runtimes")
OSTREL_STUB_RULE(androidSystemImages, "android.images")
OSTREL_STUB_RULE(montageLeftovers, "montage")
#undef OSTREL_STUB_RULE

const std::vector<CleanRule>& all() {
    // The braces copy each rule into the vector, so an entry here is a different object from the
    // one its accessor returns. Compare rules by id, not by address.
    static const std::vector<CleanRule> rules{unityPackageCache(), unityEditorCache(), unityProjectBee(),
        xcodeDerivedData(), xcodeDeviceSupport(), coreDeviceInstallCache(), xcodePreviews(), jetBrainsCache(),
        unityHubCache(), oldLogs(), simulatorRuntimes(), androidSystemImages(), montageLeftovers()};
    return rules;
}
// A linear search by exact id that gives null for an unknown one. The pointer leads into the
// static vector of `all`, which is never changed, so it stays valid.
const CleanRule* byID(std::string_view id) {
    for (const auto& r : all()) if (r.id == id) return &r;
    return nullptr;
}
std::vector<CleanItem> oldRuntimes(std::string_view) { return {}; }
std::set<std::string> androidReferencedImages(const CleanerEnvironment&) { return {}; }
int compareVersions(std::string_view a, std::string_view b) { return a.compare(b); }
}  // namespace Rules

namespace FS {
std::optional<TimePoint> modified(const std::filesystem::path&) { return {}; }
bool isOlder(const std::filesystem::path&, std::int64_t, TimePoint) { return false; }
bool hasRecentFile(const std::filesystem::path&, std::int64_t, TimePoint) { return false; }
// The `error_code` overload reports a missing or unreadable path as false instead of throwing.
bool isDirectory(const std::filesystem::path& p) { std::error_code ec; return std::filesystem::is_directory(p, ec); }
bool exists(const std::filesystem::path& p) { std::error_code ec; return std::filesystem::exists(p, ec); }
std::vector<std::filesystem::path> list(const std::filesystem::path&) { return {}; }
}  // namespace FS

namespace UnityProjects {
std::vector<std::filesystem::path> find(const std::vector<std::filesystem::path>&, std::int64_t) { return {}; }
bool isActive(const std::filesystem::path&, std::int64_t, TimePoint) { return false; }
}  // namespace UnityProjects
}  // namespace ostrel
