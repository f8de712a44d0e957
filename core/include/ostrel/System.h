#pragma once
// What the store and both front ends ask of the system they run on. One implementation per system
// lives in the core's platform folders; nothing above the core tests which system it is built for.

#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>

#include "ostrel/Records.h"

namespace ostrel::platform {

/// The system this build runs on, which chooses the live environment's folder layout.
OperatingSystem runningSystem();

/// The current user's home folder. Never empty.
std::filesystem::path homeFolder();

/// The folder that keeps this program's own records (the history of cleans):
/// ~/Library/Application Support/Quillmere on macOS, $XDG_STATE_HOME/quillmere on Linux (when
/// that variable is an absolute path, else ~/.local/state/quillmere). Not created.
std::filesystem::path stateFolder();

/// The absolute path of the running program with symbolic links resolved; empty when the system
/// cannot tell.
std::optional<std::filesystem::path> executablePath();

/// Milliseconds since this process was started, by the system's own record of its start; empty
/// when the system does not say.
std::optional<double> millisecondsSinceProcessStart();

/// The modification time that `st` records, to the precision of the clock type.
TimePoint modificationTime(const struct ::stat& st);
/// The status-change time (ctime) that `st` records: set by the system on every change of the
/// entry's content, name count or attributes, and never set back by anyone but the clock.
TimePoint changeTime(const struct ::stat& st);
/// The last-access time (atime) that `st` records; how often the system updates it depends on the
/// mount (relatime, noatime), so it only ever adds to what the other two times say.
TimePoint accessTime(const struct ::stat& st);

/// Shows a notification through the desktop's own service, for a program without a window: on
/// Linux the freedesktop notification service of the session bus, through gdbus, bounded to a few
/// seconds. True when the service took it; false, doing nothing, without a session bus or gdbus,
/// and on macOS, where only an application bundle may post to the notification centre.
bool sendDesktopNotification(const std::string& title, const std::string& body);
/// Whether sendDesktopNotification has a service to reach: a session bus and gdbus on Linux.
bool desktopNotificationsReachable();

}  // namespace ostrel::platform
