// The demo mode's simulator tool: listing, deletion and everything else it must refuse.
#include <gtest/gtest.h>

#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "ostrel/DemoFixture.h"
#include "ostrel/Rules.h"

namespace ostrel {
namespace {

using Args = std::vector<std::string>;
const Args kList{"runtime", "list", "-j"};

nlohmann::json listing(FakeSimctl& tool) {
    const auto result = tool.run(kList);
    EXPECT_EQ(result.status, 0);
    return nlohmann::json::parse(result.output);
}

TEST(FakeSimctl, ListsTheThreeRuntimesInTheToolsFormat) {
    FakeSimctl tool;
    const auto json = listing(tool);
    ASSERT_TRUE(json.is_object());
    ASSERT_EQ(json.size(), 3u);

    struct Row {
        const char* id;
        const char* platform;
        const char* version;
        std::int64_t bytes;
    };
    for (const Row& row : {Row{"RT-IOS-182", "com.apple.platform.iphonesimulator", "18.2", 8000000000},
                           Row{"RT-IOS-260", "com.apple.platform.iphonesimulator", "26.0", 9000000000},
                           Row{"RT-WATCH-260", "com.apple.platform.watchsimulator", "26.0", 3000000000}}) {
        SCOPED_TRACE(row.id);
        ASSERT_TRUE(json.contains(row.id));
        const auto& rt = json.at(row.id);
        EXPECT_EQ(rt.size(), 6u);
        EXPECT_EQ(rt.at("identifier"), row.id);
        EXPECT_EQ(rt.at("platformIdentifier"), row.platform);
        EXPECT_EQ(rt.at("version"), row.version);
        EXPECT_TRUE(rt.at("sizeBytes").is_number_integer());
        EXPECT_EQ(rt.at("sizeBytes").get<std::int64_t>(), row.bytes);
        EXPECT_EQ(rt.at("deletable"), true);
        EXPECT_EQ(rt.at("state"), "Ready");
    }
    // Anything may follow "runtime list".
    EXPECT_EQ(tool.run({"runtime", "list"}).status, 0);
    EXPECT_TRUE(tool.deleted().empty());
}

TEST(FakeSimctl, ListingReadsBackAsOneOldIOSRuntime) {
    FakeSimctl tool;
    const auto items = Rules::oldRuntimes(tool.run(kList).output);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].runtimeID, "RT-IOS-182");
    EXPECT_EQ(items[0].bytes, 8000000000);
    EXPECT_EQ(items[0].url, "/Simulator Runtimes/iOS 18.2");
}

TEST(FakeSimctl, DeletionRemovesTheRuntimeOnceAndRecordsIt) {
    FakeSimctl tool;
    const auto first = tool.run({"runtime", "delete", "RT-IOS-182"});
    EXPECT_EQ(first.status, 0);
    EXPECT_TRUE(first.output.empty());

    const auto json = listing(tool);
    EXPECT_EQ(json.size(), 2u);
    EXPECT_FALSE(json.contains("RT-IOS-182"));
    EXPECT_EQ(tool.deleted(), Args{"RT-IOS-182"});

    const auto second = tool.run({"runtime", "delete", "RT-IOS-182"});
    EXPECT_EQ(second.status, 1);
    EXPECT_TRUE(second.output.empty());
    EXPECT_EQ(tool.deleted(), Args{"RT-IOS-182"});

    EXPECT_EQ(tool.run({"runtime", "delete", "RT-WATCH-260"}).status, 0);
    EXPECT_EQ(tool.deleted(), (Args{"RT-IOS-182", "RT-WATCH-260"}));
    EXPECT_EQ(listing(tool).size(), 1u);
}

TEST(FakeSimctl, AnyOtherCommandFailsWithoutOutputOrEffect) {
    const std::vector<Args> commands{
        {},
        {"runtime"},
        {"list"},
        {"-j"},
        {"runtime", "delete"},  // takes "delete" as the identifier
        {"runtime", "delete", "rt-ios-182"},
        {"runtime", "delete", "RT-IOS-182 "},
        {"Runtime", "list"},
        {"runtime", "remove", "RT-IOS-182"},
        {"delete", "RT-IOS-182"},
        {"list", "runtime"},
    };
    FakeSimctl tool;
    for (const auto& command : commands) {
        SCOPED_TRACE(nlohmann::json(command).dump());
        const auto result = tool.run(command);
        EXPECT_EQ(result.status, 1);
        EXPECT_TRUE(result.output.empty());
    }
    EXPECT_EQ(listing(tool).size(), 3u);
    EXPECT_TRUE(tool.deleted().empty());
}

// Devices are listed grouped by runtime, two of them unavailable, and deleted once by UDID.
TEST(FakeSimctl, ListsItsDevicesAndDeletesOneByItsUdid) {
    FakeSimctl tool;
    const auto devices = [&] { return Rules::unavailableDevices(tool.run({"list", "devices", "-j"}).output); };
    ASSERT_EQ(devices().size(), 2u);
    const std::string udid = *devices().front().deviceID;
    EXPECT_EQ(tool.run({"delete", udid}).status, 0);
    EXPECT_EQ(tool.run({"delete", udid}).status, 1);
    EXPECT_EQ(tool.run({"delete"}).status, 1);
    EXPECT_EQ(devices().size(), 1u);
    EXPECT_EQ(tool.deleted(), Args{udid});
    const auto listed = nlohmann::json::parse(tool.run({"list", "devices", "-j"}).output);
    std::size_t all = 0;
    for (const auto& [runtime, list] : listed.at("devices").items()) all += list.size();
    EXPECT_EQ(all, 2u);  // the available iPhone 16 stays
}

TEST(FakeSimctl, ConcurrentDeletionsOfOneRuntimeSucceedOnce) {
    FakeSimctl tool;
    std::atomic<int> successes{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&] {
            for (int k = 0; k < 50; ++k) {
                const auto json = nlohmann::json::parse(tool.run(kList).output);
                EXPECT_GE(json.size(), 2u);
                if (tool.run({"runtime", "delete", "RT-IOS-260"}).status == 0) ++successes;
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(successes.load(), 1);
    EXPECT_EQ(tool.deleted(), Args{"RT-IOS-260"});
}

}  // namespace
}  // namespace ostrel
