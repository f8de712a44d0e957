/*
 * Builds the translated sentences that the app's message lines, captions and buttons show. Facts
 * worded by quillmere/Wording.h come in as std::string, go through startOfLine for their capital
 * letter and then get a translated piece of advice or a full stop where they need one; the other
 * sentences are translated here directly. Sizes mostly arrive already formatted, while paths,
 * times and failures are put into words by the helpers of DisplayText. The functions keep no state
 * of their own, so their order of calls does not matter.
 */
#include "text/MessageText.h"

#include <QCoreApplication>
#include <algorithm>

#include "quillmere/Wording.h"
#include "text/DisplayText.h"

namespace tarnwick::text {

QString startOfLine(const std::string& text) {
    QString line = QString::fromStdString(text);
    // Indexing the first character needs a non-empty string, so an empty text comes back empty. A
    // first character without an upper case, such as "/" or a digit, stays as it is.
    if (!line.isEmpty()) line[0] = line[0].toUpper();
    return line;
}

QString ready(bool demoMode, const std::optional<std::string>& demoProblem) {
    // A failed demo tree outranks the mode: with a problem set, the reason is shown whatever
    // demoMode says.
    if (demoProblem)
        return QCoreApplication::translate("MessageText", "Demo data could not be made: %1")
            .arg(QString::fromStdString(*demoProblem));
    return demoMode ? QCoreApplication::translate("MessageText", "Ready (demo data)")
                    : QCoreApplication::translate("MessageText", "Ready");
}

QString lastScan(const QTime& when, const QLocale& locale) {
    return QCoreApplication::translate("MessageText", "Last scan: %1").arg(time(when, locale));
}

QString cleanRefusal(const quillmere::store::SessionReport& session) {
    using quillmere::store::Refusal;
    // The store's refusal ends in its own full stop, so the cases below add just a space and the
    // advice. A refusal without a case of its own is shown as the bare fact.
    const QString fact = startOfLine(quillmere::store::cleanRefused(session.refusal, session.reason));
    switch (session.refusal) {
    case Refusal::busy:
        return fact + QLatin1Char(' ') + QCoreApplication::translate("MessageText", "Try again when it has finished.");
    case Refusal::settingsUnreadable:
        return fact + QLatin1Char(' ') + QCoreApplication::translate("MessageText", "Open Settings and apply them to clean.");
    case Refusal::scanOutdated:
        return fact + QLatin1Char(' ') + QCoreApplication::translate("MessageText", "Rescan to see what they find.");
    default: return fact;
    }
}

QString cleanOutcome(const ostrel::CleanReport& report, qint64 attempted, const std::filesystem::path& home) {
    QStringList parts;
    // The parts go from the whole clean to single items: cancelled, failed, left in use. Each is a
    // finished sentence, so one space joins them, and with no parts the join gives the empty
    // string.
    if (report.interrupted) parts << startOfLine(quillmere::store::cleanInterrupted());
    // An empty text is kept out of the list, since joining it would leave a stray space in the
    // line.
    if (const QString failed = cleanFailures(report.failures, attempted, home); !failed.isEmpty()) parts << failed;
    // Left on purpose, not failed: a running program uses them, and the user may want to close it.
    if (!report.inUse.empty()) {
        const auto& held = report.inUse.front();
        // The store's wording takes a std::string, so the path is shortened to "~" first and
        // converted afterwards.
        const QString left =
            startOfLine(quillmere::store::leftInUse(ostrel::inUseReason(held.process), homePath(held.url, home).toStdString()));
        // The first held item is named and the others are counted: three held items give more = 2
        // and "; 2 more left alone as well.", while one gives 0 and a plain full stop.
        const auto more = static_cast<int>(report.inUse.size()) - 1;
        parts << (more == 0
                      ? QCoreApplication::translate("MessageText", "%1.").arg(left)
                      : QCoreApplication::translate("MessageText", "%1; %n more left alone as well.", "", more).arg(left));
    }
    return parts.join(QLatin1Char(' '));
}

QString putBackOutcome(const quillmere::store::PutBackReport& report, const std::filesystem::path& home) {
    using quillmere::store::PutBackRefusal;
    using Outcome = quillmere::store::PutBackItem::Outcome;
    // These three refusals concern the record of one clean, so their sentence names that clean by
    // time and id. They must return here, because the branch below words a refusal without either.
    if (report.refusal == PutBackRefusal::noSuchClean || report.refusal == PutBackRefusal::nothingRecorded ||
        report.refusal == PutBackRefusal::damagedLine) {
        // Gives "the clean of 2026-12-16 15:04" when the time is known and "the clean" when it is
        // not. The time is formatted in the default locale, as this function is handed none.
        const QString from =
            report.cleanTime
                ? QCoreApplication::translate("MessageText", "the clean of %1")
                      .arg(dateTime(QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                                        report.cleanTime->time_since_epoch())
                                                                        .count()),
                                    QLocale()))
                : QCoreApplication::translate("MessageText", "the clean");
        return startOfLine(quillmere::store::putBackRefusedFrom(report, from.toStdString(), report.cleanID)) +
               QLatin1Char('.');
    }
    // Busy gets advice after the fact, so the store's text must already end its sentence; no full
    // stop is added in this branch.
    if (report.refusal != PutBackRefusal::none) {
        const QString fact = startOfLine(quillmere::store::putBackRefused(report.refusal, report.reason));
        return report.refusal == PutBackRefusal::busy
                   ? fact + QLatin1Char(' ') + QCoreApplication::translate("MessageText", "Try again when it has finished.")
                   : fact;
    }
    QString text = startOfLine(quillmere::store::putBackSummary(report));
    // Several items may have been refused, but the line names the first in the report's order with
    // its reason.
    const auto refused =
        std::find_if(report.items.begin(), report.items.end(), [](const auto& item) { return item.outcome == Outcome::refused; });
    // The three texts go into one arg call, which fills the places in a single pass; with chained
    // calls a "%2" inside a file name would be taken for a place to fill.
    if (refused != report.items.end())
        text = QCoreApplication::translate("MessageText", "%1: %2 (%3)")
                   .arg(text, homePath(refused->path, home), QString::fromStdString(refused->reason));
    text += QLatin1Char('.');
    // Added after the full stop, because a problem with the history is a sentence of its own and
    // does not undo the put-back.
    if (report.historyProblem) text += QLatin1Char(' ') + startOfLine(*report.historyProblem);
    return text;
}

QString puttingBack() { return QCoreApplication::translate("MessageText", "Putting back\u2026"); }

QString settingsUnread(const std::string& problem) {
    // The advice is the same source text as in cleanRefusal, so both share one translation; a
    // change to one wording needs the same change in the other.
    return startOfLine(quillmere::store::usingDefaults(problem)) + QLatin1Char(' ') +
           QCoreApplication::translate("MessageText", "Open Settings and apply them to clean.");
}

QString resultsOutdated() {
    return QCoreApplication::translate("MessageText",
                                       "The settings changed since the last scan: Rescan to see what they find before cleaning.");
}

QString wholeComputerRefused() {
    return QCoreApplication::translate(
        "MessageText", "\"/\" is the whole computer, not a project folder; choose the folder that holds your projects.");
}

QString planSaved(qint64 items, const QString& bytes, const QString& file) {
    return startOfLine(quillmere::store::planWritten(items, bytes.toStdString(), file.toStdString()));
}

QString movedToTrash(const QString& bytes, bool dryRun) {
    return dryRun ? QCoreApplication::translate("MessageText", "%1 would be moved to Trash; nothing was moved.").arg(bytes)
                  : QCoreApplication::translate("MessageText", "%1 moved to Trash. It frees its space once the Trash is emptied.")
                        .arg(bytes);
}

QString stillInTrash(const QString& bytes) {
    return QCoreApplication::translate("MessageText", "%1 is still in the Trash.").arg(bytes);
}

QString cleanButton(bool dryRun) {
    return dryRun ? QCoreApplication::translate("MessageText", "Preview Clean")
                  : QCoreApplication::translate("MessageText", "Clean Now");
}

QString dryRunNotice() {
    return QCoreApplication::translate("MessageText", "Dry run is on: the clean shows what it would remove and removes nothing.");
}

QString diskChange(const QString& change) {
    return QCoreApplication::translate("MessageText", "Disk free space: %1").arg(change);
}

QString freeSpace(const QString& available, const QString& important) {
    return QCoreApplication::translate("MessageText", "Free: %1 \u00b7 %2 for important use").arg(available, important);
}

QString volumeSpace(const QString& available, const QString& total) {
    return QCoreApplication::translate("MessageText", "%1 free of %2").arg(available, total);
}

QString recentClean(const QString& when, const QString& what, const QString& origin) {
    return QCoreApplication::translate("MessageText", "%1  %2 (%3)").arg(when, what, origin);
}

QString budgetAmount(const std::optional<std::int64_t>& budget, const QLocale& locale) {
    // No value and zero differ: an empty optional reads "no budget", while a stored 0 is a limit
    // and reads "at most" with the text for zero bytes.
    return budget ? QCoreApplication::translate("MessageText", "at most %1").arg(bytes(*budget, locale))
                  : QCoreApplication::translate("MessageText", "no budget");
}

}  // namespace tarnwick::text
