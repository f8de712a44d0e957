#pragma once
// The files that hand a scheduled clean to the system's own scheduler: a systemd user service and
// timer, or a launchd agent. Pure text, made on every system so that each can be checked anywhere.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

enum class Frequency { hourly, daily, weekly };

struct Schedule {
    Frequency frequency = Frequency::daily;
    /// Local time of day; an hourly schedule uses only the minute. Weekly runs are on Sundays.
    int hour = 3;
    int minute = 0;
    /// The absolute path of the command followed by its arguments.
    std::vector<std::string> command;
};

/// "hourly", "daily", "weekly".
std::string frequencyName(Frequency frequency);
/// "every hour at :15", "every day at 03:00", "every Sunday at 03:00".
std::string describeSchedule(const Schedule& schedule);
/// "HH:MM" with 0-23 and 0-59 (one-digit hours allowed); nothing for anything else.
std::optional<std::pair<int, int>> parseTimeOfDay(std::string_view text);

/// Why `word` cannot be written into a unit or agent file: control characters or bytes that are
/// not UTF-8 (neither format can carry them). Nothing when it can.
std::optional<std::string> unschedulable(std::string_view word);

/// Why systemd cannot run the schedule's command whatever the quoting (a program path holding
/// ', " or \\); nothing when it can.
std::optional<std::string> systemdCannotRun(const Schedule& schedule);
/// Why a launchd property list cannot carry the schedule's command (a word holding U+FFFE or
/// U+FFFF, which XML has no character for); nothing when it can.
std::optional<std::string> launchdCannotCarry(const Schedule& schedule);

/// One word of an ExecStart= line that systemd reads back as exactly `word`: double-quoted, with
/// backslash and quote escaped, % doubled so that no specifier expands, in an argument (not in
/// the `executable` path, where systemd expands none) $ doubled so that no variable does, and the
/// code points systemd's parser refuses as text (U+FFFF, U+FDD0...) written as \\x escapes.
std::string systemdWord(std::string_view word, bool executable = false);
/// The timer's OnCalendar= value, for example "Sun *-*-* 03:00:00".
std::string onCalendar(const Schedule& schedule);
std::string systemdService(const Schedule& schedule);
std::string systemdTimer(const Schedule& schedule);

/// The agent's label: the bundle identifier the settings store uses, followed by ".clean".
std::string launchdLabel();
/// Text as XML character data or attribute value: & < > " ' escaped.
std::string xmlEscaped(std::string_view text);
/// A launchd agent property list with `label`, the command's words as ProgramArguments, a
/// StartCalendarInterval and both outputs appended to `logFile`.
std::string launchdAgent(const Schedule& schedule, std::string_view label, const std::filesystem::path& logFile);

}  // namespace quillmere
