#pragma once
// The texts every screen shows the same way: bytes in the locale's separators, counts, ages,
// times and paths with "~" for the home folder. One place, so that no two views disagree.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/Records.h"

namespace tarnwick::text {

/// A text of the rule catalogue (a title, subtitle or threshold label) in the user's language.
QString catalogue(const std::string& english);
/// Why a rule is blocked ("Xcode is open") in the user's language; a reason of another form as it is.
QString blockedReason(const std::string& reason);
/// "1.23 GB" with the locale's decimal point and group separator.
QString bytes(qint64 bytes, const QLocale& locale);
/// "frees about 3.1 GB; 1.2 GB is shared with files elsewhere"; empty when nothing is shared.
QString sharedBlocks(qint64 frees, qint64 shared, const QLocale& locale);
/// The same with "+" in front of a gain and "\u2212" in front of a loss ("+3.29 GB"); 0 has no sign.
QString signedBytes(qint64 bytes, const QLocale& locale);
/// A rule's growth over the last week: "+6.1 GB this week".
QString growthThisWeek(qint64 bytes, const QLocale& locale);
/// "Disk full in about 9 days at this rate" ("within a day" under half a day) when `days` is under
/// `horizon`; empty otherwise.
QString diskFullForecast(double days, int horizon);
/// "1 item", "3 items".
QString itemCount(qint64 count);
/// A part of a whole where only some of it is chosen: "545.3 MB of 671.1 MB".
QString partOf(const QString& part, const QString& whole);
/// "2 of 3 items", "0 of 1 item": how many of a rule's items a clean takes.
QString itemCountOf(qint64 part, qint64 total);
/// How long ago `modified` was: "just now", "5 minutes ago", "1 day ago", "3 weeks ago", "4 months
/// ago", "2 years ago"; empty without a time. A time after `now` (a clock set back) is just now.
QString age(const std::optional<ostrel::TimePoint>& modified, ostrel::TimePoint now);
/// The locale's short time ("15:04"); the C locale's has no seconds either.
QString time(const QTime& time, const QLocale& locale);
/// The locale's short date and time ("2026-12-16 15:04" in the C locale).
QString dateTime(const QDateTime& when, const QLocale& locale);
/// A path's bytes as text (the file-name encoding; bytes that are not text show as U+FFFD).
QString path(const std::filesystem::path& path);
/// The same with "~" for `home` and "~/rest" below it (ostrel::shortenHome).
QString homePath(const std::filesystem::path& path, const std::filesystem::path& home);
/// Why a clean left an item, in words, every path in it with "~" for `home`: "~/Library/Caches/x
/// (permission denied)", or with the place inside the item that failed: "~/x (permission denied at
/// ~/x/locked)".
QString failure(const ostrel::CleanFailure& failure, const std::filesystem::path& home);
/// "2 of 5 items could not be removed: " and the first failure; "and 1 more" after it when there
/// are further ones.
QString cleanFailures(const std::vector<ostrel::CleanFailure>& failures, qint64 attempted, const std::filesystem::path& home);
/// A path for text that wraps: an invisible break opportunity (U+200B) after each "/", so that a
/// long path breaks between its parts rather than inside a name. For display only, never for use.
QString wrappablePath(const QString& path);

}  // namespace tarnwick::text
