#pragma once
// The sentences of the model's message lines and captions: what a clean or a put-back did or
// why it did not run, what the settings and the store say. A fact the command line states too is
// worded by the store (quillmere/Wording.h) and only cased and followed here by what the user of
// the app can do about it.

#include <QDateTime>
#include <QLocale>
#include <QString>
#include <filesystem>
#include <optional>

#include "ostrel/Records.h"
#include "quillmere/CleanSession.h"
#include "quillmere/Restore.h"

namespace tarnwick::text {

/// A sentence of the store's (which start in lower case) as the start of a line.
QString startOfLine(const std::string& text);

/// "Ready", "Ready (demo data)", or why the demo tree could not be made.
QString ready(bool demoMode, const std::optional<std::string>& demoProblem);
/// "Last scan: 15:04".
QString lastScan(const QTime& time, const QLocale& locale);
/// Why a clean removed nothing at all, and what the user can do.
QString cleanRefusal(const quillmere::store::SessionReport& session);
/// What went wrong or was left in a clean that ran: its failures (`attempted` items in all), the
/// items a running program holds, and that it was cancelled. Empty when all went as asked.
QString cleanOutcome(const ostrel::CleanReport& report, qint64 attempted, const std::filesystem::path& home);
/// "Put back 3 items.", or with the first item that could not come back and why, or why nothing
/// was put back.
QString putBackOutcome(const quillmere::store::PutBackReport& report, const std::filesystem::path& home);
/// "Putting back…"
QString puttingBack();
/// Stored settings that could not be read, and that the defaults stand in until applied.
QString settingsUnread(const std::string& problem);
/// The results shown were found under other settings.
QString resultsOutdated();
/// "/" chosen as a project folder.
QString wholeComputerRefused();
/// The plan written to `file`, and how to apply it.
QString planSaved(qint64 items, const QString& bytes, const QString& file);
/// A clean's move to the Trash, and that it frees nothing until the Trash is emptied (or that a
/// dry run moved nothing).
QString movedToTrash(const QString& bytes, bool dryRun);
/// What a put-back left in the Trash.
QString stillInTrash(const QString& bytes);
/// "Clean Now", or "Preview Clean" for a dry run.
QString cleanButton(bool dryRun);
/// Beside the clean button while the settings ask for a dry run.
QString dryRunNotice();
/// "Disk free space: +3.29 GB".
QString diskChange(const QString& change);
/// "Free: 12.3 GB · 20.1 GB for important use".
QString freeSpace(const QString& available, const QString& important);
/// "120.5 GB free of 500 GB".
QString volumeSpace(const QString& available, const QString& total);
/// A line of the recent cleans: "2026-12-16 15:04  Freed 1.2 GB, 3 items (schedule)".
QString recentClean(const QString& when, const QString& what, const QString& origin);
/// A budget on the settings page: "at most 20 GB", or "no budget".
QString budgetAmount(const std::optional<std::int64_t>& budget, const QLocale& locale);

}  // namespace tarnwick::text
