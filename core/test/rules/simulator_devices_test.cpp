// Simulator devices whose runtime is gone: read from the tool's device listing, deleted through
// the tool by UDID, and only while the tool still lists them as unavailable.
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

#include "TempTree.h"
#include "ostrel/Cleaner.h"
#include "ostrel/DemoFixture.h"
#include "ostrel/Rules.h"

using namespace ostrel;
using nlohmann::json;

namespace {

constexpr const char* kGone = "com.apple.CoreSimulator.SimRuntime.iOS-16-4";
constexpr const char* kUdid = "6F2C1A4E-0B7D-4C35-9E21-3A8D5B7C9F10";

json device(const std::string& udid, const std::string& name, const json& available, const json& size = 1000) {
    return {{"udid", udid}, {"name", name}, {"isAvailable", available}, {"state", "Shutdown"},
            {"dataPath", "/Users/u/Library/Developer/CoreSimulator/Devices/" + udid + "/data"}, {"dataPathSize", size}};
}

std::string listing(const std::vector<json>& devices, const std::string& runtime = kGone) {
    return json{{"devices", {{runtime, devices}}}}.dump();
}

struct Offered {
    std::string label;
    std::int64_t bytes;
    std::string udid;
    bool operator==(const Offered&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Offered& o) {
        return os << "{" << o.label << ", " << o.bytes << ", " << o.udid << "}";
    }
};

std::vector<Offered> offered(std::string_view text) {
    std::vector<Offered> out;
    for (const auto& item : Rules::unavailableDevices(text)) {
        EXPECT_FALSE(item.runtimeID);
        EXPECT_TRUE(item.throughTool());
        out.push_back({item.url.native(), item.bytes, item.deviceID.value_or("<none>")});
    }
    return out;
}

}  // namespace

// Only a device the tool marks as unavailable, with a UDID of the tool's own form, is offered: a
// word the tool would read as "every device" or as an option never reaches it.
TEST(UnavailableDevices, OffersOnlyWellFormedUnavailableDevices) {
    const std::string label = std::string("/Simulator Devices/iOS 16.4/iPhone 14 (") + kUdid + ")";
    struct Row {
        const char* name;
        std::string json;
        std::vector<Offered> expected;
    };
    const Row rows[] = {
        {"unavailable", listing({device(kUdid, "iPhone 14", false, 2400000000)}), {{label, 2400000000, kUdid}}},
        {"available", listing({device(kUdid, "iPhone 14", true)}), {}},
        {"availability not a boolean", listing({device(kUdid, "iPhone 14", "NO")}), {}},
        {"availability missing", json{{"devices", {{kGone, {{{"udid", kUdid}, {"name", "x"}}}}}}}.dump(), {}},
        {"the word all", listing({device("all", "x", false)}), {}},
        {"the word unavailable", listing({device("unavailable", "x", false)}), {}},
        {"an option", listing({device("-h", "x", false)}), {}},
        {"a UDID with a path in it", listing({device("6F2C1A4E-0B7D-4C35-9E21-3A8D5B7C9F1/", "x", false)}), {}},
        {"an empty UDID", listing({device("", "x", false)}), {}},
        {"a name with a slash and a line break", listing({device(kUdid, "My/Phone\n", false, 5)}),
         {{std::string("/Simulator Devices/iOS 16.4/My-Phone- (") + kUdid + ")", 5, kUdid}}},
        // A long name is cut between characters: "é" is two bytes, the 200th byte is inside one.
        {"a long name", listing({device(kUdid, std::string(199, 'a') + "\u00e9z", false, 5)}),
         {{std::string("/Simulator Devices/iOS 16.4/") + std::string(199, 'a') + " (" + kUdid + ")", 5, kUdid}}},
        {"no name", listing({device(kUdid, "", false, 5)}),
         {{std::string("/Simulator Devices/iOS 16.4/Unnamed device (") + kUdid + ")", 5, kUdid}}},
        {"a negative size", listing({device(kUdid, "x", false, -5)}),
         {{std::string("/Simulator Devices/iOS 16.4/x (") + kUdid + ")", 0, kUdid}}},
        {"a size beyond 64 bits", listing({device(kUdid, "x", false, 1e30)}),
         {{std::string("/Simulator Devices/iOS 16.4/x (") + kUdid + ")", INT64_MAX, kUdid}}},
        {"a runtime key of another form", listing({device(kUdid, "x", false, 1)}, "Custom Runtime"),
         {{std::string("/Simulator Devices/Custom Runtime/x (") + kUdid + ")", 1, kUdid}}},
        {"devices not an object", R"({"devices": []})", {}},
        {"a runtime's list not an array", R"({"devices": {"r": {}}})", {}},
        {"not JSON", "Unable to locate device set", {}},
        {"empty", "", {}},
    };
    for (const auto& row : rows) EXPECT_EQ(offered(row.json), row.expected) << row.name;
}

// The rule lists through the tool and trusts only a successful run; a clean deletes each chosen
// device by its UDID, while the tool still lists it as unavailable, and books what it listed.
TEST(SimulatorDevicesRule, DeletesThroughTheToolOnlyWhatIsStillUnavailable) {
    const std::string other = "A1B2C3D4-E5F6-4789-8ABC-DEF012345678";
    struct Tool {
        std::mutex lock;
        bool otherAvailableAgain = false;
        std::vector<std::vector<std::string>> calls;
    };
    auto tool = std::make_shared<Tool>();
    test::TempTree tree;
    auto env = tree.environment();
    env.simctl = [tool, other](const std::vector<std::string>& args) {
        std::lock_guard guard(tool->lock);
        tool->calls.push_back(args);
        if (args == std::vector<std::string>{"list", "devices", "-j"})
            return CommandResult{0, listing({device(kUdid, "iPhone 14", false, 700),
                                             device(other, "iPad", !tool->otherAvailableAgain ? json(false) : json(true), 300)})};
        if (args.size() == 2 && args[0] == "delete") return CommandResult{0, {}};
        return CommandResult{1, {}};
    };
    const Cleaner cleaner{env, CleanerSettings{}};
    auto scans = cleaner.scan({Rules::simulatorDevices()}).get();
    ASSERT_EQ(scans.size(), 1u);
    ASSERT_EQ(scans[0].items.size(), 2u);
    EXPECT_EQ(scans[0].bytes(), 1000);

    // The iPad's runtime comes back between the scan and the clean: it is a working device again.
    tool->otherAvailableAgain = true;
    tool->calls.clear();
    const auto report = cleaner.clean(scans);
    EXPECT_EQ(report.freedBytes, 700);
    EXPECT_EQ(report.freedByTool, 700);
    ASSERT_EQ(report.failures.size(), 1u);
    EXPECT_NE(report.failures[0].message.find("no longer lists device " + other + " as unavailable"), std::string::npos)
        << report.failures[0].message;
    std::vector<std::vector<std::string>> deletions;
    for (const auto& call : tool->calls)
        if (call.front() == "delete") deletions.push_back(call);
    EXPECT_EQ(deletions, (std::vector<std::vector<std::string>>{{"delete", kUdid}}));

    // A dry run asks the tool nothing beyond the listing; a failed listing offers nothing.
    CleanerSettings dry;
    dry.dryRun = true;
    tool->calls.clear();
    EXPECT_EQ(Cleaner(env, dry).clean(scans).freedBytes, 1000);
    EXPECT_TRUE(tool->calls.empty());
    env.simctl = [](const std::vector<std::string>&) { return CommandResult{1, listing({device(kUdid, "x", false)})}; };
    EXPECT_TRUE(Rules::simulatorDevices().custom(env, CleanerSettings{}).empty());
}

// Both simulator rules wait while the Simulator runs; the caches folder goes whole.
TEST(SimulatorDevicesRule, TheSimulatorBlocksBothAndTheCachesGoWhole) {
    auto tool = std::make_shared<FakeSimctl>();
    test::TempTree tree{test::file("home/Library/Developer/CoreSimulator/Caches/dyld/24A335/cache", 8192)};
    auto env = tree.environment();
    env.simctl = [tool](const std::vector<std::string>& args) { return tool->run(args); };
    const auto caches = tree / "home/Library/Developer/CoreSimulator/Caches";
    for (const bool simulatorRuns : {false, true}) {
        env.isRunning = [simulatorRuns](const std::string& id) { return simulatorRuns && id == BundleID::simulator; };
        const auto scans = Cleaner{env, CleanerSettings{}}.scan({Rules::coreSimulatorCaches(), Rules::simulatorDevices()}).get();
        ASSERT_EQ(scans.size(), 2u);
        ASSERT_EQ(scans[0].items.size(), 1u);
        EXPECT_EQ(scans[0].items[0].url, caches);
        EXPECT_EQ(scans[1].items.size(), 2u);  // the fake tool's two devices of runtimes that are gone
        for (const auto& scan : scans)
            EXPECT_EQ(scan.blockedReason, simulatorRuns ? std::optional<std::string>("Simulator is open") : std::nullopt)
                << scan.id();
    }
}
