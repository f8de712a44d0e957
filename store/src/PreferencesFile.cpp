/*
 * Parses an INI text into byte offsets and edits that text in place, so whatever an edit does not
 * touch keeps its bytes. read() loads a regular file and hands its text to parse(), which checks
 * the encoding and has index() record where entries and their values begin and end. value()
 * decodes an entry only when asked, through unescapedList() and typedValue(). set() goes through
 * setRaw(), which splices a line into the text and indexes it again, because the recorded offsets
 * belong to the text before the edit. Nothing reaches the disk until write() replaces the file by
 * renaming a temporary one.
 */
#include "PreferencesFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>

#include "StateFile.h"
#include "ostrel/SystemCalls.h"
#include "ostrel/Utf8.h"

namespace fs = std::filesystem;

namespace quillmere::store::detail {
namespace {

using Text = std::u32string;

// Plain comparisons with ASCII characters keep the result independent of the locale, and a byte of
// 0x80 or above, negative where char is signed, matches none of them.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isLineEnd(char c) { return c == '\n' || c == '\r'; }

// Returns -1 for anything that is not a hex digit. Callers with a char convert it to unsigned char
// first, so that a high byte is not sign-extended into a huge char32_t. The reader and the writer
// share this test, so they agree on which characters could prolong an escape.
int hexDigit(char32_t c) {
    if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
    return -1;
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

// The characters of well-formed UTF-8 (the whole file was checked before).
void appendDecoded(std::string_view raw, Text& out) {
    for (std::size_t at = 0; at < raw.size();) {
        // At least 1, so that the loop moves on even if no sequence length is reported.
        const std::size_t length = std::max<std::size_t>(1, ostrel::utf8SequenceLength(raw, at));
        const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(raw[at + i]); };
        char32_t c = byte(0);
        // The lead byte gives its low bits and each following byte six more: C3 A9 becomes 0x03 <<
        // 6 | 0x29, which is 0xE9.
        if (length == 2) c = (byte(0) & 0x1Fu) << 6 | (byte(1) & 0x3Fu);
        if (length == 3) c = (byte(0) & 0x0Fu) << 12 | (byte(1) & 0x3Fu) << 6 | (byte(2) & 0x3Fu);
        if (length == 4) c = (byte(0) & 0x07u) << 18 | (byte(1) & 0x3Fu) << 12 | (byte(2) & 0x3Fu) << 6 | (byte(3) & 0x3Fu);
        out.push_back(c);
        at += length;
    }
}

// The reverse of appendDecoded: U+20AC takes the three-byte branch and gives E2 82 AC.
std::string utf8Of(const Text& text) {
    std::string out;
    for (const char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Drops the spaces at the end of `value`, but none at or before `limit` (escaped or quoted ones).
void chopTrailingSpaces(Text& value, std::size_t limit) {
    while (value.size() > limit && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
}

// A value as the dialect writes it: C escapes (\n, \x41, \101), double quotes around parts that
// hold "," ";" or "=", spaces around the value dropped, and a "," outside quotes separating the
// entries of a list. Returns the entries: one for a plain value.
std::vector<Text> unescapedList(std::string_view raw) {
    // "\0" is not in this table because the octal branch below reads it.
    static constexpr std::pair<char, char32_t> kEscapes[] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},
                                                            {'r', '\r'}, {'t', '\t'}, {'v', '\v'}, {'"', '"'},
                                                            {'?', '?'}, {'\'', '\''}, {'\\', '\\'}};
    std::vector<Text> list;
    Text current;
    bool inQuotes = false;
    // Set by any quote in the current entry and reset at each separating comma; it turns off the
    // chopping of trailing spaces for that entry.
    bool quoted = false;
    std::size_t i = 0;
    const auto skipSpaces = [&] {
        while (i < raw.size() && (raw[i] == ' ' || raw[i] == '\t')) ++i;
    };
    skipSpaces();
    // The characters of `current` before this index came from escapes or quotes and must survive
    // chopping. For "a", an escaped tab and a plain space, the limit is 2 after the tab, so the
    // space goes and the tab stays.
    std::size_t chopLimit = 0;
    while (i < raw.size()) {
        const char c = raw[i];
        if (c == '\\') {
            ++i;
            // A "\" with nothing after it adds nothing; what was gathered so far still becomes the
            // last entry below.
            if (i >= raw.size()) break;
            const char e = raw[i++];
            const auto simple = std::find_if(std::begin(kEscapes), std::end(kEscapes), [&](auto& p) { return p.first == e; });
            if (simple != std::end(kEscapes)) {
                current.push_back(simple->second);
            } else if (e == 'x' && i < raw.size() && hexDigit(static_cast<unsigned char>(raw[i])) >= 0) {
                // As many hex digits as follow, in 16 bits: the writer escapes a digit after an escape.
                char16_t value = 0;
                for (int d; i < raw.size() && (d = hexDigit(static_cast<unsigned char>(raw[i]))) >= 0; ++i)
                    value = static_cast<char16_t>(value << 4 | d);
                // Each digit shifts the earlier ones up by four bits, so "\x41" gives 0x41, while
                // "\x12345" keeps only the last four digits, 0x2345.
                current.push_back(value);
            } else if (e >= '0' && e <= '7') {
                // Octal digits likewise run on as long as they follow: "\101" goes 1, 8, 65, which
                // is "A".
                char16_t value = static_cast<char16_t>(e - '0');
                for (; i < raw.size() && raw[i] >= '0' && raw[i] <= '7'; ++i)
                    value = static_cast<char16_t>(value << 3 | (raw[i] - '0'));
                current.push_back(value);
            } else if (isLineEnd(e)) {
                // A continued line: \r\n and \n\r count as one line end.
                if (i < raw.size() && isLineEnd(raw[i]) && raw[i] != e) ++i;
            }
            // Any other escaped character is dropped, as the writer never makes one.
            chopLimit = current.size();
        } else if (c == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            chopLimit = current.size();
            // Spaces after a closing quote are skipped here, since an entry with quotes is not
            // chopped at its end.
            if (!inQuotes) skipSpaces();
        } else if (c == ',' && !inQuotes) {
            if (!quoted) chopTrailingSpaces(current, chopLimit);
            // The move leaves `current` in an unspecified state, so it has to be cleared before
            // the next entry is gathered.
            list.push_back(std::move(current));
            current.clear();
            quoted = false;
            ++i;
            skipSpaces();
            chopLimit = 0;
        } else {
            // A run of ordinary characters ends only before an ASCII delimiter or at the end of
            // the value. No byte of a multi-byte UTF-8 character equals one of those, so the run
            // never stops in the middle of such a character.
            std::size_t j = i + 1;
            while (j < raw.size() && raw[j] != '\\' && raw[j] != '"' && (raw[j] != ',' || inQuotes)) ++j;
            appendDecoded(raw.substr(i, j - i), current);
            i = j;
        }
    }
    if (!quoted) chopTrailingSpaces(current, chopLimit);
    // Added unconditionally, so the list is never empty: an empty value gives one empty entry and
    // "a," gives two. value() relies on this when it takes the front.
    list.push_back(std::move(current));
    return list;
}

bool startsWith(const Text& text, std::string_view prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin());
}

// One entry's value: the @-forms the dialect uses for types other than text, or the text.
StoredValue typedValue(Text text) {
    // An @-form counts only with its closing ")"; "@ByteArray(abc" without one stays plain text.
    // As the prefixes end in "(", a match also means at least one character follows the prefix, so
    // the ranges cut out below cannot be reversed.
    if (startsWith(text, "@") && !text.empty() && text.back() == ')') {
        if (startsWith(text, "@ByteArray(")) {
            std::string bytes;
            // 11 is the length of "@ByteArray(", and the bound leaves out the final ")", so
            // "@ByteArray()" gives an empty byte string.
            for (std::size_t i = 11; i + 1 < text.size(); ++i) {
                // Each character stands for one byte, so anything above 0xFF has no byte to
                // become.
                if (text[i] > 0xFF) return {StoredValue::Kind::other, "a byte string holding characters that are not bytes"};
                bytes += static_cast<char>(text[i]);
            }
            return StoredValue::ofBytes(std::move(bytes));
        }
        if (startsWith(text, "@String("))
            return {StoredValue::Kind::text, utf8Of(Text(text.begin() + 8, text.end() - 1))};
        // Gives the same default value as value() returns for a key that is not there.
        if (text == U"@Invalid()") return {};
        for (const char* form : {"@Variant(", "@DateTime(", "@Rect(", "@Size(", "@Point("})
            if (startsWith(text, form)) return {StoredValue::Kind::other, "a value of another program's own format"};
    }
    // A doubled "@" stands for text that itself begins with one: "@@home" reads as "@home".
    if (startsWith(text, "@@")) text.erase(0, 1);
    return {StoredValue::Kind::text, utf8Of(text)};
}

// Counts from 1 and by "\n" alone.
std::size_t lineNumberAt(const std::string& text, std::size_t at) {
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// Past the line end at `at` (\n, \r\n, \r), or `at` at the end of the text.
std::size_t pastLineEnd(const std::string& text, std::size_t at) {
    if (at < text.size() && text[at] == '\r') ++at;
    if (at < text.size() && text[at] == '\n') ++at;
    return at;
}

}  // namespace

// Writes what unescapedList() and typedValue() turn back into the same bytes. The bytes 00, "a",
// "," come out as "@ByteArray(\0\x61,)" with the double quotes included: the "a" is a hex digit
// after an escape, and the comma calls for the quotes.
std::string iniByteArray(std::string_view bytes) {
    static const char* const kHex = "0123456789abcdef";
    // No leading zeros: 4 gives "4" and 31 gives "1f". The lowest digit is found first, so each
    // further one goes in front.
    const auto hex = [](unsigned value) {
        std::string out;
        do out.insert(out.begin(), kHex[value % 16]);
        while ((value /= 16) != 0);
        return out;
    };
    std::string out = "@ByteArray(";
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Outside quotes a "," would split the value into a list and a ";" would start a comment.
        if (c == ';' || c == ',' || c == '=') needsQuotes = true;
        // "\x4" followed by "1" would read as "\x41": a hex digit after an escape is escaped too.
        if (escapeNextIfDigit && hexDigit(byte) >= 0) {
            out += "\\x" + hex(byte);
            // The flag stays set, because the escape just written could take in the next digit as
            // well: 04 "1" "2" becomes "\x4\x31\x32".
            continue;
        }
        escapeNextIfDigit = false;
        switch (c) {
        // The reader goes on taking octal digits after "\0", so this escape needs the same care as
        // a hex one. The one-letter escapes have a fixed length and do not.
        case '\0': out += "\\0"; escapeNextIfDigit = true; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        case '"':
        case '\\': out += '\\'; out += c; break;
        default:
            // Bytes from 0x7F up are escaped too, so the result is pure ASCII and passes the UTF-8
            // check in parse() whatever the bytes were.
            if (byte <= 0x1F || byte >= 0x7F) {
                out += "\\x" + hex(byte);
                escapeNextIfDigit = true;
            } else {
                out += c;
            }
        }
    }
    out += ')';
    return needsQuotes ? "\"" + out + "\"" : out;
}

std::optional<PreferencesFile> PreferencesFile::read(const fs::path& file, std::string& why) {
    struct stat st {};
    const int fd = openRegular(file, O_RDONLY, st, why);
    if (fd < 0) {
        // Missing is judged by the entry itself: errno is not the open's own when what opened was
        // refused afterwards. A file where a folder on the way belongs holds no store either.
        struct stat entry {};
        if (::lstat(file.c_str(), &entry) != 0 && (errno == ENOENT || errno == ENOTDIR)) {
            // A missing file is not a failure, so no reason from the attempted open may remain.
            why.clear();
            return PreferencesFile{};
        }
        // If lstat failed for another reason, `entry` is still zeroed, this test is false and the
        // reason from the open stands.
        if (S_ISDIR(entry.st_mode)) why = "a folder is in its place";
        return std::nullopt;
    }
    const Close closing{fd};
    // Checked before the buffer is allocated; a file of exactly kMaxBytes is still accepted.
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > kMaxBytes) {
        why = "it is larger than " + std::to_string(kMaxBytes >> 20) + " MiB";
        return std::nullopt;
    }
    std::string text(static_cast<std::size_t>(st.st_size), '\0');
    if (!readAt(fd, text.data(), text.size(), 0)) {
        why = std::strerror(errno);
        return std::nullopt;
    }
    auto parsed = parse(std::move(text), why);
    // parse() leaves this false, as it knows only text. It is what tells an empty file on disk
    // from a missing one.
    if (parsed) parsed->exists_ = true;
    return parsed;
}

std::optional<PreferencesFile> PreferencesFile::parse(std::string text, std::string& why) {
    if (!ostrel::isUtf8(text)) {
        why = "it is not UTF-8 text";
        return std::nullopt;
    }
    PreferencesFile file;
    file.text_ = std::move(text);
    // index() reports failure by a non-empty string, so it gets a fresh one: text already in the
    // caller's `why` cannot be mistaken for an error.
    std::string invalid;
    file.index(invalid);
    if (invalid.empty()) return file;
    why = std::move(invalid);
    return std::nullopt;
}

// Finds the lines: sections, comments (";" to the end of the line) and key=value entries, whose
// value may run over several lines inside quotes or after a "\" at the end of a line.
void PreferencesFile::index(std::string& why) {
    // setRaw() runs this again on edited text, so earlier results have to go first.
    entries_.clear();
    generalHeaderEnd_.reset();
    const std::string& t = text_;
    // A byte order mark is stepped over but stays in the text.
    std::size_t pos = t.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    bool general = true;  // keys before any section belong to the general one
    while (pos < t.size()) {
        while (pos < t.size() && isSpace(t[pos])) ++pos;
        if (pos >= t.size()) break;
        if (t[pos] == ';') {
            while (pos < t.size() && !isLineEnd(t[pos])) ++pos;
            continue;
        }
        if (t[pos] == '[') {
            std::size_t end = pos;
            while (end < t.size() && !isLineEnd(t[end])) ++end;
            const std::size_t close = t.find(']', pos);
            // The search runs through the whole text, so a "]" found on a later line does not
            // close this section.
            if (close == std::string::npos || close >= end) {
                why = "line " + std::to_string(lineNumberAt(t, pos)) + " opens a section it does not close";
                return;
            }
            std::string section(trimmed(std::string_view(t).substr(pos + 1, close - pos - 1)));
            // Section names are matched without regard to ASCII case; keys are compared exactly.
            std::transform(section.begin(), section.end(), section.begin(),
                           [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
            general = section == "general";
            // Only the first general header is remembered, though keys under a later one count as
            // general too.
            if (general && !generalHeaderEnd_) generalHeaderEnd_ = pastLineEnd(t, end);
            pos = end;
            continue;
        }
        Entry entry;
        entry.begin = pos;
        std::size_t equals = std::string::npos;
        bool inQuotes = false;
        std::size_t i = pos;
        while (i < t.size()) {
            const char c = t[i];
            // The first "=" ends the key, so "a=b=c" has the key "a" and the value "b=c".
            if (c == '=' && equals == std::string::npos) equals = i;
            if (isLineEnd(c) && !inQuotes) break;
            if (c == ';' && !inQuotes) break;
            if (c == '\\') {
                // Steps over the escaped character as well, so that an escaped quote does not
                // toggle `inQuotes` and an escaped line end does not finish the value.
                i += 2;
                // Here i - 1 is the escaped character. A "\r\n" or "\n\r" pair is taken as one
                // line end, as in unescapedList(), while "\n\n" is two.
                if (i <= t.size() && isLineEnd(t[i - 1]) && i < t.size() && isLineEnd(t[i]) && t[i] != t[i - 1]) ++i;
                continue;
            }
            if (c == '"') inQuotes = !inQuotes;
            ++i;
        }
        // A "\" as the last byte carries i one past the end of the text.
        i = std::min(i, t.size());
        if (equals == std::string::npos || equals >= i) {
            why = "line " + std::to_string(lineNumberAt(t, pos)) + " is neither a section, a comment nor a key=value line";
            return;
        }
        entry.key = std::string(trimmed(std::string_view(t).substr(pos, equals - pos)));
        entry.general = general;
        entry.valueBegin = equals + 1;
        // The value stops before a comment or line end, whereas `end` below lies past both.
        entry.valueEnd = i;
        while (i < t.size() && !isLineEnd(t[i])) ++i;  // a comment after the value
        entry.end = pastLineEnd(t, i);
        entries_.push_back(std::move(entry));
        pos = entries_.back().end;
    }
}

StoredValue PreferencesFile::value(std::string_view key) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (!it->general || it->key != key) continue;
        auto list = unescapedList(std::string_view(text_).substr(it->valueBegin, it->valueEnd - it->valueBegin));
        if (list.size() > 1) return {StoredValue::Kind::other, "a list of values"};
        return typedValue(std::move(list.front()));
    }
    return {};
}

// Only bytes take the escaped form; any other kind is written from its integer field, so `value`
// must be one of those two kinds.
void PreferencesFile::set(std::string_view key, const StoredValue& value) {
    setRaw(key, value.kind == StoredValue::Kind::bytes ? iniByteArray(value.text) : std::to_string(value.integer));
}

// `rawValue` goes in unchecked and unescaped, so it must already be in the dialect, with quotes
// around any ";" or "," that belongs to it.
void PreferencesFile::setRaw(std::string_view key, std::string_view rawValue) {
    const std::string line = std::string(key) + "=" + std::string(rawValue) + "\n";
    // These point into entries_, so they hold only until index() rebuilds it at the end.
    std::vector<const Entry*> held;
    for (const auto& entry : entries_)
        if (entry.general && entry.key == key) held.push_back(&entry);
    if (!held.empty()) {
        // From the last to the first, so that the offsets before each one stay right.
        for (auto it = held.rbegin(); it + 1 != held.rend(); ++it) text_.erase((*it)->begin, (*it)->end - (*it)->begin);
        text_.replace(held.front()->begin, held.front()->end - held.front()->begin, line);
    } else {
        // A new key goes after the last general entry or, if there is none, right below the
        // header.
        std::optional<std::size_t> at = generalHeaderEnd_;
        for (const auto& entry : entries_)
            if (entry.general) at = std::max(at.value_or(0), entry.end);
        // No header and no general key: a new section goes in front of the text, with a blank line
        // between it and what follows.
        if (!at) {
            text_.insert(0, "[General]\n" + line + (text_.empty() ? "" : "\n"));
        } else {
            // The last entry may end with the text and have no line end. Adding b=2 to
            // "[General]\na=1" must first supply one, giving "[General]\na=1\nb=2\n".
            const bool ended = *at == 0 || isLineEnd(text_[*at - 1]);
            text_.insert(*at, (ended ? "" : "\n") + line);
        }
    }
    std::string why;
    index(why);
}

std::optional<std::string> PreferencesFile::write(const fs::path& file) const {
    // The call fills in the X's in place, so `pattern` is the temporary file's name from then on.
    // It lies in the same folder as the target because a rename cannot cross file systems.
    std::string pattern = file.string() + ".XXXXXX";
    const int fd = ostrel::sys::mkstemp(pattern.data());
    if (fd < 0) return std::string(std::strerror(errno));
    // Flushed before the rename, so that the final name does not come to stand for contents that
    // are not yet on disk.
    bool written = writeAll(fd, text_) && ostrel::sys::fsync(fd) == 0;
    // Saved at once, since the close that follows may change errno.
    int cause = written ? 0 : errno;
    // The descriptor is closed in either case, but a failure here counts only if nothing failed
    // before, which keeps the first cause.
    if (::close(fd) != 0 && written) {
        written = false;
        cause = errno;
    }
    if (written && ostrel::sys::rename(pattern.c_str(), file.c_str()) != 0) {
        written = false;
        cause = errno;
    }
    if (!written) {
        ::unlink(pattern.c_str());
        // Renaming a file onto a folder gives this error.
        if (cause == EISDIR) return std::string("a folder is in its place");
        return std::string(std::strerror(cause));
    }
    // The rename itself reaches the disk with the folder.
    const fs::path parent = file.has_parent_path() ? file.parent_path() : fs::path(".");
    // The new version is already in place by now, so a failure to open or flush the folder is not
    // reported as a failed write.
    const int folder = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return std::nullopt;
}

}  // namespace quillmere::store::detail
