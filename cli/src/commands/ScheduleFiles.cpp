#include "commands/ScheduleFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "ostrel/Utf8.h"
#include "quillmere/StoreNames.h"

namespace quillmere {
namespace {

std::string twoDigits(int n) {
    char text[8];
    std::snprintf(text, sizeof text, "%02d", n);
    return text;
}

// The code point of the well-formed sequence of `length` bytes at `i`.
std::uint32_t codePoint(std::string_view text, std::size_t i, std::size_t length) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::uint32_t value = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
    for (std::size_t k = 1; k < length; ++k) value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    return value;
}

// Code points that systemd's unit parser refuses in a unit file ("not UTF-8 clean"): U+FDD0 to
// U+FDEF and the last two of every plane (U+FFFE, U+FFFF, U+1FFFE...).
bool noncharacter(std::uint32_t value) { return (value >= 0xFDD0 && value <= 0xFDEF) || (value & 0xFFFE) == 0xFFFE; }

}  // namespace

std::string frequencyName(Frequency frequency) {
    switch (frequency) {
    case Frequency::hourly: return "hourly";
    case Frequency::daily: return "daily";
    case Frequency::weekly: return "weekly";
    }
    return "daily";
}

std::string describeSchedule(const Schedule& schedule) {
    const std::string time = twoDigits(schedule.hour) + ":" + twoDigits(schedule.minute);
    switch (schedule.frequency) {
    case Frequency::hourly: return "every hour at :" + twoDigits(schedule.minute);
    case Frequency::daily: return "every day at " + time;
    case Frequency::weekly: return "every Sunday at " + time;
    }
    return time;
}

std::optional<std::pair<int, int>> parseTimeOfDay(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || colon > 2 || text.size() != colon + 3) return std::nullopt;
    int parts[2] = {0, 0};
    const std::string_view fields[2] = {text.substr(0, colon), text.substr(colon + 1)};
    for (int k = 0; k < 2; ++k) {
        for (const char c : fields[k]) {
            if (c < '0' || c > '9') return std::nullopt;
            parts[k] = parts[k] * 10 + (c - '0');
        }
    }
    if (parts[0] > 23 || parts[1] > 59) return std::nullopt;
    return std::pair{parts[0], parts[1]};
}

std::optional<std::string> unschedulable(std::string_view word) {
    for (std::size_t i = 0; i < word.size();) {
        const auto c = static_cast<unsigned char>(word[i]);
        if (c < 0x20 || c == 0x7F) return "it holds a control character";
        const std::size_t length = ostrel::utf8SequenceLength(word, i);
        if (length == 0) return "it is not valid UTF-8";
        i += length;
    }
    return std::nullopt;
}

std::optional<std::string> systemdCannotRun(const Schedule& schedule) {
    if (schedule.command.empty()) return std::nullopt;
    // systemd refuses an executable path with these ("Executable name contains special characters"),
    // however it is quoted.
    if (schedule.command.front().find_first_of("'\"\\") != std::string::npos)
        return "systemd cannot run a program whose path holds ', \" or \\ (" + schedule.command.front() +
               "); install or link it in a folder whose path has none of them";
    return std::nullopt;
}

std::optional<std::string> launchdCannotCarry(const Schedule& schedule) {
    for (const auto& word : schedule.command) {
        for (std::size_t i = 0; i < word.size();) {
            const std::size_t length = std::max<std::size_t>(1, ostrel::utf8SequenceLength(word, i));
            const std::uint32_t value = length > 1 ? codePoint(word, i, length) : 0;
            // XML has no character U+FFFE or U+FFFF, escaped or not.
            if (value == 0xFFFE || value == 0xFFFF)
                return "\"" + word + "\" holds U+FFFE or U+FFFF, which a property list cannot carry";
            i += length;
        }
    }
    return std::nullopt;
}

std::string systemdWord(std::string_view word, bool executable) {
    // A lone ";" would end the command and start another, even quoted.
    if (word == ";") return "\\;";
    static constexpr char hex[] = "0123456789abcdef";
    std::string out = "\"";
    for (std::size_t i = 0; i < word.size();) {
        const std::size_t length = std::max<std::size_t>(1, ostrel::utf8SequenceLength(word, i));
        if (length > 1 && noncharacter(codePoint(word, i, length))) {
            // The parser refuses these bytes as they are, and takes them as C escapes.
            for (std::size_t k = 0; k < length; ++k) {
                const auto byte = static_cast<unsigned char>(word[i + k]);
                out += {'\\', 'x', hex[byte >> 4], hex[byte & 0xF]};
            }
            i += length;
            continue;
        }
        const char c = word[i++];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '%': out += "%%"; break;
        // Variables expand in the arguments only; the executable's path is taken as written.
        case '$': out += executable ? "$" : "$$"; break;
        default: out += c;
        }
    }
    return out + "\"";
}

std::string onCalendar(const Schedule& schedule) {
    const std::string minute = twoDigits(schedule.minute);
    switch (schedule.frequency) {
    case Frequency::hourly: return "*-*-* *:" + minute + ":00";
    case Frequency::daily: return "*-*-* " + twoDigits(schedule.hour) + ":" + minute + ":00";
    case Frequency::weekly: return "Sun *-*-* " + twoDigits(schedule.hour) + ":" + minute + ":00";
    }
    return "daily";
}

std::string systemdService(const Schedule& schedule) {
    std::string exec;
    for (const auto& word : schedule.command) exec += (exec.empty() ? "" : " ") + systemdWord(word, exec.empty());
    // A oneshot service logs to the journal; low priorities keep a build running beside it fast.
    return "# Written by `quillmere schedule install`; `quillmere schedule remove` deletes it.\n"
           "[Unit]\n"
           "Description=Quillmere: remove regenerable developer caches (" + frequencyName(schedule.frequency) + ")\n"
           "\n"
           "[Service]\n"
           "Type=oneshot\n"
           "ExecStart=" + exec + "\n"
           "Nice=10\n"
           "IOSchedulingClass=idle\n";
}

std::string systemdTimer(const Schedule& schedule) {
    // Persistent: a run missed while the machine was off or asleep starts when it is back.
    return "# Written by `quillmere schedule install`; `quillmere schedule remove` deletes it.\n"
           "[Unit]\n"
           "Description=Quillmere: clean " + describeSchedule(schedule) + "\n"
           "\n"
           "[Timer]\n"
           "OnCalendar=" + onCalendar(schedule) + "\n"
           "Persistent=true\n"
           "Unit=quillmere-clean.service\n"
           "\n"
           "[Install]\n"
           "WantedBy=timers.target\n";
}

std::string launchdLabel() {
    std::string domain = store::kOrganizationDomain;
    std::string reversed;
    while (!domain.empty()) {
        const auto dot = domain.rfind('.');
        const std::size_t start = dot == std::string::npos ? 0 : dot + 1;
        reversed += (reversed.empty() ? "" : ".") + domain.substr(start);
        domain.erase(dot == std::string::npos ? 0 : dot);
    }
    return reversed + "." + store::kApplicationName + ".clean";
}

std::string xmlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&apos;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string launchdAgent(const Schedule& schedule, std::string_view label, const std::filesystem::path& logFile) {
    const auto key = [](const char* name) { return std::string("\t<key>") + name + "</key>\n"; };
    const auto string = [](std::string_view text, const char* indent) {
        return std::string(indent) + "<string>" + xmlEscaped(text) + "</string>\n";
    };
    const auto integer = [](const char* name, int value) {
        return std::string("\t\t<key>") + name + "</key>\n\t\t<integer>" + std::to_string(value) + "</integer>\n";
    };
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n<dict>\n";
    out += key("Label") + string(label, "\t");
    out += key("ProgramArguments") + "\t<array>\n";
    for (const auto& word : schedule.command) out += string(word, "\t\t");
    out += "\t</array>\n";
    out += key("StartCalendarInterval") + "\t<dict>\n";
    if (schedule.frequency == Frequency::weekly) out += integer("Weekday", 0);
    if (schedule.frequency != Frequency::hourly) out += integer("Hour", schedule.hour);
    out += integer("Minute", schedule.minute);
    out += "\t</dict>\n";
    out += key("StandardOutPath") + string(logFile.string(), "\t");
    out += key("StandardErrorPath") + string(logFile.string(), "\t");
    out += key("ProcessType") + string("Background", "\t");
    out += key("LowPriorityIO") + "\t<true/>\n";
    out += "</dict>\n</plist>\n";
    return out;
}

}  // namespace quillmere
