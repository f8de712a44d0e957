/*
 * Checks which folders the four Xcode cleaning rules offer, using temporary trees with entries of
 * known age. Each test builds a tree, runs a rule's finder through found(), and compares paths
 * relative to the tree's root. Where the finder's order is part of the promise the result is
 * compared as it comes; elsewhere it goes through sorted() first. The age limits come from
 * CleanerSettings, either the defaults or those set by withDays().
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "TempTree.h"
#include "ostrel/Rules.h"

using namespace ostrel;
using namespace ostrel::test;
namespace fs = std::filesystem;

namespace {

const std::string kDerived = "home/Library/Developer/Xcode/DerivedData/";
const std::string kXcode = "home/Library/Developer/Xcode/";
const std::string kCoreDevice =
    "home/Library/Containers/com.apple.CoreDevice.CoreDeviceService/Data/Library/Caches/AppInstallationBinaryDeltas/";

// The finder's result as paths relative to the tree, in the finder's order.
std::vector<std::string> found(const TempTree& tree, const CleanRule& rule, const CleanerSettings& settings = {}) {
    std::vector<std::string> out;
    // The added slash makes the cut leave a path without a leading separator, in the form the
    // constants above use. A path outside the tree is kept whole, so it shows up in the failure
    // message.
    const auto root = tree.root().native() + "/";
    for (const auto& p : rule.find(tree.environment(), settings))
        out.push_back(p.native().starts_with(root) ? p.native().substr(root.size()) : p.native());
    return out;
}

// Takes a copy, for tests that do not fix the finder's order.
std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

// The limits are in days. Tests of derived data give the first one alone; the other two then stay
// at 14.
CleanerSettings withDays(std::int64_t derived, std::int64_t deviceSupport = 14, std::int64_t coreDevice = 14) {
    CleanerSettings s;
    s.derivedDataDays = derived;
    s.deviceSupportDays = deviceSupport;
    s.coreDeviceDays = coreDevice;
    return s;
}

}  // namespace

TEST(XcodeDerivedData, OldProjectFoldersOnlyNeverNoindex) {
    TempTree tree{dir(kDerived + "App-1", 20),       dir(kDerived + "App-2", 13),
                  dir(kDerived + "ModuleCache.noindex", 90), dir(kDerived + "SymbolCache.noindex", 90),
                  dir(kDerived + "Index.NOINDEX", 30), file(kDerived + "info.plist", 1, 90),
                  dir(kDerived + "Boundary")};
    // Exactly 14 days old to the second. A limit of 14 leaves it out and a limit of 12 offers it,
    // so a folder must be older than the limit, not just as old.
    tree.setTime(kDerived + "Boundary", tree.now - std::chrono::seconds(14 * 86400));
    struct Row {
        std::int64_t days;
        std::vector<std::string> expected;
    };
    // The names stand in ascending order because only the found side is sorted. At 30 days nothing
    // is left: App-1 is 20 days old and Index.NOINDEX is just at the limit.
    const Row rows[] = {
        {14, {"App-1", "Index.NOINDEX"}},
        {12, {"App-1", "App-2", "Boundary", "Index.NOINDEX"}},
        {0, {"App-1", "App-2", "Boundary", "Index.NOINDEX"}},
        {30, {}},
    };
    for (const auto& row : rows) {
        std::vector<std::string> expected;
        for (const auto& name : row.expected) expected.push_back(kDerived + name);
        EXPECT_EQ(sorted(found(tree, Rules::xcodeDerivedData(), withDays(row.days))), expected) << "days " << row.days;
    }
}

TEST(XcodeDeviceSupport, OldVersionFoldersOfBothPlatformsIOSFirst) {
    TempTree tree{dir(kXcode + "iOS DeviceSupport/17.0 (21A329)", 30), dir(kXcode + "iOS DeviceSupport/18.0", 1),
                  file(kXcode + "iOS DeviceSupport/old.txt", 1, 90), dir(kXcode + "watchOS DeviceSupport/10.0", 30),
                  dir(kXcode + "iOS DeviceSupport", 90), dir(kXcode + "watchOS DeviceSupport", 90)};
    // Not sorted, so iOS before watchOS is part of the check. The two parent folders are 90 days
    // old and still absent: only the version folders inside them are candidates.
    EXPECT_EQ(found(tree, Rules::xcodeDeviceSupport()),
              (std::vector<std::string>{kXcode + "iOS DeviceSupport/17.0 (21A329)", kXcode + "watchOS DeviceSupport/10.0"}));

    // A missing iOS folder must not keep the watchOS one from being searched.
    TempTree watchOnly{dir(kXcode + "watchOS DeviceSupport/9.0", 30), dir(kXcode + "watchOS DeviceSupport/10.0", 2)};
    EXPECT_EQ(found(watchOnly, Rules::xcodeDeviceSupport()),
              std::vector<std::string>{kXcode + "watchOS DeviceSupport/9.0"});
    // The folder names are exact: a spelling with a space is another folder.
    TempTree spaced{dir(kXcode + "iOS Device Support/16.0", 30)};
    EXPECT_TRUE(found(spaced, Rules::xcodeDeviceSupport()).empty());
}

// Candidates lie exactly two levels down. The 90-day-old emptyDevice is one level too high,
// device/old/deeper one too low, and the two .bin entries are files.
TEST(CoreDeviceInstallCache, OnlyOldGrandchildFolders) {
    TempTree tree{dir(kCoreDevice + "emptyDevice", 90), dir(kCoreDevice + "device/old", 30),
                  dir(kCoreDevice + "device/fresh", 1), file(kCoreDevice + "device/old.bin", 1, 30),
                  file(kCoreDevice + "loose.bin", 1, 90), dir(kCoreDevice + "device/old/deeper", 30),
                  dir(kCoreDevice + "device", 90), dir(kCoreDevice + "other/x", 20)};
    EXPECT_EQ(sorted(found(tree, Rules::coreDeviceInstallCache())),
              (std::vector<std::string>{kCoreDevice + "device/old", kCoreDevice + "other/x"}));
    // With a limit of 25 days other/x, 20 days old, drops out and device/old, 30 days old, stays.
    EXPECT_EQ(found(tree, Rules::coreDeviceInstallCache(), withDays(14, 14, 25)),
              std::vector<std::string>{kCoreDevice + "device/old"});
}

// The ages of 0 and 400 days show that no limit applies, and the unsorted comparison fixes the
// order of the two folders.
TEST(XcodePreviews, BothFoldersWhateverTheirAgePreviewsFirst) {
    const std::string previews = kXcode + "UserData/Previews/Simulator Devices";
    const std::string ib = kXcode + "UserData/IB Support/Simulator Devices";
    TempTree both{file(previews + "/device.plist", 1, 0), file(ib + "/device.plist", 1, 400), dir(ib, 400)};
    EXPECT_EQ(found(both, Rules::xcodePreviews()), (std::vector<std::string>{previews, ib}));
    TempTree ibOnly{dir(ib, 0)};
    EXPECT_EQ(found(ibOnly, Rules::xcodePreviews()), std::vector<std::string>{ib});
    // The parent folder alone is not enough; without "Simulator Devices" inside it nothing is
    // offered.
    TempTree neither{dir(kXcode + "UserData/Previews")};
    EXPECT_TRUE(found(neither, Rules::xcodePreviews()).empty());
}
