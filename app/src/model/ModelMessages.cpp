/*
 * Holds the model's messages and maps a ShownState to the words of the status line and the ring.
 * Message lines are stored separately and joined only by compose(), so a line that was set shows
 * up in errorMessage() after the next compose(). The functions for status and ring are static and
 * depend on their arguments alone, and ringSummary() builds on the caption and status functions.
 */
#include "model/ModelMessages.h"

#include <QCoreApplication>
#include <QStringList>

#include "text/MessageText.h"

namespace tarnwick {

void ModelMessages::setProblem(Line line, const std::optional<std::string>& problem) {
    set(line, problem ? text::startOfLine(*problem) : QString());
}

bool ModelMessages::compose(bool outdated) {
    QStringList shown;
    // The order of the Line enum is the order on screen. As Clean comes first, the note on
    // outdated results takes the place of the missing clean message: with only Roots set and
    // `outdated` true, that note stands above the Roots line.
    for (int at = 0; at < LineCount; ++at) {
        if (!lines_[at].isEmpty()) shown << lines_[at];
        // Beside a clean's own message it would say the same again.
        if (at == Clean && outdated && lines_[Clean].isEmpty()) shown << text::resultsOutdated();
    }
    const QString message = shown.isEmpty() ? QString() : shown.join(QLatin1Char('\n'));
    // Qt treats a null and an empty string as equal, so the null state is compared separately.
    if (message == errorMessage_ && message.isNull() == errorMessage_.isNull()) return false;
    errorMessage_ = message;
    return true;
}

bool ModelMessages::setPutBackText(QString text) {
    if (text == putBackText_) return false;
    putBackText_ = std::move(text);
    return true;
}

QString ModelMessages::statusText(const ShownState& state, bool demoMode, const std::optional<std::string>& demoProblem) {
    switch (state.phase) {
    case ShownState::Idle: return text::ready(demoMode, demoProblem);
    case ShownState::Scanning: return QCoreApplication::translate("ModelMessages", "Scanning\u2026");
    case ShownState::Cleaning: return QCoreApplication::translate("ModelMessages", "Cleaning\u2026");
    case ShownState::Done:
        return state.dryRun ? QCoreApplication::translate("ModelMessages", "Dry run, nothing removed")
                            : QCoreApplication::translate("ModelMessages", "Done");
    }
    return {};
}

QString ModelMessages::ringCaption(const ShownState& state) {
    switch (state.phase) {
    case ShownState::Scanning: return QCoreApplication::translate("ModelMessages", "Scanning\u2026");
    case ShownState::Cleaning: return QCoreApplication::translate("ModelMessages", "Cleaning\u2026");
    case ShownState::Done:
        // A put-back is the latest thing that happened to the clean, so it is tested before the
        // Trash and dry-run captions, which would otherwise describe the earlier step.
        if (state.putBack) return QCoreApplication::translate("ModelMessages", "Put Back from Trash");
        if (state.trash)
            return state.dryRun ? QCoreApplication::translate("ModelMessages", "Would move to Trash")
                                : QCoreApplication::translate("ModelMessages", "Moved to Trash");
        return state.dryRun ? QCoreApplication::translate("ModelMessages", "Would free")
                            : QCoreApplication::translate("ModelMessages", "Recovered Space");
    case ShownState::Idle: break;
    }
    return QCoreApplication::translate("ModelMessages", "Cleanable Space");
}

QString ModelMessages::ringStatus(const ShownState& state) {
    switch (state.phase) {
    case ShownState::Scanning:
    case ShownState::Cleaning: return {};
    case ShownState::Done:
        if (state.putBack)
            return state.putBackLeft ? QCoreApplication::translate("ModelMessages", "Partly put back")
                                     : QCoreApplication::translate("ModelMessages", "Back in place");
        // The first match wins: a dry run is named as such before its failures are looked at, and
        // failures hide the Trash or saved wording.
        if (state.dryRun) return QCoreApplication::translate("ModelMessages", "Dry run");
        if (state.failures) return QCoreApplication::translate("ModelMessages", "Partly cleaned");
        return state.trash ? QCoreApplication::translate("ModelMessages", "In Trash")
                           : QCoreApplication::translate("ModelMessages", "Saved");
    case ShownState::Idle: break;
    }
    // Not "Ready" while Clean Now waits for a scan with the settings in force.
    if (state.outdated) return QCoreApplication::translate("ModelMessages", "Settings changed");
    return state.found ? QCoreApplication::translate("ModelMessages", "Ready")
                       : QCoreApplication::translate("ModelMessages", "All clean");
}

// While idle only outdated results warn, and while scanning or cleaning nothing does. Once done, a
// put-back's outcome replaces the clean's failures as the reason.
bool ModelMessages::ringWarning(const ShownState& state) {
    if (state.phase == ShownState::Idle) return state.outdated;
    if (state.phase != ShownState::Done) return false;
    if (state.putBack) return state.putBackLeft;
    return state.failures;
}

QString ModelMessages::ringSummary(const ShownState& state, const QString& figure) {
    // ringStatus() is empty while busy, so the full pattern would end in a dangling comma.
    // Otherwise an idle state with findings and the figure "1 GB" reads "Cleanable Space: 1 GB,
    // Ready".
    if (state.busy()) return ringCaption(state);
    return QCoreApplication::translate("ModelMessages", "%1: %2, %3").arg(ringCaption(state), figure, ringStatus(state));
}

}  // namespace tarnwick
