#include "quillmere/PreferencesStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QByteArray>
#include <QVariant>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <map>
#include <mutex>

#include "LockFile.h"
#include "ostrel/Saturating.h"
#include "ostrel/System.h"

namespace fs = std::filesystem;

namespace quillmere::store {
namespace {

const QString kSettingsKey = QStringLiteral("settings");
const QString kLifetimeKey = QStringLiteral("lifetimeSaved");

std::string utf8(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    return {bytes.constData(), static_cast<std::size_t>(bytes.size())};
}

// Qt itself takes "<file>.lock" (a QLockFile) for the length of each write, so ours, held across
// a whole read-add-write, needs a name of its own.
fs::path updateLockFile(const fs::path& storeFile) { return storeFile.string() + ".update.lock"; }

// One version of the store file.
struct Stamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modifiedNs = 0;
    bool operator==(const Stamp&) const = default;
};

std::optional<Stamp> stampOf(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return std::nullopt;
    const auto modified = ostrel::platform::modificationTime(st).time_since_epoch();
    return Stamp{st.st_dev, st.st_ino, st.st_size,
                 static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(modified).count())};
}

// QSettings re-reads its file only when the size or the modification time in whole milliseconds
// differs from what it saw last. Two versions of equal size written within one millisecond (or
// one tick of a coarse file-system clock) look alike, and a process that read the first would add
// to a stale total. So each version written under the lock gets a later millisecond than the one
// it replaced. (With no file before, every reader has seen size 0 and reads anyway.)
void keepVersionsApart(const fs::path& file, const std::optional<Stamp>& before) {
    const auto after = stampOf(file);
    if (!before || !after || *after == *before) return;
    const auto millis = [](std::int64_t ns) { return ns >= 0 ? ns / 1'000'000 : -((-ns + 999'999) / 1'000'000); };
    if (millis(after->modifiedNs) > millis(before->modifiedNs)) return;
    const std::int64_t next = (millis(before->modifiedNs) + 1) * 1'000'000;
    struct timespec times[2] = {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = static_cast<time_t>(next / 1'000'000'000);
    times[1].tv_nsec = static_cast<long>(next % 1'000'000'000);
    ::utimensat(AT_FDCWD, file.c_str(), times, 0);
}

// After a failed write, Qt keeps the unwritten values in its in-process copy of the file and
// writes them with the next sync of any QSettings on that file that succeeds. The total is then
// put back to the value read under the lock, which is harmless to write for as long as the file
// stays the version it was; once another process has written a new version, writing it would undo
// that, so this process refuses to touch the store from then on. Unwritten settings are simply
// written later: the last settings written win anyway.
struct Unsaved {
    bool total = false;
    std::optional<Stamp> version;  ///< the file as it was when the write failed
};

std::mutex& unsavedLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, Unsaved>& unsavedFiles() {
    static auto* files = new std::map<std::string, Unsaved>;
    return *files;
}

std::string shown(const std::string& text) {
    return "\"" + (text.size() > 40 ? text.substr(0, 40) + "..." : text) + "\"";
}

std::string unwritableReason(const fs::path& file) {
    std::error_code ignored;
    if (fs::is_directory(file, ignored)) return "a folder is in its place";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != ENOENT) {
        return std::strerror(errno);
    }
    const fs::path folder = file.parent_path();
    if (::access(folder.c_str(), W_OK) != 0) return folder.string() + ": " + std::strerror(errno);
    struct statvfs space {};
    if (::statvfs(folder.c_str(), &space) == 0 && space.f_bavail == 0) return std::strerror(ENOSPC);
    return "it cannot be written";
}

std::string unreadableReason(const fs::path& file, QSettings::Status status) {
    if (status == QSettings::FormatError) return "it is not a valid settings file";
    std::error_code ignored;
    if (fs::is_directory(file, ignored)) return "a folder is in its place";
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && errno != ENOENT) return std::strerror(errno);
    if (fd >= 0) ::close(fd);
    // Readable: the error came from writing what an earlier failed write left unwritten.
    return unwritableReason(file);
}

// The stored total, or why it is not a whole number within 64 bits (INI files keep it as text).
struct StoredTotal {
    std::optional<std::int64_t> value;
    bool stored = false;
    std::string why;
};

StoredTotal parseTotalText(const QString& text) {
    const std::string t = utf8(text.trimmed());
    std::int64_t n = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), n);
    if (error == std::errc::result_out_of_range) return {std::nullopt, true, shown(t) + " is out of range"};
    if (t.empty() || error != std::errc{} || end != t.data() + t.size())
        return {std::nullopt, true, shown(t) + " is not a whole number"};
    return {n, true, {}};
}

StoredTotal parseTotal(const QVariant& value) {
    if (!value.isValid()) return {0, false, {}};
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return {value.toLongLong(), true, {}};
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const auto n = value.toULongLong();
        if (n > static_cast<qulonglong>(std::numeric_limits<std::int64_t>::max()))
            return {std::nullopt, true, std::to_string(n) + " is out of range"};
        return {static_cast<std::int64_t>(n), true, {}};
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = value.toDouble();
        if (!std::isfinite(d) || std::trunc(d) != d)
            return {std::nullopt, true, utf8(QString::number(d)) + " is not a whole number"};
        // 2^63 is the first double above the range; -2^63 itself is in it.
        if (d >= 9223372036854775808.0 || d < -9223372036854775808.0)
            return {std::nullopt, true, utf8(QString::number(d)) + " is out of range"};
        return {static_cast<std::int64_t>(d), true, {}};
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return parseTotalText(value.toString());
    case QMetaType::Bool:
        return {std::nullopt, true, "it is true or false, not a number"};
    default:
        return {std::nullopt, true, std::string("it holds a value of type ") + value.typeName()};
    }
}

// One operation on the store: the store's lock, a QSettings made under it (so its status is this
// operation's own: QSettings keeps the first error it ever met), and the bookkeeping of what was
// written. `reason` is set when the operation must not go on.
class Operation {
public:
    Operation(const fs::path& file, bool qtFile, bool lockRequired,
              const std::function<std::unique_ptr<QSettings>()>& open)
        : file_(file), qtFile_(qtFile) {
        std::string lockError;
        lockFd_ = detail::lockFile(updateLockFile(file_), true, nullptr, &lockError);
        const std::optional<Unsaved> unsaved = unsavedOf(file_);
        if (lockFd_ < 0 && (lockRequired || unsaved)) {
            reason = lockError;
            return;
        }
        before_ = stampOf(file_);
        if (unsaved && unsaved->total && unsaved->version != before_) {
            reason = "it was changed by another program after this one failed to write to it; restart to go on";
            return;
        }
        // With values left unwritten, the new QSettings writes them as it starts.
        settings = open();
        if (settings->status() != QSettings::NoError)
            reason = unreadableReason(file_, settings->status());
        else if (unsaved)
            outcome_ = Outcome::written;
    }

    ~Operation() {
        if (lockFd_ < 0) return;
        if (qtFile_) keepVersionsApart(file_, before_);
        if (outcome_ != Outcome::none) {
            std::lock_guard guard(unsavedLock());
            if (outcome_ == Outcome::written)
                unsavedFiles().erase(file_.string());
            else
                unsavedFiles()[file_.string()] = Unsaved{outcome_ == Outcome::totalUnsaved, stampOf(file_)};
        }
        detail::unlockFile(lockFd_);
    }

    Operation(const Operation&) = delete;
    Operation& operator=(const Operation&) = delete;

    /// Everything Qt held for the file is on disk now.
    void written() { outcome_ = Outcome::written; }
    /// This operation's write failed; Qt still holds what it could not write (only that: what
    /// earlier operations left was written when the QSettings started).
    void unsaved(bool total) { outcome_ = total ? Outcome::totalUnsaved : Outcome::settingsUnsaved; }

    std::unique_ptr<QSettings> settings;
    std::optional<std::string> reason;

private:
    static std::optional<Unsaved> unsavedOf(const fs::path& file) {
        std::lock_guard guard(unsavedLock());
        const auto it = unsavedFiles().find(file.string());
        if (it == unsavedFiles().end()) return std::nullopt;
        return it->second;
    }

    enum class Outcome { none, written, settingsUnsaved, totalUnsaved };
    fs::path file_;
    bool qtFile_;
    int lockFd_ = -1;
    std::optional<Stamp> before_;
    Outcome outcome_ = Outcome::none;
};

}  // namespace

PreferencesStore::PreferencesStore() : settings_(open()) {}

PreferencesStore::PreferencesStore(const QString& iniFile) : iniFile_(iniFile), settings_(open()) {}

PreferencesStore::~PreferencesStore() = default;

std::unique_ptr<QSettings> PreferencesStore::open() const {
    auto settings = iniFile_.isEmpty()
                        ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                      QString::fromLatin1(kOrganizationDomain),
                                                      QString::fromLatin1(kApplicationName))
                        : std::make_unique<QSettings>(iniFile_, QSettings::IniFormat);
    settings->setFallbacksEnabled(false);
    return settings;
}

QString PreferencesStore::fileName() const { return settings_->fileName(); }

std::filesystem::path PreferencesStore::lockFile() const { return updateLockFile(utf8(fileName())); }

std::filesystem::path PreferencesStore::cleanLockFile() const {
    return fs::path(utf8(fileName())).parent_path() / "quillmere-clean.lock";
}

namespace {

// The macOS native store is the user defaults, not a file that QSettings parses itself.
bool isQtFile(const QString& iniFile) {
    return !iniFile.isEmpty() || ostrel::platform::runningSystem() != ostrel::OperatingSystem::macOS;
}

}  // namespace

namespace {

// The settings stored under the key: the defaults when none are, empty with `why` set when the
// value is not JSON bytes or does not decode.
std::optional<ostrel::CleanerSettings> decodeStored(const QVariant& value, std::string& why) {
    if (!value.isValid()) return ostrel::CleanerSettings{};
    if (value.typeId() != QMetaType::QByteArray) {
        why = "\"settings\" is not stored as JSON bytes";
        return std::nullopt;
    }
    const QByteArray bytes = value.toByteArray();
    try {
        return ostrel::CleanerSettings::fromJson(
            std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    } catch (const ostrel::SettingsDecodeError& error) {
        why = error.what();
        return std::nullopt;
    }
}

// Writes the settings with the operation's QSettings; the reason when they could not be written.
std::optional<std::string> writeSettings(Operation& op, const fs::path& file, const ostrel::CleanerSettings& settings) {
    const std::string json = settings.toJson();
    op.settings->setValue(kSettingsKey, QByteArray(json.data(), static_cast<qsizetype>(json.size())));
    op.settings->sync();
    if (op.settings->status() != QSettings::NoError) {
        op.unsaved(false);
        return unwritableReason(file);
    }
    op.written();
    return std::nullopt;
}

}  // namespace

SettingsLoad PreferencesStore::loadSettings() const {
    const fs::path file = utf8(fileName());
    const auto problem = [&](const std::string& why) {
        return SettingsLoad{{}, "stored settings in " + file.string() + " could not be read (" + why + ")"};
    };
    Operation op(file, isQtFile(iniFile_), false, [this] { return open(); });
    if (op.reason) return problem(*op.reason);
    std::string why;
    auto settings = decodeStored(op.settings->value(kSettingsKey), why);
    if (!settings) return problem(why);
    return {std::move(*settings), std::nullopt};
}

SettingsLoad PreferencesStore::updateSettings(const std::function<void(ostrel::CleanerSettings&)>& change,
                                             Unreadable unreadable) {
    const fs::path file = utf8(fileName());
    Operation op(file, isQtFile(iniFile_), true, [this] { return open(); });
    // A store file Qt could not read is never rewritten from the part of it Qt understood.
    if (op.reason)
        return {{}, "stored settings in " + file.string() + " could not be read (" + *op.reason + "); nothing was changed"};
    std::string why;
    auto settings = decodeStored(op.settings->value(kSettingsKey), why);
    if (!settings && unreadable == Unreadable::keep)
        return {{}, "stored settings in " + file.string() + " could not be read (" + why + "); they were left as they are"};
    if (!settings) settings.emplace();
    change(*settings);
    if (auto unwritten = writeSettings(op, file, *settings))
        return {{}, "the settings could not be written to " + file.string() + " (" + *unwritten + ")"};
    return {std::move(*settings), std::nullopt};
}

std::function<void(ostrel::CleanerSettings&)> changesBetween(const ostrel::CleanerSettings& before,
                                                             const ostrel::CleanerSettings& after) {
    return [before, after](ostrel::CleanerSettings& stored) {
        using Settings = ostrel::CleanerSettings;
        for (auto field : {&Settings::derivedDataDays, &Settings::deviceSupportDays, &Settings::coreDeviceDays,
                           &Settings::unityProjectDays, &Settings::montageDays, &Settings::largeFileMB,
                           &Settings::logDays, &Settings::gradleWrapperDays, &Settings::gradleCacheDays,
                           &Settings::packageCacheDays})
            if (before.*field != after.*field) stored.*field = after.*field;
        for (auto field : {&Settings::dryRun, &Settings::useTrash})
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
    };
}

TotalResult PreferencesStore::readLifetimeSaved() {
    const fs::path file = utf8(fileName());
    Operation op(file, isQtFile(iniFile_), false, [this] { return open(); });
    if (op.reason) return {std::nullopt, "the lifetime total in " + file.string() + " could not be read (" + *op.reason + ")"};
    const StoredTotal stored = parseTotal(op.settings->value(kLifetimeKey));
    if (!stored.value) return {std::nullopt, "the lifetime total stored in " + file.string() + " could not be read (" + stored.why + ")"};
    return {stored.value, std::nullopt};
}

TotalResult PreferencesStore::addToLifetimeSaved(std::int64_t bytes) {
    const fs::path file = utf8(fileName());
    Operation op(file, isQtFile(iniFile_), true, [this] { return open(); });
    if (op.reason)
        return {std::nullopt, "the lifetime total in " + file.string() + " could not be read (" + *op.reason +
                                  "); nothing was added to it"};
    const StoredTotal stored = parseTotal(op.settings->value(kLifetimeKey));
    if (!stored.value)
        return {std::nullopt, "the lifetime total stored in " + file.string() + " could not be read (" + stored.why +
                                  "); it was left as it is"};
    if (bytes == 0) return {stored.value, std::nullopt};

    const std::int64_t total = ostrel::saturatingAdd(*stored.value, bytes);
    op.settings->setValue(kLifetimeKey, QVariant::fromValue(static_cast<qlonglong>(total)));
    op.settings->sync();
    if (op.settings->status() == QSettings::NoError) {
        op.written();
        return {total, std::nullopt};
    }

    const std::string why = unwritableReason(file);
    // A new QSettings retries the unwritten total as it starts; should that succeed after all,
    // the total is stored. Otherwise Qt's copy is put back to the value on disk (see Unsaved).
    auto retry = open();
    if (retry->status() == QSettings::NoError) {
        op.written();
        return {total, std::nullopt};
    }
    if (stored.stored)
        retry->setValue(kLifetimeKey, QVariant::fromValue(static_cast<qlonglong>(*stored.value)));
    else
        retry->remove(kLifetimeKey);
    retry->sync();
    op.unsaved(true);
    return {stored.value, "the lifetime total could not be written to " + file.string() + " (" + why +
                              "); it stays at " + std::to_string(*stored.value) + " bytes"};
}

bool PreferencesStore::contains(const QString& key) const {
    Operation op(utf8(fileName()), isQtFile(iniFile_), false, [this] { return open(); });
    return !op.reason && op.settings->contains(key);
}

}  // namespace quillmere::store
