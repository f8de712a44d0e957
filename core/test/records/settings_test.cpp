/*
 * Exercises the user's settings as a value and as stored JSON: defaults, decoding, writing back,
 * thresholds and equality. The decoding tables pair a document with either a change to the
 * defaults or an expected SettingsDecodeError, and one helper runs them. It compares whole
 * settings, so a key that disturbs an unrelated field fails too. Which rules end up off depends on
 * what the writer of a document knew, so many expected lists add the later rules to the stored
 * ones.
 */
#include <gtest/gtest.h>

#include "ostrel/CleanerSettings.h"
#include "ostrel/Records.h"
#include "ostrel/Rules.h"

using namespace ostrel;

namespace {

// The rules off by default that came after the first stored settings wrote their known rules:
// a document that does not know them keeps them off.
const std::set<std::string> kLaterOffRules{"docker.buildcache", "models.cache", "python.caches"};

// Adds the later rules to a list, as loading does for a document that does not know them: {"x",
// "y"} becomes five ids. The set comes in by value, so the caller's own stays as it was.
std::set<std::string> withLaterOffRules(std::set<std::string> ids) {
    ids.insert(kLaterOffRules.begin(), kLaterOffRules.end());
    return ids;
}

CleanRule ruleWithID(std::string id) {
    CleanRule r;
    r.id = std::move(id);
    return r;
}

// One document and its outcome. With ok false the function is never called, so such a row may
// leave it empty.
struct DecodeRow {
    const char* json;
    bool ok;
    std::function<void(CleanerSettings&)> expect;  // turns the defaults into the expected value
};

template <std::size_t N>
void expectDecodes(const DecodeRow (&rows)[N]) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.json);
        // A refused row must leave the loop before expect runs, because calling an empty
        // std::function throws std::bad_function_call.
        if (!row.ok) {
            EXPECT_THROW(CleanerSettings::fromJson(row.json), SettingsDecodeError);
            continue;
        }
        // Starting from fresh defaults lets each row state only its difference; a field the
        // document does not affect has to keep its default.
        CleanerSettings expected;
        row.expect(expected);
        EXPECT_EQ(CleanerSettings::fromJson(row.json), expected);
    }
}

}  // namespace

TEST(Settings, Defaults) {
    const CleanerSettings s;
    EXPECT_EQ(s.derivedDataDays, 14);
    EXPECT_EQ(s.largeFileMB, 500);
    EXPECT_EQ(s.projectRoots, (std::vector<std::string>{"~/Desktop", "~/Documents"}));
    EXPECT_EQ(s.disabledRules, withLaterOffRules({"montage", "android.images", "simulator.runtimes",
                                                  "android.sdkversions"}));
    EXPECT_EQ(s.ownerCommandSeconds, 120);
    EXPECT_EQ(s.gradleWrapperDays, 30);
    EXPECT_EQ(s.gradleCacheDays, 30);
    EXPECT_EQ(s.packageCacheDays, 30);
    EXPECT_FALSE(s.dryRun);
    EXPECT_TRUE(s.excludedPaths.empty());
    EXPECT_FALSE(s.useTrash);
    EXPECT_FALSE(s.isEnabled(ruleWithID("montage")));
    EXPECT_TRUE(s.isEnabled(ruleWithID("xcode.derived")));
}

TEST(Settings, DecodeTable) {
    const auto keep = [](CleanerSettings&) {};
    // A null list, map or flag keeps the default, while an empty list of roots replaces it.
    // Numbers go by value, not spelling: 1.0 reads as 1 and 1e2 as 100, but 1.5, a quoted "7" and
    // 9223372036854775808, one past the largest signed 64-bit integer, are refused. Unknown keys
    // are skipped and names are case-sensitive, yet 1e400 fails the document even under an unknown
    // key. Without knownRules, a stored packageCacheDays or gradleCacheDays shows that the writer
    // knew android.sdkversions, so its list can switch that rule on.
    const DecodeRow rows[] = {
        {"{}", true, keep},
        {R"({"dryRun": true})", true, [](CleanerSettings& s) { s.dryRun = true; }},
        {R"({"projectRoots": null})", true, keep},
        {R"({"projectRoots": []})", true, [](CleanerSettings& s) { s.projectRoots.clear(); }},
        // Written before the SDK versions rule existed, so the list cannot switch it off: it stays off.
        {R"({"disabledRules": []})", true,
         [](CleanerSettings& s) { s.disabledRules = withLaterOffRules({"android.sdkversions"}); }},
        {R"({"disabledRules": [], "packageCacheDays": 30})", true,
         [](CleanerSettings& s) { s.disabledRules = kLaterOffRules; }},
        {R"({"disabledRules": ["x", "x", "y"], "gradleCacheDays": 9})", true,
         [](CleanerSettings& s) { s.disabledRules = withLaterOffRules({"x", "y"}); s.gradleCacheDays = 9; }},
        {R"({"gradleWrapperDays": "30"})", false, keep},
        {R"({"logDays": 1.0, "montageDays": 1e2, "derivedDataDays": -3})", true,
         [](CleanerSettings& s) { s.logDays = 1; s.montageDays = 100; s.derivedDataDays = -3; }},
        {R"({"largeFileMB": 9223372036854775807})", true,
         [](CleanerSettings& s) { s.largeFileMB = INT64_MAX; }},
        {R"({"largeFileMB": -9223372036854775808})", true,
         [](CleanerSettings& s) { s.largeFileMB = INT64_MIN; }},
        {R"({"futureKey": {"a": 1}, "LOGDAYS": "x"})", true, keep},
        {R"({"logDays": "7"})", false, keep},
        {R"({"logDays": true})", false, keep},
        {R"({"logDays": 1.5})", false, keep},
        {R"({"logDays": 9223372036854775808})", false, keep},
        {R"({"logDays": 18446744073709551615})", false, keep},
        {R"({"logDays": 1e19})", false, keep},
        {R"({"logDays": -1e19})", false, keep},
        {R"({"logDays": 1e400})", false, keep},
        {R"({"logDays": -1e400})", false, keep},
        {R"({"futureKey": 1e400})", false, keep},
        {R"({"projectRoots": [1e400]})", false, keep},
        {R"({"projectRoots": {"a": 1}})", false, keep},
        {R"({"projectRoots": ["a", null]})", false, keep},
        {R"({"disabledRules": ["a", 1]})", false, keep},
        {R"({"dryRun": 1})", false, keep},
        {R"({"excludedPaths": ["~/Keep", "/data/x", "~/Keep"], "useTrash": true})", true,
         [](CleanerSettings& s) { s.excludedPaths = {"~/Keep", "/data/x", "~/Keep"}; s.useTrash = true; }},
        {R"({"excludedPaths": null, "useTrash": null})", true, keep},
        {R"({"excludedPaths": "~/Keep"})", false, keep},
        {R"({"excludedPaths": ["~/Keep", 3]})", false, keep},
        {R"({"useTrash": "yes"})", false, keep},
        {R"({"lowSpacePercent": 0, "showInTray": true})", true,
         [](CleanerSettings& s) { s.lowSpacePercent = 0; s.showInTray = true; }},
        {R"({"lowSpacePercent": 51})", false, keep},
        {R"({"lowSpacePercent": -1})", false, keep},
        {R"({"showInTray": 1})", false, keep},
        // Budgets: sizes by rule id, none negative or fractional; an id no rule has is kept unused.
        {R"({"budgets": {"xcode.derived": 20000000000, "later.rule": 0}})", true,
         [](CleanerSettings& s) { s.budgets = {{"xcode.derived", 20000000000}, {"later.rule", 0}}; }},
        {R"({"budgets": null})", true, keep},
        {R"({"budgets": {}})", true, keep},
        {R"({"budgets": {"xcode.derived": -1}})", false, keep},
        {R"({"budgets": {"xcode.derived": "20GB"}})", false, keep},
        {R"({"budgets": {"xcode.derived": 1.5}})", false, keep},
        {R"({"budgets": {"xcode.derived": null}})", false, keep},
        {R"({"budgets": {"": 1}})", false, keep},
        {R"({"budgets": [["xcode.derived", 1]]})", false, keep},
        // A rule's own threshold: a whole number of days within the bounds, under a rule id.
        {R"({"ruleDays": {"node.modules": 60, "rust.target": 1e1}})", true,
         [](CleanerSettings& s) { s.ruleDays = {{"node.modules", 60}, {"rust.target", 10}}; }},
        {R"({"ruleDays": null})", true, keep},
        {R"({"ruleDays": {}})", true, keep},
        {R"({"ruleDays": {"node.modules": 0}})", false, keep},
        {R"({"ruleDays": {"node.modules": -5}})", false, keep},
        {R"({"ruleDays": {"node.modules": 36501}})", false, keep},
        {R"({"ruleDays": {"node.modules": "60"}})", false, keep},
        {R"({"ruleDays": {"node.modules": 1.5}})", false, keep},
        {R"({"ruleDays": {"Node Modules": 3}})", false, keep},
        {R"({"ruleDays": {"": 3}})", false, keep},
        {R"({"ruleDays": [3]})", false, keep},
        // A rule off by default that the writer did not know stays off; one it knew follows its list.
        {R"({"disabledRules": [], "knownRules": ["montage", "android.images", "simulator.runtimes"]})", true,
         [](CleanerSettings& s) { s.disabledRules = withLaterOffRules({"android.sdkversions"}); }},
        {R"({"disabledRules": [], "knownRules": ["montage", "android.images", "simulator.runtimes",
             "android.sdkversions"]})", true, [](CleanerSettings& s) { s.disabledRules = kLaterOffRules; }},
        {R"({"disabledRules": [], "knownRules": ["docker.buildcache", "models.cache"], "ownerCommandSeconds": 30})",
         true, [](CleanerSettings& s) {
             // The writer knew docker.buildcache and models.cache, so its empty list turns those
             // two on; the other five rules that are off by default were unknown to it and stay
             // off.
             s.disabledRules = {"montage", "android.images", "simulator.runtimes", "android.sdkversions",
                                "python.caches"};
             s.ownerCommandSeconds = 30;
         }},
        {R"({"disabledRules": [], "knownRules": "montage"})", false, keep},
        {"[]", false, keep},
        {"42", false, keep},
        {"not json", false, keep},
        {"", false, keep},
    };
    expectDecodes(rows);
}

TEST(Settings, RoundTripWritesEveryKeyCompactly) {
    CleanerSettings s;
    s.logDays = -5;
    s.largeFileMB = INT64_MIN;
    s.projectRoots = {"/b", "~/a", "/b"};
    // An empty list survives the trip only because knownRules is written beside it; without that
    // key, loading would add the later off rules again.
    s.disabledRules = {};
    s.dryRun = true;
    s.excludedPaths = {"~/Projects/keep", "/data/line\nbreak"};
    s.useTrash = true;
    s.budgets = {{"xcode.derived", 20'000'000'000}, {"gradle.caches", 0}};
    s.ruleDays = {{"node.modules", 45}};
    const std::string json = s.toJson();
    // One excluded path holds a real line break, so this also shows that it is written as an
    // escape. No value set here contains a colon followed by a space, so the next check sees only
    // the layout.
    EXPECT_EQ(json.find('\n'), std::string::npos);
    EXPECT_EQ(json.find(": "), std::string::npos);
    for (const char* key : {"derivedDataDays", "deviceSupportDays", "coreDeviceDays", "unityProjectDays",
                            "montageDays", "largeFileMB", "logDays", "projectRoots", "disabledRules", "dryRun",
                            "excludedPaths", "useTrash", "gradleWrapperDays", "gradleCacheDays", "packageCacheDays",
                            "ruleDays", "knownRules", "budgets", "ownerCommandSeconds", "lowSpacePercent",
                            "showInTray"})
        EXPECT_NE(json.find(std::string("\"") + key + "\""), std::string::npos) << key;
    EXPECT_EQ(CleanerSettings::fromJson(json), s);
}

TEST(Settings, BudgetsAreBoundedOnLoad) {
    std::string many = R"({"budgets": {)";
    // The loop runs up to and including the limit, so the object holds one entry more than
    // allowed. The ids differ (r0, r1 and so on), so no repeated key shrinks the count.
    for (std::size_t i = 0; i <= CleanerSettings::kMaxBudgets; ++i) many += (i ? "," : "") + ("\"r" + std::to_string(i) + "\": 1");
    EXPECT_THROW(CleanerSettings::fromJson(many + "}}"), SettingsDecodeError);
    EXPECT_THROW(CleanerSettings::fromJson(R"({"budgets": {")" + std::string(101, 'x') + R"(": 1}})"), SettingsDecodeError);
}

// Every threshold of the catalogue reads where its rule's setting is stored, with the row's default;
// a threshold without a field of its own lives in ruleDays under the rule's id.
TEST(Settings, ThresholdsReadTheirFieldOrTheRulesOwnEntry) {
    const CleanerSettings defaults;
    // Gathered from the catalogue and compared with the default list after the loop, so the two
    // must agree on every rule.
    std::set<std::string> offByDefault;
    for (const auto& rule : Rules::all()) {
        if (!rule.onByDefault) offByDefault.insert(rule.id);
        // Comes after the line above, so that a rule without a threshold still counts among those
        // off by default.
        if (!rule.threshold) continue;
        EXPECT_EQ(defaults.days(*rule.threshold), rule.threshold->defaultDays) << rule.id;
        EXPECT_TRUE(defaults.ruleDays.empty());
    }
    EXPECT_EQ(defaults.disabledRules, offByDefault);

    CleanerSettings s;
    // This threshold has a field of its own, so the value must land there and leave ruleDays
    // empty.
    s.setDays(*Rules::xcodeDerivedData().threshold, 21);
    EXPECT_EQ(s.derivedDataDays, 21);
    EXPECT_TRUE(s.ruleDays.empty());
    // Two rules that share a setting share its value.
    s.setDays(*Rules::unityPlayerCaches().threshold, 9);
    EXPECT_EQ(s.days(*Rules::unityProjectBee().threshold), 9);

    // Built by hand with a key that has no field: days falls back to the default, 30, until
    // setDays stores an entry, 45, which then wins.
    const RuleThreshold own{"node.modules", 30, "Node projects unused for"};
    EXPECT_EQ(s.days(own), 30);
    s.setDays(own, 45);
    EXPECT_EQ(s.ruleDays.at("node.modules"), 45);
    const auto back = CleanerSettings::fromJson(s.toJson());
    EXPECT_EQ(back.days(own), 45);
    EXPECT_EQ(back.derivedDataDays, 21);
}

TEST(Settings, EqualityComparesRootsInOrderAndRulesAsASet) {
    CleanerSettings a, b;
    a.disabledRules = {"x", "y"};
    b.disabledRules = {"y", "x"};
    EXPECT_EQ(a, b);
    b.projectRoots = {"~/Documents", "~/Desktop"};
    EXPECT_NE(a, b);
}

TEST(Settings, EmptyDisabledRulesEnablesEveryRule) {
    // The stored list decides for the rules its writer is taken to know: montage, android.images
    // and simulator.runtimes are off by default but not listed, so they come out on. An id no rule
    // has is no error.
    const auto s = CleanerSettings::fromJson(R"({"disabledRules": ["no.such.rule"]})");
    for (const char* id : {"montage", "android.images", "simulator.runtimes", "logs"})
        EXPECT_TRUE(s.isEnabled(ruleWithID(id))) << id;
}

// File names are bytes: a stored path that is not UTF-8 comes back byte for byte, in every list.
TEST(Settings, NamesThatAreNotUtf8RoundTripByteForByte) {
    CleanerSettings s;
    // Each of the first four paths tests one case: a lone byte E9, a percent sign in a valid name,
    // a percent sign beside an invalid byte, and a complete two-byte character followed later by a
    // cut-off one.
    s.excludedPaths = {"~/.cache/JetBrains/caf\xe9", "/data/100%", "/data/50%\xff", "/data/\xc3\xa9t\xc3", "~/plain"};
    s.projectRoots = {"~/Proj\x80", "~/Projects"};
    s.disabledRules = {"rule\xfe"};
    const std::string json = s.toJson();
    EXPECT_EQ(CleanerSettings::fromJson(json), s) << json;
    // These three bytes are U+FFFD in UTF-8, the character commonly put in place of invalid input;
    // finding it would mean that part of a name was lost.
    EXPECT_EQ(json.find("\xef\xbf\xbd"), std::string::npos) << "no byte is replaced: " << json;
    // Valid names are stored as plain strings, so files written before read the same.
    EXPECT_NE(json.find(R"("~/plain")"), std::string::npos) << json;
    // A percent sign alone does not cause escaping: the name is valid text, and a plain string is
    // read without decoding percent signs.
    EXPECT_NE(json.find(R"("/data/100%")"), std::string::npos) << json;
    EXPECT_NE(json.find(R"({"escaped":"~/.cache/JetBrains/caf%E9"})"), std::string::npos) << json;

    // In the escaped form %25 is the percent sign itself, so "/a%E9%25b" gives "/a", the byte E9,
    // then "%b". Hex digits may be of either case. A cut-off or non-hex pair, a value that is not
    // a string, an extra key or a missing "escaped" is refused.
    const DecodeRow rows[] = {
        {R"({"excludedPaths": [{"escaped": "/a%E9%25b"}]})", true,
         [](CleanerSettings& x) { x.excludedPaths = {"/a\xe9%b"}; }},
        {R"({"excludedPaths": [{"escaped": "/a%e9"}]})", true, [](CleanerSettings& x) { x.excludedPaths = {"/a\xe9"}; }},
        {R"({"excludedPaths": [{"escaped": "/a%E"}]})", false, {}},
        {R"({"excludedPaths": [{"escaped": "/a%G0"}]})", false, {}},
        {R"({"excludedPaths": [{"escaped": 3}]})", false, {}},
        {R"({"excludedPaths": [{"escaped": "/a", "more": 1}]})", false, {}},
        {R"({"excludedPaths": [{"other": "/a"}]})", false, {}},
    };
    expectDecodes(rows);
}
