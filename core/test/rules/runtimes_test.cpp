/*
 * Checks how a JSON listing of simulator runtimes becomes a list of old ones to remove, and how
 * the rule obtains that listing. Most cases feed text straight to Rules::oldRuntimes and reduce
 * the items to label, size and identifier with offered(), which also puts them in a fixed order.
 * The expected results follow one pattern: per platform the newest deletable runtime is kept and
 * the older ones are offered. The last test replaces the simulator tool with a function that
 * records its arguments.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>

#include "ostrel/Rules.h"

using namespace ostrel;

namespace {

// The parts of a CleanItem that these tests compare. Equality serves EXPECT_EQ, and the stream
// operator lets GoogleTest print readable values when a comparison fails.
struct Offered {
    std::string label;
    std::int64_t bytes;
    std::string id;
    bool operator==(const Offered&) const = default;
    friend std::ostream& operator<<(std::ostream& os, const Offered& o) {
        return os << "{" << o.label << ", " << o.bytes << ", " << o.id << "}";
    }
};

// Sorts by label so that the expectations do not depend on the order in which items are returned.
// Only the label is compared, and std::sort promises nothing about equal elements, so a case that
// expects two items with the same label would have no fixed order.
std::vector<Offered> offered(const std::vector<CleanItem>& items) {
    std::vector<Offered> out;
    for (const auto& item : items) {
        // Checked for every item in passing: a runtime is offered without a modification time.
        EXPECT_EQ(item.modified, std::nullopt);
        // A missing identifier turns into a visible text, so it fails the comparison instead of
        // throwing.
        out.push_back({item.url.native(), item.bytes, item.runtimeID.value_or("<none>")});
    }
    std::sort(out.begin(), out.end(), [](const Offered& a, const Offered& b) { return a.label < b.label; });
    return out;
}

// One runtime as the simulator tool lists it today.
std::string runtime(const std::string& uuid, const std::string& platform, const std::string& version,
                    const std::string& sizeBytes, bool deletable = true) {
    // Anything but the iOS identifier is written with watchOS paths, so a third platform needs a
    // branch here first.
    const std::string os = platform == "com.apple.platform.iphonesimulator" ? "iOS" : "watchOS";
    // The size and the deletable flag go in without quotes, as a JSON number and a JSON boolean.
    // Nothing is escaped, so arguments must not contain quotes or backslashes.
    return "\"" + uuid + "\": {\n"
           "  \"build\": \"21F79\",\n"
           "  \"deletable\": " + (deletable ? "true" : "false") + ",\n"
           "  \"identifier\": \"" + uuid + "\",\n"
           "  \"kind\": \"Disk Image\",\n"
           "  \"lastUsedAt\": \"2025-01-14T09:21:44Z\",\n"
           "  \"mountPath\": \"/Library/Developer/CoreSimulator/Volumes/" + os + "_21F79\",\n"
           "  \"path\": \"/Library/Developer/CoreSimulator/Images/" + uuid + ".dmg\",\n"
           "  \"platformIdentifier\": \"" + platform + "\",\n"
           "  \"runtimeBundlePath\": \"/Library/Developer/CoreSimulator/Volumes/" + os + "_21F79/Library/Developer/"
           "CoreSimulator/Profiles/Runtimes/" + os + " " + version + ".simruntime\",\n"
           "  \"runtimeIdentifier\": \"com.apple.CoreSimulator.SimRuntime." + os + "-" + version + "\",\n"
           "  \"signatureState\": \"Verified\",\n"
           "  \"sizeBytes\": " + sizeBytes + ",\n"
           "  \"state\": \"Ready\",\n"
           "  \"version\": \"" + version + "\"\n"
           "}";
}

// runtime() compares against the same text, so the two must change together; otherwise iOS entries
// would be written with watchOS paths.
const std::string kIOS = "com.apple.platform.iphonesimulator";
const std::string kWatch = "com.apple.platform.watchsimulator";

}  // namespace

// Versions compare part by part as numbers: 17.10 is newer than 17.9, though as text it would sort
// before it. The undeletable 19.0 is neither offered nor counted as the newest, so 17.10 is the
// iOS runtime that stays and 17.9 and 16.4 are offered. For watchOS 11.2 stays and 10.5 is
// offered.
TEST(OldRuntimes, ListingAsTheToolPrintsItKeepsTheNewestDeletablePerPlatform) {
    const std::string listing = "{\n" +
        runtime("0A3B5C1D-1111-4E5F-8A9B-000000000001", kIOS, "17.9", "7161432517") + ",\n" +
        runtime("0A3B5C1D-1111-4E5F-8A9B-000000000002", kIOS, "19.0", "9000000000", false) + ",\n" +
        runtime("0A3B5C1D-1111-4E5F-8A9B-000000000003", kIOS, "17.10", "7300000000") + ",\n" +
        runtime("0A3B5C1D-1111-4E5F-8A9B-000000000004", kIOS, "16.4", "6500000000") + ",\n" +
        runtime("0A3B5C1D-1111-4E5F-8A9B-000000000005", kWatch, "10.5", "4100000000") + ",\n" +
        runtime("0A3B5C1D-1111-4E5F-8A9B-000000000006", kWatch, "11.2", "4200000000") + "\n}\n";
    EXPECT_EQ(offered(Rules::oldRuntimes(listing)),
              (std::vector<Offered>{
                  {"/Simulator Runtimes/iOS 16.4", 6500000000, "0A3B5C1D-1111-4E5F-8A9B-000000000004"},
                  {"/Simulator Runtimes/iOS 17.9", 7161432517, "0A3B5C1D-1111-4E5F-8A9B-000000000001"},
                  {"/Simulator Runtimes/watchOS 10.5", 4100000000, "0A3B5C1D-1111-4E5F-8A9B-000000000005"},
              }));
}

TEST(OldRuntimes, ShapesFieldsAndNumbers) {
    // The ends of the 64-bit range, to which sizes outside it are clamped.
    const auto max = std::numeric_limits<std::int64_t>::max();
    const auto min = std::numeric_limits<std::int64_t>::min();
    // Writes one member of the listing from a raw body, so a case can leave out a field or give it
    // the wrong type.
    auto rt = [](const std::string& key, const std::string& body) { return "\"" + key + "\": {" + body + "}"; };
    // Builds a complete iOS entry. The size is pasted in as text, which lets a case use number
    // forms such as 1.9 or 1e30 that an integer parameter could not carry.
    auto ios = [&](const std::string& key, const std::string& version, const std::string& size) {
        return rt(key, R"("identifier": ")" + key + R"(", "platformIdentifier": "com.apple.platform.iphonesimulator",)"
                           R"( "version": ")" + version + R"(", "sizeBytes": )" + size);
    };
    struct Row {
        const char* name;
        std::string json;
        std::vector<Offered> expected;
    };
    // Damage to the listing costs the whole result: one text member, or one invalid byte, leaves
    // nothing offered although A is older than B. A fault in a single entry costs only that entry:
    // version 99 as a number is skipped, so 17.0 stays the newest and 16.0 is offered. The system
    // name comes from the last non-empty part between dots, so "appletvsimulator" alone gives
    // tvOS. In the deletable case 18.0 with "no" is the one kept. In the sizes case NEW at 99.0 is
    // kept, so all nine others appear; -2.9 becomes -2.
    const std::vector<Row> rows{
        {"empty object", "{}", {}},
        {"not JSON", "simctl: error", {}},
        {"empty output", "", {}},
        {"top-level array", "[" + ios("A", "1.0", "1") + "]", {}},
        {"one member not an object spoils the listing", "{" + ios("A", "17.0", "5") + "," + ios("B", "18.0", "5") +
                                                            R"(, "C": "text"})", {}},
        {"invalid UTF-8", "{" + ios("A", "17.0", "5") + "," + ios("B", "18.0\xFF", "5") + "}", {}},
        {"three iOS, one watchOS",
         "{" + ios("A", "17.5", "5") + "," + ios("B", "18.2", "6") + "," + ios("C", "17.0", "7") + "," +
             rt("W", R"("platformIdentifier": "com.apple.platform.watchsimulator", "version": "10.5", "sizeBytes": 9)") +
             "}",
         {{"/Simulator Runtimes/iOS 17.0", 7, "C"}, {"/Simulator Runtimes/iOS 17.5", 5, "A"}}},
        {"equal versions: the first met stays", "{" + ios("A", "17.0", "5") + "," + ios("B", "17.0", "6") + "}",
         {{"/Simulator Runtimes/iOS 17.0", 6, "B"}}},
        {"missing identifier: the member name",
         "{" + ios("A", "18.0", "1") + "," +
             rt("ABC-123", R"("platformIdentifier": "com.apple.platform.iphonesimulator", "version": "17.0", "sizeBytes": 2)") +
             "}",
         {{"/Simulator Runtimes/iOS 17.0", 2, "ABC-123"}}},
        {"no platform or a numeric version: ignored, never the newest",
         "{" + ios("A", "17.0", "1") + "," +
             rt("B", R"("platformIdentifier": "com.apple.platform.iphonesimulator", "version": 99, "sizeBytes": 2)") +
             "," + rt("C", R"("version": "99.0", "sizeBytes": 3)") + "," + ios("D", "16.0", "4") + "}",
         {{"/Simulator Runtimes/iOS 16.0", 4, "D"}}},
        {"missing size gives 0", "{" + ios("A", "18.0", "1") + "," +
                                     rt("B", R"("platformIdentifier": "com.apple.platform.iphonesimulator", "version": "17.0")") +
                                     "}",
         {{"/Simulator Runtimes/iOS 17.0", 0, "B"}}},
        {"unknown platform keeps its whole identifier",
         R"({"X": {"platformIdentifier": "com.example.platform.fancysim", "version": "1.0", "sizeBytes": 3},)"
         R"( "Y": {"platformIdentifier": "com.example.platform.fancysim", "version": "2.0", "sizeBytes": 3}})",
         {{"/Simulator Runtimes/com.example.platform.fancysim 1.0", 3, "X"}}},
        {"trailing dots are empty parts",
         R"({"X": {"platformIdentifier": "com.apple.platform.xrsimulator..", "version": "1.0", "sizeBytes": 3},)"
         R"( "Y": {"platformIdentifier": "com.apple.platform.xrsimulator..", "version": "2.0", "sizeBytes": 3}})",
         {{"/Simulator Runtimes/visionOS 1.0", 3, "X"}}},
        {"tvOS name",
         R"({"X": {"platformIdentifier": "appletvsimulator", "version": "1.0", "sizeBytes": 3},)"
         R"( "Y": {"platformIdentifier": "appletvsimulator", "version": "2.0", "sizeBytes": 3}})",
         {{"/Simulator Runtimes/tvOS 1.0", 3, "X"}}},
        {"deletable other than false counts as deletable",
         R"({"N": {"platformIdentifier": "p.iphonesimulator", "version": "19.0", "sizeBytes": 1, "deletable": false},)"
         R"( "S": {"platformIdentifier": "p.iphonesimulator", "version": "18.0", "sizeBytes": 1, "deletable": "no"},)"
         R"( "Z": {"platformIdentifier": "p.iphonesimulator", "version": "17.0", "sizeBytes": 2, "deletable": null}})",
         {{"/Simulator Runtimes/iOS 17.0", 2, "Z"}}},
        {"sizes: fraction dropped, beyond 64 bits clamped",
         "{" + ios("NEW", "99.0", "1") + "," + ios("a", "1.0", "1.9") + "," + ios("b", "2.0", "-2.9") + "," +
             ios("c", "3.0", "18446744073709551615") + "," + ios("d", "4.0", "1e30") + "," + ios("e", "5.0", "-1e30") +
             "," + ios("f", "6.0", "9223372036854775807") + "," + ios("g", "7.0", "-9223372036854775808") + "," +
             ios("h", "8.0", "9.3e18") + "," + ios("i", "9.0", "123456789012") + "}",
         {{"/Simulator Runtimes/iOS 1.0", 1, "a"},
          {"/Simulator Runtimes/iOS 2.0", -2, "b"},
          {"/Simulator Runtimes/iOS 3.0", max, "c"},
          {"/Simulator Runtimes/iOS 4.0", max, "d"},
          {"/Simulator Runtimes/iOS 5.0", min, "e"},
          {"/Simulator Runtimes/iOS 6.0", max, "f"},
          {"/Simulator Runtimes/iOS 7.0", min, "g"},
          {"/Simulator Runtimes/iOS 8.0", max, "h"},
          {"/Simulator Runtimes/iOS 9.0", 123456789012, "i"}}},
    };
    // The row's name goes into the message, since the loop reports the same source line for every
    // case.
    for (const auto& row : rows) EXPECT_EQ(offered(Rules::oldRuntimes(row.json)), row.expected) << row.name;
}

// The recorded calls must equal one call with exactly these three arguments, so a second call or
// an extra option fails the test too.
TEST(SimulatorRuntimesRule, AsksTheToolAndTrustsOnlyASuccessfulRun) {
    // Two runtimes of one platform, so a run that counts offers exactly one item, the older 17.0.
    const std::string listing = "{" + runtime("A", kIOS, "17.0", "100") + "," + runtime("B", kIOS, "18.0", "200") + "}";
    struct Row {
        std::int32_t status;
        std::size_t items;
    };
    // The listing is equally good in all three runs; only the status differs. That the statuses 1
    // and -1 give no items therefore shows that the output of a failed run is not used.
    for (const Row row : {Row{0, 1}, Row{1, 0}, Row{-1, 0}}) {
        CleanerEnvironment env;
        std::vector<std::vector<std::string>> calls;
        // Captures by reference, so the function must not outlive this pass of the loop; calls
        // starts empty in each pass.
        env.simctl = [&](const std::vector<std::string>& args) {
            calls.push_back(args);
            return CommandResult{row.status, listing};
        };
        const auto items = Rules::simulatorRuntimes().custom(env, CleanerSettings{});
        EXPECT_EQ(items.size(), row.items) << "status " << row.status;
        EXPECT_EQ(calls, (std::vector<std::vector<std::string>>{{"runtime", "list", "-j"}}));
    }
    // The environment is left without a simctl function, and the rule must then answer with an
    // empty list.
    CleanerEnvironment noTool;
    EXPECT_TRUE(Rules::simulatorRuntimes().custom(noTool, CleanerSettings{}).empty());
}
