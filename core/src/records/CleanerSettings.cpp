#include "ostrel/CleanerSettings.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>

#include "ostrel/BoundedJson.h"
#include "ostrel/Records.h"
#include "ostrel/Rules.h"
#include "ostrel/StoredString.h"

namespace ostrel {
namespace {

using nlohmann::json;

[[noreturn]] void fail(const std::string& key, const std::string& why) {
    throw SettingsDecodeError("settings: \"" + key + "\" " + why);
}

// A whole number within the signed 64-bit range: an integer, or a float with no fraction
// (1.0, 1e2). Booleans, strings and fractions are refused; nlohmann would wrap or coerce them.
std::int64_t readInteger(const json& value, const std::string& key) {
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) fail(key, "is out of range");
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // 2^63 is the first double above the range; -2^63 itself is representable and valid.
        if (!std::isfinite(d) || std::trunc(d) != d) fail(key, "is not a whole number");
        if (d >= 9223372036854775808.0 || d < -9223372036854775808.0) fail(key, "is out of range");
        return static_cast<std::int64_t>(d);
    }
    fail(key, "is not an integer");
}

json storedStrings(const std::vector<std::string>& texts) {
    json out = json::array();
    for (const auto& text : texts) out.push_back(storedString<json>(text));
    return out;
}

std::vector<std::string> readStrings(const json& value, const std::string& key) {
    if (!value.is_array()) fail(key, "is not an array");
    std::vector<std::string> out;
    out.reserve(value.size());
    for (const json& element : value) {
        auto text = readStoredString(element);
        if (!text) {
            const bool escaped = element.is_object() && element.size() == 1 && element.contains(kEscapedKey) &&
                                 element[kEscapedKey].is_string();
            fail(key, escaped ? "holds an escaped string with a \"%\" not followed by two hexadecimal digits"
                              : "holds a value that is not a string");
        }
        out.push_back(std::move(*text));
    }
    return out;
}


// Rules that are off by default and newer than the first stored settings, each with the keys
// that every version knowing the rule writes.
const std::pair<const char*, std::array<const char*, 3>> kOffByDefaultSince[] = {
    {"android.sdkversions", {"gradleWrapperDays", "gradleCacheDays", "packageCacheDays"}},
};

// The rules that every version writing no "knownRules" knew (the ones above only with their keys).
constexpr const char* kRulesBeforeKnownRules[] = {
    "unity.packages",     "unity.editor",   "unity.bee",           "xcode.derived",  "xcode.devicesupport",
    "xcode.coredevice",   "xcode.previews", "jetbrains.cache",     "unityhub.cache", "logs",
    "simulator.runtimes", "android.images", "montage",             "gradle.wrapper", "gradle.caches",
    "android.sdkversions", "apple.packagecaches", "unity.playercaches"};

// The thresholds that have a field of their own, by their key.
const std::pair<const char*, std::int64_t CleanerSettings::*> kIntegers[] = {
    {"derivedDataDays", &CleanerSettings::derivedDataDays},
    {"deviceSupportDays", &CleanerSettings::deviceSupportDays},
    {"coreDeviceDays", &CleanerSettings::coreDeviceDays},
    {"unityProjectDays", &CleanerSettings::unityProjectDays},
    {"montageDays", &CleanerSettings::montageDays},
    {"largeFileMB", &CleanerSettings::largeFileMB},
    {"logDays", &CleanerSettings::logDays},
    {"gradleWrapperDays", &CleanerSettings::gradleWrapperDays},
    {"gradleCacheDays", &CleanerSettings::gradleCacheDays},
    {"packageCacheDays", &CleanerSettings::packageCacheDays},
    {"ownerCommandSeconds", &CleanerSettings::ownerCommandSeconds},
};

std::int64_t CleanerSettings::* fieldOf(std::string_view key) {
    for (const auto& [name, field] : kIntegers)
        if (key == name) return field;
    return nullptr;
}

// A rule id as the catalogue writes them: dotted lower case, digits and "-" allowed.
bool isRuleID(std::string_view id) {
    if (id.empty() || id.size() > 64) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    });
}

std::map<std::string, std::int64_t> readBudgets(const json& value) {
    if (!value.is_object()) fail("budgets", "is not an object");
    if (value.size() > CleanerSettings::kMaxBudgets)
        fail("budgets", "holds more than " + std::to_string(CleanerSettings::kMaxBudgets) + " entries");
    std::map<std::string, std::int64_t> out;
    for (const auto& [id, bytes] : value.items()) {
        if (!isRuleID(id)) fail("budgets", "holds a key that is no rule id");
        const std::int64_t size = readInteger(bytes, "budgets");
        if (size < 0) fail("budgets", "holds a negative size for \"" + id + "\"");
        out.emplace(id, size);
    }
    return out;
}

}  // namespace

std::set<std::string> CleanerSettings::offByDefault() {
    static const std::set<std::string> ids = [] {
        std::set<std::string> out;
        for (const auto& rule : Rules::all())
            if (!rule.onByDefault) out.insert(rule.id);
        return out;
    }();
    return ids;
}

std::int64_t CleanerSettings::days(const RuleThreshold& threshold) const {
    if (const auto field = fieldOf(threshold.setting)) return this->*field;
    const auto it = ruleDays.find(threshold.setting);
    return it != ruleDays.end() ? it->second : threshold.defaultDays;
}

void CleanerSettings::setDays(const RuleThreshold& threshold, std::int64_t value) {
    if (const auto field = fieldOf(threshold.setting))
        this->*field = value;
    else
        ruleDays[threshold.setting] = value;
}

bool CleanerSettings::isEnabled(const CleanRule& rule) const { return !disabledRules.contains(rule.id); }

bool CleanerSettings::findsTheSameAs(const CleanerSettings& other) const {
    // Everything but what only a clean judges is compared, so that a field added later counts as
    // one that changes what is found until said otherwise here.
    const auto finding = [](CleanerSettings settings) {
        settings.disabledRules.clear();
        settings.excludedPaths.clear();
        settings.dryRun = false;
        settings.useTrash = false;
        return settings;
    };
    return finding(*this) == finding(other);
}

std::optional<std::int64_t> CleanerSettings::budgetFor(std::string_view ruleID) const {
    const auto it = budgets.find(std::string(ruleID));
    if (it == budgets.end()) return std::nullopt;
    return it->second;
}

std::string CleanerSettings::toJson() const {
    json j = json::object();
    for (const auto& [key, field] : kIntegers) j[key] = this->*field;
    j["ruleDays"] = json::object();
    for (const auto& [id, days] : ruleDays) j["ruleDays"][id] = days;
    j["knownRules"] = json::array();
    for (const auto& rule : Rules::all()) j["knownRules"].push_back(rule.id);
    j["projectRoots"] = storedStrings(projectRoots);
    j["disabledRules"] = storedStrings(std::vector<std::string>(disabledRules.begin(), disabledRules.end()));
    j["dryRun"] = dryRun;
    j["excludedPaths"] = storedStrings(excludedPaths);
    j["useTrash"] = useTrash;
    j["lowSpacePercent"] = lowSpacePercent;
    j["showInTray"] = showInTray;
    json budgetsJson = json::object();
    for (const auto& [id, bytes] : budgets) budgetsJson[id] = bytes;
    j["budgets"] = std::move(budgetsJson);
    // Every string is UTF-8 by now (see storedString), so nothing is replaced.
    return j.dump();
}

CleanerSettings CleanerSettings::fromJson(std::string_view text) {
    // Settings hold a few numbers and lists of paths: a few megabytes is far more than any user's.
    if (const auto problem = jsonOutOfBounds(text, {4u << 20, 32})) throw SettingsDecodeError("settings: " + *problem);
    json j;
    try {
        j = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        throw SettingsDecodeError(std::string("settings: not valid JSON: ") + e.what());
    } catch (const json::out_of_range& e) {
        // A number beyond the range of a double (1e400) fails while parsing, whatever its key.
        throw SettingsDecodeError(std::string("settings: a number is out of range: ") + e.what());
    }
    if (!j.is_object()) throw SettingsDecodeError("settings: the top level is not an object");

    CleanerSettings s;
    const auto present = [&](const char* key) -> const json* {
        auto it = j.find(key);
        return (it == j.end() || it->is_null()) ? nullptr : &*it;
    };
    for (const auto& [key, field] : kIntegers)
        if (const json* v = present(key)) s.*field = readInteger(*v, key);
    if (const json* v = present("ruleDays")) {
        if (!v->is_object()) fail("ruleDays", "is not an object");
        // One entry per rule at most; far more than any catalogue has is not a settings document.
        if (v->size() > 1024) fail("ruleDays", "has too many entries");
        for (const auto& [id, value] : v->items()) {
            if (!isRuleID(id)) fail("ruleDays", "holds a key that is no rule id");
            const std::string key = "ruleDays: " + id;
            const std::int64_t days = readInteger(value, key);
            if (days < kMinRuleDays || days > kMaxRuleDays)
                fail(key, "is not within " + std::to_string(kMinRuleDays) + " to " + std::to_string(kMaxRuleDays));
            s.ruleDays[id] = days;
        }
    }
    if (const json* v = present("projectRoots")) s.projectRoots = readStrings(*v, "projectRoots");
    if (const json* v = present("disabledRules")) {
        const auto ids = readStrings(*v, "disabledRules");
        s.disabledRules = std::set<std::string>(ids.begin(), ids.end());
        // A rule that is off by default and that the writer did not know stays off: the writer's
        // list could not name it.
        std::set<std::string, std::less<>> known;
        if (const json* k = present("knownRules")) {
            const auto names = readStrings(*k, "knownRules");
            known.insert(names.begin(), names.end());
        } else {
            known.insert(std::begin(kRulesBeforeKnownRules), std::end(kRulesBeforeKnownRules));
            // Rules that came off by default together with these keys: a document without any of
            // the keys was written before the rules existed.
            for (const auto& [rule, keys] : kOffByDefaultSince)
                if (std::none_of(keys.begin(), keys.end(), [&](const char* key) { return j.contains(key); }))
                    known.erase(rule);
        }
        for (const auto& rule : Rules::all())
            if (!rule.onByDefault && !known.contains(rule.id)) s.disabledRules.insert(rule.id);
    }
    if (const json* v = present("excludedPaths")) s.excludedPaths = readStrings(*v, "excludedPaths");
    if (const json* v = present("lowSpacePercent")) {
        s.lowSpacePercent = readInteger(*v, "lowSpacePercent");
        if (s.lowSpacePercent < 0 || s.lowSpacePercent > kMaxLowSpacePercent)
            fail("lowSpacePercent", "is not between 0 and " + std::to_string(kMaxLowSpacePercent));
    }
    if (const json* v = present("budgets")) s.budgets = readBudgets(*v);
    const std::pair<const char*, bool CleanerSettings::*> flags[] = {
        {"dryRun", &CleanerSettings::dryRun},
        {"useTrash", &CleanerSettings::useTrash},
        {"showInTray", &CleanerSettings::showInTray},
    };
    for (const auto& [key, field] : flags) {
        if (const json* v = present(key)) {
            if (!v->is_boolean()) fail(key, "is not true or false");
            s.*field = v->get<bool>();
        }
    }
    return s;
}

}  // namespace ostrel
