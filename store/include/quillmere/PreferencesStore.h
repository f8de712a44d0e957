#pragma once
// The per-user preferences that the app and the command line share: the settings as JSON bytes
// under "settings" and the lifetime total under "lifetimeSaved". On macOS this is the app
// bundle's own user-defaults domain; on Linux the file quillmere/preferences.conf in the user's
// config folder ($XDG_CONFIG_HOME when it is an absolute path, else ~/.config). Until that file is
// first written, the one earlier releases kept (quillmere.app/Quillmere.conf there) is read in its
// place, and the first change carries every value of it over into the new file.
//
// Every process may change the store at any time, so each operation re-reads it from disk under
// an exclusive lock on a file beside it, and the total only ever changes by one read-add-write
// under that lock. A stored value that cannot be read is reported and never overwritten. The file
// is opened as a regular file only (never a FIFO or a symbolic link) and read only when it is no
// larger than any store could be; a new version replaces it whole, by rename.

#include <concepts>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ostrel/CleanerSettings.h"
#include "quillmere/StoreNames.h"

namespace quillmere::store {

/// The stored settings, or the defaults and why the stored ones could not be used.
struct SettingsLoad {
    ostrel::CleanerSettings settings;
    /// Absent when settings were read or none are stored. Otherwise one sentence that names the
    /// store file and the reason, for example: stored settings in /home/ann/.config/quillmere/
    /// preferences.conf could not be read (settings: "logDays" is not an integer). It says nothing
    /// of what the caller does next; `settings` then holds the defaults.
    std::optional<std::string> problem;
};

/// The change from `before` to `after`, field by field, as a change for updateSettings: only the
/// fields that differ are set. A list that is stored as it was in `before` becomes the new one; a
/// list another process changed meanwhile keeps that change, with the entries added here added
/// (at the end, once) and the ones removed here removed.
std::function<void(ostrel::CleanerSettings&)> changesBetween(const ostrel::CleanerSettings& before,
                                                             const ostrel::CleanerSettings& after);

/// The lifetime total as it is stored after an operation, or what went wrong.
struct TotalResult {
    /// The stored total. Absent when it could not be read (nothing was written then). When only
    /// the write of a new total failed, it holds the unchanged stored value, and `problem` is set.
    std::optional<std::int64_t> total;
    /// One sentence naming the store file and the reason; absent on success.
    std::optional<std::string> problem;
};

class PreferencesStore {
public:
    /// The user's own store (on macOS the user defaults of the app's domain, no fallbacks to
    /// system-wide values).
    PreferencesStore();
    /// A store kept in the given preferences file; for tests, demos and scripts.
    explicit PreferencesStore(std::filesystem::path file);
    /// The same, for a front end whose strings convert themselves to UTF-8 (the app's).
    template <typename Text>
        requires requires(const Text& text) { { text.toStdString() } -> std::convertible_to<std::string>; }
    explicit PreferencesStore(const Text& file) : PreferencesStore(std::filesystem::path(file.toStdString())) {}
    ~PreferencesStore();
    PreferencesStore(const PreferencesStore&) = delete;
    PreferencesStore& operator=(const PreferencesStore&) = delete;

    /// The store's file (on macOS the property list the user defaults keep).
    std::filesystem::path fileName() const { return file_; }
    /// Whether anything is stored yet: the file (or the one of earlier releases) exists.
    bool isStored() const;
    /// The file whose flock every operation below holds (an exclusive one) while it runs.
    std::filesystem::path lockFile() const;
    /// The lock file that lets one clean run at a time for the users of this store.
    std::filesystem::path cleanLockFile() const;

    /// The stored settings as they are on disk now. A stored value that is not JSON bytes, does
    /// not decode, or a store file that cannot be read gives the defaults and a `problem`.
    SettingsLoad loadSettings() const;
    /// Reads the stored settings (the defaults when none are stored), lets `change` edit them and
    /// stores the result, all under the store's exclusive lock, so that no other change made
    /// meanwhile is lost. This is the only way settings are written: a front end changes the fields
    /// it means to change and nothing else. Settings that cannot be read are left exactly as they
    /// are and nothing is written, unless `unreadable` is `replace`: then `change` edits the defaults
    /// and the result replaces them (for a user who has been told they cannot be read and applies
    /// what is shown). Returns the settings now stored, or the defaults and the `problem`.
    enum class Unreadable { keep, replace };
    SettingsLoad updateSettings(const std::function<void(ostrel::CleanerSettings&)>& change,
                                Unreadable unreadable = Unreadable::keep);

    /// The stored total as it is on disk now: 0 when none is stored. A value that is not a whole
    /// number within 64 bits (text such as "abc", a fraction, a list) is a `problem`.
    TotalResult readLifetimeSaved();
    /// Adds `bytes` to the stored total in one read-add-write under the store's exclusive lock,
    /// saturating at the ends of the 64-bit range. A total that cannot be read is left exactly as
    /// it is; a total that could not be written leaves the stored value as it was. Adding 0 only
    /// reads.
    TotalResult addToLifetimeSaved(std::int64_t bytes);

    /// Whether `key` is stored, read from disk now.
    bool contains(const std::string& key) const;

    /// The file of earlier releases that is read until the store's own file exists; none for a
    /// store in a given file and for the user defaults.
    const std::optional<std::filesystem::path>& earlierFile() const { return earlier_; }

private:
    std::filesystem::path file_;
    std::optional<std::filesystem::path> earlier_;
    std::string defaultsDomain_;  ///< set when the store is the user defaults
};

}  // namespace quillmere::store
