#pragma once
// The preferences file on systems without a user-defaults store: an INI file in the dialect the
// app has always written (a "[General]" section; byte strings as @ByteArray(...) with C escapes,
// quoted when they hold ",", ";" or "="; numbers as plain text). Read and written without any
// library, so that the command line needs none: values of other keys and other sections, comments
// and blank lines are kept byte for byte when a value is changed.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "StoredValue.h"

namespace quillmere::store::detail {

class PreferencesFile {
public:
    /// The longest file read: far larger than any settings this program writes.
    static constexpr std::size_t kMaxBytes = 16u << 20;

    /// The file as it is on disk now. Opened as a regular file only (no FIFO, no symbolic link),
    /// at most kMaxBytes, UTF-8 text in the dialect above. A missing file reads as an empty one
    /// (`exists()` false). Nothing, with `why` set, when it cannot be read or is not such a file.
    static std::optional<PreferencesFile> read(const std::filesystem::path& file, std::string& why);
    /// The file's contents parsed from `text`; nothing with `why` set when they are not valid.
    static std::optional<PreferencesFile> parse(std::string text, std::string& why);

    bool exists() const { return exists_; }
    /// The value of `key` in the general section, the last one when the key is there twice.
    StoredValue value(std::string_view key) const;
    /// Sets `key` (bytes or an integer) in the general section; the first line that held it is
    /// replaced, later ones are dropped, everything else stays as it was.
    void set(std::string_view key, const StoredValue& value);
    /// Sets `key` to a value written as it is in the dialect (`rawValue`: "12", "@ByteArray(...)").
    void setRaw(std::string_view key, std::string_view rawValue);
    /// The file's text as it would be written now.
    const std::string& text() const { return text_; }

    /// Writes the text as the new version of `file`: a temporary file beside it, flushed to disk,
    /// then renamed over it, so that a reader sees the old version or the new one, never a part.
    /// The reason (the system's message) when it could not be written; the file is then unchanged.
    std::optional<std::string> write(const std::filesystem::path& file) const;

private:
    struct Entry {
        std::string key;
        bool general = false;
        std::size_t begin = 0;  ///< the first byte of the line
        std::size_t end = 0;    ///< past its line end
        std::size_t valueBegin = 0, valueEnd = 0;
    };
    void index(std::string& why);

    std::string text_;
    bool exists_ = false;
    std::vector<Entry> entries_;
    std::optional<std::size_t> generalHeaderEnd_;  ///< past the "[General]" line, when there is one
};

/// `bytes` as a value of the dialect above: @ByteArray(...), escaped and quoted as needed.
std::string iniByteArray(std::string_view bytes);

}  // namespace quillmere::store::detail
