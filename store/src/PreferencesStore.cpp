#include "quillmere/PreferencesStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>

#include "LockFile.h"
#include "PreferencesFile.h"
#include "StoredValue.h"
#include "ostrel/Saturating.h"
#include "ostrel/System.h"
#include "ostrel/Translatable.h"
#include "platform/UserDefaults.h"

namespace fs = std::filesystem;

namespace quillmere::store {
namespace {

using detail::StoredValue;

const std::string kSettingsKey = "settings";
const std::string kLifetimeKey = "lifetimeSaved";

// The user's config folder: $XDG_CONFIG_HOME when it is an absolute path, else ~/.config.
fs::path configHome() {
    const char* value = std::getenv("XDG_CONFIG_HOME");
    if (value && *value && fs::path(value).is_absolute()) return fs::path(value);
    return ostrel::platform::homeFolder() / ".config";
}

// The user-defaults domain: the organisation domain reversed, then the application name.
std::string defaultsDomain() {
    std::string reversed;
    std::string_view domain = kOrganizationDomain;
    while (!domain.empty()) {
        const auto dot = domain.rfind('.');
        reversed += std::string(domain.substr(dot == std::string_view::npos ? 0 : dot + 1)) + ".";
        domain = domain.substr(0, dot == std::string_view::npos ? 0 : dot);
    }
    return reversed + kApplicationName;
}

// Held across a whole read-change-write, so that no other process changes the store in between.
// Not "<file>.lock": Qt's QSettings takes that name for a lock file of its own, and the file may
// still be written by the app of an earlier release.
fs::path updateLockFile(const fs::path& storeFile) { return storeFile.string() + ".update.lock"; }

std::string shown(const std::string& text) {
    return "\"" + (text.size() > 40 ? text.substr(0, 40) + "..." : text) + "\"";
}

// The stored total, or why it is not a whole number within 64 bits (a file keeps it as text).
struct StoredTotal {
    std::optional<std::int64_t> value;
    bool stored = false;
    std::string why;
};

StoredTotal parseTotalText(const std::string& text) {
    std::string_view t = text;
    while (!t.empty() && (t.front() == ' ' || t.front() == '\t' || t.front() == '\n' || t.front() == '\r')) t.remove_prefix(1);
    while (!t.empty() && (t.back() == ' ' || t.back() == '\t' || t.back() == '\n' || t.back() == '\r')) t.remove_suffix(1);
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (error == std::errc::result_out_of_range) return {std::nullopt, true, shown(std::string(t)) + " is out of range"};
    if (t.empty() || error != std::errc{} || end != t.data() + t.size())
        return {std::nullopt, true, shown(std::string(t)) + " is not a whole number"};
    return {n, true, {}};
}

StoredTotal parseTotal(const StoredValue& value) {
    switch (value.kind) {
    case StoredValue::Kind::absent:
        return {0, false, {}};
    case StoredValue::Kind::integer:
        return {value.integer, true, {}};
    case StoredValue::Kind::real: {
        const double d = value.real;
        if (!std::isfinite(d) || std::trunc(d) != d) return {std::nullopt, true, std::to_string(d) + " is not a whole number"};
        // 2^63 is the first double above the range; -2^63 itself is in it.
        if (d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return {std::nullopt, true, std::to_string(d) + " is out of range"};
        return {static_cast<std::int64_t>(d), true, {}};
    }
    case StoredValue::Kind::text:
    case StoredValue::Kind::bytes:
        return parseTotalText(value.text);
    case StoredValue::Kind::boolean:
        return {std::nullopt, true, "it is true or false, not a number"};
    case StoredValue::Kind::other:
        break;
    }
    return {std::nullopt, true, "it holds " + value.text};
}

// One operation on the store: the store's lock, and the values as they are on disk once it is
// held. `reason` is set when the store could not be read and the operation must not go on.
class Operation {
public:
    Operation(const PreferencesStore& store, bool lockRequired, const std::string& domain) : domain_(domain) {
        source = store.fileName();
        std::string lockError;
        lockFd_ = detail::lockFile(updateLockFile(store.fileName()), true, nullptr, &lockError);
        if (lockFd_ < 0 && lockRequired) {
            reason = lockError;
            return;
        }
        if (!domain_.empty()) return;
        std::string why;
        file_ = detail::PreferencesFile::read(store.fileName(), why);
        // Until the store's own file is written, the one of earlier releases stands in for it.
        if (file_ && !file_->exists() && store.earlierFile()) {
            source = *store.earlierFile();
            file_ = detail::PreferencesFile::read(source, why);
        }
        if (!file_) reason = why;
    }

    ~Operation() { detail::unlockFile(lockFd_); }
    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    /// The value stored under `key`; nothing, with `reason` set, when the store cannot be read.
    std::optional<StoredValue> value(const std::string& key) {
        if (file_) return file_->value(key);
        std::string why;
        auto value = detail::userDefaults::read(domain_, key, why);
        if (!value) reason = why;
        return value;
    }

    /// Stores `value` under `key` (into the store's own file, whichever one was read); the reason
    /// when it could not be written, the store then being as it was.
    std::optional<std::string> write(const fs::path& file, const std::string& key, const StoredValue& value,
                                     const StoredValue& previous) {
        if (!file_) return detail::userDefaults::write(domain_, key, value, previous);
        auto next = *file_;
        next.set(key, value);
        if (auto failed = next.write(file)) return failed;
        file_ = std::move(next);
        return std::nullopt;
    }

    fs::path source;  ///< the file the values were read from, named in every problem
    std::optional<std::string> reason;

private:
    std::string domain_;
    int lockFd_ = -1;
    std::optional<detail::PreferencesFile> file_;
};

// The settings stored under the key: the defaults when none are, empty with `why` set when the
// value is not JSON bytes or does not decode.
std::optional<ostrel::CleanerSettings> decodeStored(const StoredValue& value, std::string& why) {
    if (value.kind == StoredValue::Kind::absent) return ostrel::CleanerSettings{};
    if (value.kind != StoredValue::Kind::bytes) {
        why = "\"settings\" is not stored as JSON bytes";
        return std::nullopt;
    }
    try {
        return ostrel::CleanerSettings::fromJson(value.text);
    } catch (const ostrel::SettingsDecodeError& error) {
        why = error.what();
        return std::nullopt;
    }
}

}  // namespace

PreferencesStore::PreferencesStore() {
    if (detail::userDefaults::available()) {
        defaultsDomain_ = defaultsDomain();
        file_ = ostrel::platform::homeFolder() / "Library/Preferences" / (defaultsDomain_ + ".plist");
        return;
    }
    const fs::path config = configHome();
    file_ = config / "quillmere/preferences.conf";
    earlier_ = config / kOrganizationDomain / (std::string(kApplicationName) + ".conf");
}

PreferencesStore::PreferencesStore(std::filesystem::path file) : file_(std::move(file)) {}

PreferencesStore::~PreferencesStore() = default;

std::filesystem::path PreferencesStore::lockFile() const { return updateLockFile(file_); }

std::filesystem::path PreferencesStore::cleanLockFile() const { return file_.parent_path() / "quillmere-clean.lock"; }

bool PreferencesStore::isStored() const {
    struct stat st {};
    return ::lstat(file_.c_str(), &st) == 0 || (earlier_ && ::lstat(earlier_->c_str(), &st) == 0);
}

SettingsLoad PreferencesStore::loadSettings() const {
    Operation op(*this, false, defaultsDomain_);
    const auto problem = [&](const std::string& why) {
        return SettingsLoad{{}, ostrel::words("PreferencesStore", OSTREL_TRANSLATABLE("PreferencesStore", "stored settings in %1 could not be read (%2)"), {op.source.string(), why})};
    };
    if (op.reason) return problem(*op.reason);
    const auto stored = op.value(kSettingsKey);
    if (!stored) return problem(*op.reason);
    std::string why;
    auto settings = decodeStored(*stored, why);
    if (!settings) return problem(why);
    return {std::move(*settings), std::nullopt};
}

SettingsLoad PreferencesStore::updateSettings(const std::function<void(ostrel::CleanerSettings&)>& change,
                                             Unreadable unreadable) {
    Operation op(*this, true, defaultsDomain_);
    // A store that could not be read is never rewritten from the part of it that could.
    const auto stored = op.reason ? std::nullopt : op.value(kSettingsKey);
    if (!stored)
        return {{}, ostrel::words("PreferencesStore", OSTREL_TRANSLATABLE("PreferencesStore", "stored settings in %1 could not be read (%2); nothing was changed"),
                                  {op.source.string(), *op.reason})};
    std::string why;
    auto settings = decodeStored(*stored, why);
    if (!settings && unreadable == Unreadable::keep)
        return {{}, ostrel::words("PreferencesStore", OSTREL_TRANSLATABLE("PreferencesStore", "stored settings in %1 could not be read (%2); they were left as they are"),
                                  {op.source.string(), why})};
    if (!settings) settings.emplace();
    change(*settings);
    if (auto unwritten = op.write(file_, kSettingsKey, StoredValue::ofBytes(settings->toJson()), *stored))
        return {{}, "the settings could not be written to " + file_.string() + " (" + *unwritten + ")"};
    return {std::move(*settings), std::nullopt};
}

std::function<void(ostrel::CleanerSettings&)> changesBetween(const ostrel::CleanerSettings& before,
                                                             const ostrel::CleanerSettings& after) {
    return [before, after](ostrel::CleanerSettings& stored) {
        using Settings = ostrel::CleanerSettings;
        for (auto field : {&Settings::derivedDataDays, &Settings::deviceSupportDays, &Settings::coreDeviceDays,
                           &Settings::unityProjectDays, &Settings::montageDays, &Settings::largeFileMB,
                           &Settings::logDays, &Settings::gradleWrapperDays, &Settings::gradleCacheDays,
                           &Settings::packageCacheDays, &Settings::ownerCommandSeconds})
            if (before.*field != after.*field) stored.*field = after.*field;
        if (before.lowSpacePercent != after.lowSpacePercent) stored.lowSpacePercent = after.lowSpacePercent;
        for (auto field : {&Settings::dryRun, &Settings::useTrash, &Settings::showInTray})
            if (before.*field != after.*field) stored.*field = after.*field;
        const auto contains = [](const auto& list, const std::string& entry) {
            return std::find(list.begin(), list.end(), entry) != list.end();
        };
        for (auto field : {&Settings::projectRoots, &Settings::excludedPaths}) {
            auto& list = stored.*field;
            if (before.*field == after.*field) continue;
            // Nobody else changed the list: it becomes exactly the new one, order and repeats too.
            if (list == before.*field) {
                list = after.*field;
                continue;
            }
            std::erase_if(list, [&](const std::string& entry) {
                return contains(before.*field, entry) && !contains(after.*field, entry);
            });
            for (const auto& entry : after.*field)
                if (!contains(before.*field, entry) && !contains(list, entry)) list.push_back(entry);
        }
        for (const auto& id : before.disabledRules)
            if (!after.disabledRules.contains(id)) stored.disabledRules.erase(id);
        for (const auto& id : after.disabledRules)
            if (!before.disabledRules.contains(id)) stored.disabledRules.insert(id);
        // Each rule's own threshold is a field of its own.
        for (const auto& [id, days] : after.ruleDays)
            if (const auto was = before.ruleDays.find(id); was == before.ruleDays.end() || was->second != days)
                stored.ruleDays[id] = days;
        for (const auto& [id, days] : before.ruleDays)
            if (!after.ruleDays.contains(id)) stored.ruleDays.erase(id);
        // Budgets rule by rule: one set elsewhere for another rule stays.
        for (const auto& [id, bytes] : before.budgets)
            if (!after.budgets.contains(id)) stored.budgets.erase(id);
        for (const auto& [id, bytes] : after.budgets)
            if (before.budgetFor(id) != bytes) stored.budgets[id] = bytes;
    };
}

TotalResult PreferencesStore::readLifetimeSaved() {
    Operation op(*this, false, defaultsDomain_);
    const auto stored = op.reason ? std::nullopt : op.value(kLifetimeKey);
    if (!stored)
        return {std::nullopt, ostrel::words("PreferencesStore", OSTREL_TRANSLATABLE("PreferencesStore", "the lifetime total in %1 could not be read (%2)"), {op.source.string(), *op.reason})};
    const StoredTotal total = parseTotal(*stored);
    if (!total.value)
        return {std::nullopt, ostrel::words("PreferencesStore", OSTREL_TRANSLATABLE("PreferencesStore", "the lifetime total stored in %1 could not be read (%2)"),
                                                    {op.source.string(), total.why})};
    return {total.value, std::nullopt};
}

TotalResult PreferencesStore::addToLifetimeSaved(std::int64_t bytes) {
    Operation op(*this, true, defaultsDomain_);
    const auto stored = op.reason ? std::nullopt : op.value(kLifetimeKey);
    if (!stored)
        return {std::nullopt, ostrel::words("PreferencesStore", OSTREL_TRANSLATABLE("PreferencesStore", "the lifetime total in %1 could not be read (%2); nothing was added to it"),
                                                    {op.source.string(), *op.reason})};
    const StoredTotal read = parseTotal(*stored);
    if (!read.value)
        return {std::nullopt, ostrel::words("PreferencesStore", OSTREL_TRANSLATABLE("PreferencesStore", "the lifetime total stored in %1 could not be read (%2); it was left as it is"),
                                                    {op.source.string(), read.why})};
    if (bytes == 0) return {read.value, std::nullopt};

    const std::int64_t total = ostrel::saturatingAdd(*read.value, bytes);
    if (auto unwritten = op.write(file_, kLifetimeKey, StoredValue::ofInteger(total), *stored))
        return {read.value, "the lifetime total could not be written to " + file_.string() + " (" + *unwritten +
                                "); it stays at " + std::to_string(*read.value) + " bytes"};
    return {total, std::nullopt};
}

bool PreferencesStore::contains(const std::string& key) const {
    Operation op(*this, false, defaultsDomain_);
    if (op.reason) return false;
    const auto stored = op.value(key);
    return stored && stored->kind != StoredValue::Kind::absent;
}

}  // namespace quillmere::store
