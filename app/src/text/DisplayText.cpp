/*
 * Turns the engine's figures, times, paths and failures into the words the window shows. Most
 * functions stand alone and keep no changing state; cleanFailures builds on failure, which in turn
 * uses homePath, shortenedIn and lowerFirst. Sentences are looked up at each call through
 * QCoreApplication::translate, so a translator has to be installed before the first call for its
 * words to appear. Sentences that come ready from the store library are only converted to QString.
 */
#include "text/DisplayText.h"

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <limits>

#include "ostrel/FormatBytes.h"
#include "ostrel/HomePath.h"
#include "quillmere/Trend.h"
#include "quillmere/Wording.h"

namespace tarnwick::text {

QString catalogue(const std::string& english) {
    // The English text is itself the lookup key; translate returns it unchanged when there is no
    // translation.
    return QCoreApplication::translate("Rules", english.c_str());
}

QString blockedReason(const std::string& reason) {
    // The scanner names the program that holds the rule's folders: "<program> is open".
    static const std::string open = " is open";
    // The size test keeps the subtraction from wrapping around and refuses a reason without a
    // name. "Editor is open" has 14 characters and the ending 8, so the first 6, "Editor", become
    // %1.
    if (reason.size() > open.size() && reason.compare(reason.size() - open.size(), open.size(), open) == 0)
        return QCoreApplication::translate("DisplayText", "%1 is open").arg(QString::fromStdString(reason.substr(0, reason.size() - open.size())));
    return QString::fromStdString(reason);
}

QString bytes(qint64 bytes, const QLocale& locale) {
    return QString::fromStdString(
        ostrel::formatBytes(bytes, locale.decimalPoint().toStdString(), locale.groupSeparator().toStdString()));
}

QString sharedBlocks(qint64 frees, qint64 shared, const QLocale& locale) {
    return QString::fromStdString(ostrel::sharedBlocksText(frees, shared, locale.decimalPoint().toStdString(),
                                                           locale.groupSeparator().toStdString()));
}

QString signedBytes(qint64 value, const QLocale& locale) {
    // The magnitude is formatted like every other figure; the sign goes in front.
    const QString sign = value > 0 ? QStringLiteral("+") : value < 0 ? QStringLiteral("\u2212") : QString();
    // The lowest qint64 has no positive counterpart and negating it would overflow, so the highest
    // value stands in, one byte short. Zero passes through and gets no sign.
    const qint64 magnitude = value == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max()
                                                                          : (value < 0 ? -value : value);
    return sign + bytes(magnitude, locale);
}

QString growthThisWeek(qint64 value, const QLocale& locale) {
    return QCoreApplication::translate("DisplayText", "%1 this week").arg(signedBytes(value, locale));
}

QString diskFullForecast(double days, int horizon) {
    const int whole = quillmere::store::wholeDays(days);
    // Written as a negation so that NaN, for which each comparison is false, gives no forecast
    // either. The second test drops a value below the horizon whose whole-day figure reaches it:
    // with a horizon of 30, 29.7 days is left out if it is counted as 30.
    if (!(days < horizon) || whole >= horizon) return {};
    return QCoreApplication::translate("DisplayText", "Disk %1").arg(QString::fromStdString(quillmere::store::fullAtThisRate(days)));
}

QString itemCount(qint64 count) { return QString::fromStdString(quillmere::store::itemCount(count)); }

QString partOf(const QString& part, const QString& whole) {
    return QCoreApplication::translate("DisplayText", "%1 of %2").arg(part, whole);
}

QString itemCountOf(qint64 part, qint64 total) { return QString::fromStdString(quillmere::store::itemCountOf(part, total)); }

// Picks the largest fitting unit and cuts off the remainder: 119 seconds is "1 minute ago". An
// absent time gives an empty string, and a time later than `now` gives a negative count, which
// ends up as "just now".
QString age(const std::optional<ostrel::TimePoint>& modified, ostrel::TimePoint now) {
    if (!modified) return {};
    using namespace std::chrono;
    const auto seconds = duration_cast<std::chrono::seconds>(now - *modified).count();
    const qint64 minutes = seconds / 60;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    // Each count has its own sentence: a language may inflect the unit and place "ago" anywhere.
    if (minutes < 1) return QCoreApplication::translate("DisplayText", "just now");
    if (hours < 1) return minutes == 1 ? QCoreApplication::translate("DisplayText", "1 minute ago") : QCoreApplication::translate("DisplayText", "%n minutes ago", "", int(minutes));
    if (days < 1) return hours == 1 ? QCoreApplication::translate("DisplayText", "1 hour ago") : QCoreApplication::translate("DisplayText", "%n hours ago", "", int(hours));
    if (days < 14) return days == 1 ? QCoreApplication::translate("DisplayText", "1 day ago") : QCoreApplication::translate("DisplayText", "%n days ago", "", int(days));
    // Weeks serve from 14 to 59 days and months, taken as 30 days, from 60 to 364. So 59 days
    // reads as 8 weeks, 60 as 2 months, 364 as 12 months and 365 as 1 year; the later start for
    // months means their count is at least 2.
    const int weeks = static_cast<int>(days / 7);
    const int months = static_cast<int>(days / 30);
    const qint64 years = days / 365;
    // Capped before the cast, as the plural count is an int.
    const int shownYears = static_cast<int>(std::min<qint64>(years, 1 << 30));
    if (days < 60) return QCoreApplication::translate("DisplayText", "%n weeks ago", "", weeks);
    if (days < 365) return QCoreApplication::translate("DisplayText", "%n months ago", "", months);
    return years == 1 ? QCoreApplication::translate("DisplayText", "1 year ago") : QCoreApplication::translate("DisplayText", "%n years ago", "", shownYears);
}

QString time(const QTime& time, const QLocale& locale) {
    // The C locale's short style carries seconds; every real locale's has hours and minutes only.
    return locale.language() == QLocale::C ? time.toString(QStringLiteral("HH:mm"))
                                           : locale.toString(time, QLocale::ShortFormat);
}

QString dateTime(const QDateTime& when, const QLocale& locale) {
    return locale.language() == QLocale::C ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                           : locale.toString(when, QLocale::ShortFormat);
}

// decodeName reads the bytes the way Qt reads file names, which need not match a plain UTF-8
// conversion.
QString path(const std::filesystem::path& path) { return QFile::decodeName(path.c_str()); }

QString homePath(const std::filesystem::path& path, const std::filesystem::path& home) {
    return QFile::decodeName(ostrel::shortenHome(path, home).c_str());
}

QString wrappablePath(const QString& path) {
    QString out = path;
    // The zero-width space lets a long path break after a slash. The result is for display only:
    // with the extra characters it no longer names the file.
    out.replace(QLatin1Char('/'), QStringLiteral("/\u200b"));
    return out;
}

namespace {

// `text` with every absolute path below `home` written from "~" (a message names the paths it
// failed on in full).
QString shortenedIn(QString text, const std::filesystem::path& home) {
    const QString full = path(home);
    // An empty home would match at every position, and "/" would turn separators into "~".
    if (full.isEmpty() || full == QLatin1String("/")) return text;
    // The search resumes one character on, which after a replacement is just behind the new "~".
    for (qsizetype at = text.indexOf(full); at >= 0; at = text.indexOf(full, at + 1)) {
        // Both ends must be path boundaries. With the home "/home/u", "/home/u/x" becomes "~/x",
        // but "/home/user" fails at its end and "/mnt/home/u" at its start, so both stay as they
        // are.
        const qsizetype end = at + full.size();
        const bool whole = end == text.size() || text.at(end) == QLatin1Char('/') || text.at(end) == QLatin1Char(':') ||
                           text.at(end).isSpace() || text.at(end) == QLatin1Char(')');
        const bool starts = at == 0 || text.at(at - 1).isSpace() || text.at(at - 1) == QLatin1Char('(');
        if (whole && starts) text.replace(at, full.size(), QStringLiteral("~"));
    }
    return text;
}

QString lowerFirst(QString text) {
    // An acronym ("EIO") keeps its case.
    if (text.size() > 1 && text.at(0).isUpper() && text.at(1).isLower()) text[0] = text.at(0).toLower();
    return text;
}

}  // namespace

// Says the item first and the cause in brackets. The message is tried as one of the fixed texts,
// then as a path with a cause, and otherwise is quoted whole with its home paths shortened.
QString failure(const ostrel::CleanFailure& failure, const std::filesystem::path& home) {
    const QString item = homePath(failure.url, home);
    QString reason = QString::fromStdString(failure.message);
    // The engine's fixed texts name the item again; the item is said first here.
    // The engine's texts are English and fixed; they are matched as such and said in the user's words.
    for (const auto& [prefix, words] :
         {std::pair{QStringLiteral("Refused to delete unsafe path: "),
                    QCoreApplication::translate("DisplayText", "refused: outside the folders a clean may remove from")},
          std::pair{QStringLiteral("Command failed: "), QCoreApplication::translate("DisplayText", "the simulator tool failed")}})
        if (reason.startsWith(prefix)) return item + QStringLiteral(" (") + words + QLatin1Char(')');
    // "<path>: <what the system said>", the path the item itself or a place inside it.
    const qsizetype colon = reason.indexOf(QStringLiteral(": "));
    // For the item "~/a", the message "/home/u/a/b: Permission denied" splits into the place
    // "~/a/b" and the cause "permission denied", giving "~/a (permission denied at ~/a/b)". The
    // place is shortened first so that it can equal the item, which is then not named twice.
    if (reason.startsWith(QLatin1Char('/')) && colon > 0) {
        const QString place = shortenedIn(reason.left(colon), home);
        const QString cause = lowerFirst(reason.mid(colon + 2));
        if (place == item) return item + QStringLiteral(" (") + cause + QLatin1Char(')');
        // One arg call with all three values fills the places in a single pass, so a "%1" inside a
        // file name is left alone.
        return QCoreApplication::translate("DisplayText", "%1 (%2 at %3)").arg(item, cause, place);
    }
    return item + QStringLiteral(" (") + lowerFirst(shortenedIn(reason, home)) + QLatin1Char(')');
}

// Spells out only the first failure and counts the rest: three failures give the first one "and 2
// more". An empty list gives an empty string, which also keeps front() valid.
QString cleanFailures(const std::vector<ostrel::CleanFailure>& failures, qint64 attempted, const std::filesystem::path& home) {
    if (failures.empty()) return {};
    const auto failed = static_cast<qint64>(failures.size());
    const QString said = QString::fromStdString(quillmere::store::startOfLine(quillmere::store::notRemoved(failed, attempted)));
    const QString first = failure(failures.front(), home);
    if (failed == 1) return QCoreApplication::translate("DisplayText", "%1: %2.").arg(said, first);
    const int more = static_cast<int>(std::min<qint64>(failed - 1, 1 << 30));
    // translate fills in %n before arg runs, so a "%n" in a path is not touched.
    return QCoreApplication::translate("DisplayText", "%1: %2 and %n more.", "", more).arg(said, first);
}

}  // namespace tarnwick::text
