#include "text/DisplayText.h"

#include <QFile>
#include <chrono>
#include <limits>

#include "ostrel/FormatBytes.h"
#include "ostrel/HomePath.h"
#include "quillmere/Trend.h"

namespace tarnwick::text {

namespace {

QString ago(qint64 n, const char* unit) {
    return QString::number(n) + QLatin1Char(' ') + QLatin1String(unit) + (n == 1 ? QString() : QStringLiteral("s")) +
           QStringLiteral(" ago");
}

}  // namespace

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
    const qint64 magnitude = value == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max()
                                                                          : (value < 0 ? -value : value);
    return sign + bytes(magnitude, locale);
}

QString growthThisWeek(qint64 value, const QLocale& locale) {
    return signedBytes(value, locale) + QStringLiteral(" this week");
}

QString diskFullForecast(double days, int horizon) {
    const int whole = quillmere::store::wholeDays(days);
    if (!(days < horizon) || whole >= horizon) return {};
    if (whole == 0) return QStringLiteral("Disk full within a day at this rate");
    return QStringLiteral("Disk full in about %1 %2 at this rate").arg(whole).arg(whole == 1 ? QStringLiteral("day") : QStringLiteral("days"));
}

QString itemCount(qint64 count) {
    return QString::number(count) + (count == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
}

QString partOf(const QString& part, const QString& whole) { return part + QStringLiteral(" of ") + whole; }

QString itemCountOf(qint64 part, qint64 total) { return QString::number(part) + QStringLiteral(" of ") + itemCount(total); }

QString age(const std::optional<ostrel::TimePoint>& modified, ostrel::TimePoint now) {
    if (!modified) return {};
    using namespace std::chrono;
    const auto seconds = duration_cast<std::chrono::seconds>(now - *modified).count();
    const qint64 minutes = seconds / 60;
    const qint64 hours = minutes / 60;
    const qint64 days = hours / 24;
    if (minutes < 1) return QStringLiteral("just now");
    if (hours < 1) return ago(minutes, "minute");
    if (days < 1) return ago(hours, "hour");
    if (days < 14) return ago(days, "day");
    if (days < 60) return ago(days / 7, "week");
    if (days < 365) return ago(days / 30, "month");
    return ago(days / 365, "year");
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

QString path(const std::filesystem::path& path) { return QFile::decodeName(path.c_str()); }

QString homePath(const std::filesystem::path& path, const std::filesystem::path& home) {
    return QFile::decodeName(ostrel::shortenHome(path, home).c_str());
}

QString wrappablePath(const QString& path) {
    QString out = path;
    out.replace(QLatin1Char('/'), QStringLiteral("/\u200b"));
    return out;
}

}  // namespace tarnwick::text
