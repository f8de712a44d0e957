/*
 * Gathers the notices of a scheduled or threshold run, lets the notice log decide which are due,
 * and sends those to the desktop.
 */
#include "commands/Notify.h"

#include <chrono>
#include <iostream>

#include "ostrel/System.h"
#include "ostrel/Volumes.h"
#include "quillmere/Notices.h"
#include "quillmere/Trend.h"

namespace quillmere {

void notifyDesktop(const store::SessionReport& session, const std::string& origin,
                   const ostrel::CleanerEnvironment& env, const store::History& history) {
    if (origin != "schedule" && origin != "threshold") return;
    // Without a service nothing is sent, so no warning is marked as sent either.
    if (!ostrel::platform::desktopNotificationsReachable()) return;
    const auto now = std::chrono::system_clock::now();
    std::vector<store::Notice> notices;
    // A session that was not recorded gets no notice of its clean, but the space warnings below
    // are still considered.
    if (session.recorded)
        if (auto cleaned = store::cleanNotice(session.report, origin, now)) notices.push_back(std::move(*cleaned));
    const auto volume = ostrel::volumeSpace(env.home);
    const auto trend = store::readTrend(history, volume);
    for (auto& warning : store::spaceWarnings(volume, session.settings.lowSpacePercent, trend.trend.disk))
        notices.push_back(std::move(warning));
    std::optional<std::string> problem;
    // One `now` serves both the clean's notice and the log. A problem with the log is printed only
    // after the due notices are sent, so it does not hold them back.
    for (const auto& notice : store::NoticeLog(history).due(notices, now, &problem))
        ostrel::platform::sendDesktopNotification(notice.title, notice.body);
    if (problem) std::cerr << "quillmere: " << *problem << "\n";
}

}  // namespace quillmere
