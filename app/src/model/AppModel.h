#pragma once
// The one state object of the application. It lives on the UI thread and keeps the state the
// screens bind to and the actions they call. Its work off the UI thread (BackgroundWork), the
// bookkeeping of the settings (SettingsKeeper) and what it says (ModelMessages) are parts of it;
// everything the screens show is computed here or there, so the views only bind.

#include <QDateTime>
#include <QFuture>
#include <QLocale>
#include <QObject>
#include <QVariantList>
#include <QString>
#include <QStringList>
#include <QtQml/qqmlregistration.h>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "model/BackgroundWork.h"
#include "model/DiskWatch.h"
#include "model/HistoryListModel.h"
#include "model/ItemSelection.h"
#include "model/ModelMessages.h"
#include "model/ScanListModel.h"
#include "model/ThresholdListModel.h"
#include "ostrel/Rules.h"
#include "model/SettingsKeeper.h"
#include "model/SettingsValue.h"
#include "model/WorkProgress.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Volumes.h"
#include "quillmere/CleanSession.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"
#include "quillmere/Trend.h"

namespace tarnwick {

using quillmere::store::PreferencesStore;

/// Shows the folder picker and returns the chosen folders; an empty list when cancelled.
using FolderPicker = std::function<QStringList()>;
/// Shows the save dialog for a plan and returns the chosen file; empty when cancelled.
using PlanFileChooser = std::function<QString()>;

class AppModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application entry makes the one AppModel")

    Q_PROPERTY(Phase phase READ phase NOTIFY phaseChanged FINAL)
    Q_PROPERTY(tarnwick::ScanListModel* scans READ scanList CONSTANT FINAL)
    Q_PROPERTY(tarnwick::WorkProgress* work READ work CONSTANT FINAL)
    Q_PROPERTY(tarnwick::HistoryListModel* history READ historyList CONSTANT FINAL)
    /// The settings page's threshold rows: every threshold setting of the catalogue.
    Q_PROPERTY(tarnwick::ThresholdListModel* thresholds READ thresholdList CONSTANT FINAL)
    Q_PROPERTY(QDateTime lastScan READ lastScanTime NOTIFY lastScanChanged FINAL)
    Q_PROPERTY(QString lastScanText READ lastScanText NOTIFY lastScanChanged FINAL)
    Q_PROPERTY(bool hasReport READ hasReport NOTIFY lastReportChanged FINAL)
    Q_PROPERTY(QString freedBytesText READ freedBytesText NOTIFY lastReportChanged FINAL)
    Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY errorMessageChanged FINAL)
    Q_PROPERTY(bool isDark READ isDark WRITE setIsDark NOTIFY isDarkChanged FINAL)
    Q_PROPERTY(tarnwick::SettingsValue settings READ settingsValue WRITE setSettingsValue NOTIFY settingsChanged FINAL)
    Q_PROPERTY(qint64 lifetimeSaved READ lifetimeSaved NOTIFY lifetimeSavedChanged FINAL)
    Q_PROPERTY(QString lifetimeSavedText READ lifetimeSavedText NOTIFY lifetimeSavedChanged FINAL)
    Q_PROPERTY(QString recentCleansText READ recentCleansText NOTIFY recentCleansChanged FINAL)
    Q_PROPERTY(bool demoMode READ demoMode CONSTANT FINAL)
    Q_PROPERTY(qint64 selectedBytes READ selectedBytes NOTIFY selectionChanged FINAL)
    Q_PROPERTY(qint64 totalBytes READ totalBytes NOTIFY selectionChanged FINAL)
    Q_PROPERTY(QString selectedBytesText READ selectedBytesText NOTIFY selectionChanged FINAL)
    Q_PROPERTY(double progress READ progress NOTIFY progressChanged FINAL)
    Q_PROPERTY(bool busy READ busy NOTIFY phaseChanged FINAL)
    Q_PROPERTY(bool canClean READ canClean NOTIFY progressChanged FINAL)
    Q_PROPERTY(bool settingsUnread READ settingsUnread NOTIFY progressChanged FINAL)
    Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged FINAL)
    Q_PROPERTY(bool statusGreen READ statusGreen NOTIFY statusChanged FINAL)
    Q_PROPERTY(QString pickerMessage READ pickerMessage NOTIFY pickerMessageChanged FINAL)
    Q_PROPERTY(QString ringCaption READ ringCaption NOTIFY ringChanged FINAL)
    Q_PROPERTY(QString ringFigure READ ringFigure NOTIFY ringChanged FINAL)
    Q_PROPERTY(QString ringStatus READ ringStatus NOTIFY ringChanged FINAL)
    Q_PROPERTY(QString ringSummary READ ringSummary NOTIFY ringChanged FINAL)
    Q_PROPERTY(bool ringWarning READ ringWarning NOTIFY ringChanged FINAL)
    Q_PROPERTY(QString diskChangeText READ diskChangeText NOTIFY ringChanged FINAL)
    Q_PROPERTY(QString diskChangeNote READ diskChangeNote NOTIFY ringChanged FINAL)
    Q_PROPERTY(QString trashText READ trashText NOTIFY ringChanged FINAL)
    Q_PROPERTY(bool canPutBack READ canPutBack NOTIFY putBackChanged FINAL)
    Q_PROPERTY(QString putBackText READ putBackText NOTIFY putBackChanged FINAL)
    Q_PROPERTY(bool canSavePlan READ canSavePlan NOTIFY progressChanged FINAL)
    Q_PROPERTY(QString planMessage READ planMessage NOTIFY planMessageChanged FINAL)
    Q_PROPERTY(QString diskForecastText READ diskForecastText NOTIFY trendChanged FINAL)
    Q_PROPERTY(QString freeSpaceText READ freeSpaceText NOTIFY freeSpaceChanged FINAL)
    Q_PROPERTY(QString volumeText READ volumeText NOTIFY volumeChanged FINAL)
    Q_PROPERTY(QString cleanButtonText READ cleanButtonText NOTIFY settingsChanged FINAL)
    Q_PROPERTY(QVariantList budgetRows READ budgetRows NOTIFY settingsChanged FINAL)
    Q_PROPERTY(QString dryRunNotice READ dryRunNotice NOTIFY settingsChanged FINAL)

public:
    enum Phase { Idle, Scanning, Cleaning, Done };
    Q_ENUM(Phase)

    /// What the entry point decides before the model exists.
    struct Setup {
        ostrel::CleanerEnvironment env{};
        bool demoMode = false;
        /// Not owned; outlives the model. Without one nothing is stored and no clean lock is taken.
        PreferencesStore* store = nullptr;
        FolderPicker pickFolders{};
        std::vector<ostrel::CleanRule> rules{};  ///< the catalogue to scan; empty means Rules::all()
        /// In demo mode, why the demo tree could not be made (`env` then holds nothing to scan).
        std::optional<std::string> demoProblem{};
        /// When valid, the environment still being made: it replaces `env` and `demoProblem` once
        /// ready, and scans asked for before then start after it, without blocking the UI thread.
        QFuture<PreparedEnvironment> pendingEnv{};
        /// Not owned; outlives the model. Each clean adds a line to it; without one none is kept.
        const quillmere::store::History* history = nullptr;
        /// Opens the file manager for "Show in Files"; QDesktopServices::openUrl when empty.
        UrlOpener openUrl{};
        /// Asks where "Save Plan…" writes; without one no plan can be saved.
        PlanFileChooser choosePlanFile{};
        /// How long a scan or clean runs before its progress and Cancel are shown.
        std::chrono::milliseconds progressDelay{500};
        /// Posts the desktop's notifications of a disk low on space or filling up; without one
        /// (and in demo mode) the disk is not watched.
        Notifier notify{};
    };

    /// Loads the settings and the lifetime total from the store and writes nothing back.
    /// Stored settings that cannot be read give the defaults and a notice in errorMessage.
    explicit AppModel(Setup setup, QObject* parent = nullptr);

    Phase phase() const { return phase_; }
    ScanListModel* scanList() { return &scanList_; }
    /// The scan or clean in progress: what it is doing, and Cancel. A cancelled scan stores
    /// nothing and the results shown before it stay; a cancelled clean stops after the item at
    /// hand, books and records what it removed, and leaves the rest (its report says interrupted).
    WorkProgress* work() { return &background_.progress(); }
    /// The history page's rows: the last hundred cleans, newest first, read with recentCleansText.
    HistoryListModel* historyList() { return &historyList_; }
    /// Warns the desktop of a disk low on space or filling up, after each scan and every hour.
    DiskWatch* diskWatch() { return &diskWatch_; }
    /// "120.5 GB free of 500 GB" on the home folder's volume, as the last look found it (after each
    /// scan and every hour); empty before the first look and when it cannot be read.
    QString volumeText() const;
    ThresholdListModel* thresholdList() { return &thresholdList_; }
    const std::vector<ostrel::RuleScan>& scans() const { return scans_; }
    const std::optional<QDateTime>& lastScan() const { return lastScan_; }
    QDateTime lastScanTime() const { return lastScan_.value_or(QDateTime()); }
    QString lastScanText() const;
    const std::optional<ostrel::CleanReport>& lastReport() const { return lastReport_; }
    bool hasReport() const { return lastReport_.has_value(); }
    bool lastWasDryRun() const { return lastReport_ && lastReport_->wasDryRun; }
    QString freedBytesText() const;
    /// The message line: the last clean's failures (or why it did not run), then whatever the
    /// store could not read or write, one per line. Null when there is none.
    QString errorMessage() const { return messages_.errorMessage(); }
    bool isDark() const { return isDark_; }
    void setIsDark(bool dark);
    const ostrel::CleanerSettings& settings() const { return settings_.settings(); }
    /// Stores the fields in which `settings` differ from the ones in force, in one read-change-write
    /// that keeps whatever else is stored (the command line's changes), and takes the result as
    /// the settings in force. While the stored settings could not be read, the value is in force
    /// here only: applyAndRescan alone replaces them. Notifies only when the value differs.
    void setSettings(const ostrel::CleanerSettings& settings);
    SettingsValue settingsValue() const { return SettingsValue(settings_.settings()); }
    void setSettingsValue(const SettingsValue& value) { setSettings(value.value); }
    /// The total as last read from the store, which the command line adds to as well.
    qint64 lifetimeSaved() const { return lifetimeSaved_; }
    QString lifetimeSavedText() const;
    /// Reads the total from the store again; called when the window comes to the front and when a
    /// scan starts. A total that cannot be read keeps the one shown and says why in errorMessage.
    Q_INVOKABLE void refreshLifetimeSaved();
    /// The last five cleans of the history (this app's, the command line's and scheduled ones),
    /// newest first, one line each: "2026-12-16 15:04  Freed 1.2 GB, 3 items (schedule)". Empty
    /// when none is recorded. Read again, off the UI thread and only the end of the file, with the
    /// lifetime total and after each clean; recentCleansChanged says when the new text is in.
    QString recentCleansText() const { return recentCleansText_; }
    bool demoMode() const { return demoMode_; }
    const ostrel::CleanerEnvironment& env() const { return env_; }

    /// Enabled, not blocked and available on the environment's platform, in scan order, each without
    /// the items the user unchecked; empty scans included. What the ring and the list show; the
    /// clean itself chooses again, from the settings stored when it runs.
    std::vector<ostrel::RuleScan> selectedScans() const;
    /// The items unchecked for the next clean; the session's choice, never stored.
    ItemSelection& itemSelection() { return selection_; }
    qint64 selectedBytes() const;
    /// Every scan's bytes, disabled and blocked ones included; rules not available on the platform
    /// count for nothing.
    qint64 totalBytes() const;
    QString selectedBytesText() const;
    /// The ring's fraction: when done, the part of the clean's bytes it removed (or moved), or of a
    /// put-back's that came back; else selected over total (0 when nothing was found).
    double progress() const;
    bool busy() const { return phase_ == Scanning || phase_ == Cleaning; }
    /// False while busy, with nothing selected, for good when the demo tree could not be made,
    /// while the settings in force are defaults standing in for stored ones that could not be read,
    /// and while the results shown were found under settings that find differently from the ones
    /// in force (resultsOutdated).
    bool canClean() const {
        return !busy() && selectedBytes() != 0 && !demoProblem_ && !settingsUnread() && !resultsOutdated();
    }
    /// The scans shown were found under settings that would find something else now (a project
    /// folder removed, a threshold changed): until the next scan they are not cleaned, and the
    /// message line says so.
    bool resultsOutdated() const { return settings_.outdated(lastScan_.has_value()); }
    /// The stored settings could not be read and nothing has been saved over them since: the
    /// defaults in force (a real clean among them) are not what the user chose.
    bool settingsUnread() const { return settings_.unread(); }
    QString statusText() const;
    /// The ring's centre: the caption above the figure ("Scanning…" alone while busy), the figure
    /// (empty while busy) and the state word under it (empty while busy). A dry run's done state
    /// says what would have been freed.
    QString ringCaption() const;
    QString ringFigure() const;
    QString ringStatus() const;
    /// The ring's figure and state as one sentence, for screen readers.
    QString ringSummary() const;
    /// The state word tells of something not done (a clean that failed for some items, a put-back
    /// that left some in the Trash, results found under other settings): drawn as a warning, not
    /// as success.
    bool ringWarning() const;
    /// In the done state of a real clean that removed something: what the disk's free space did
    /// ("Disk free space: +3.29 GB", "−" when it fell); empty otherwise.
    QString diskChangeText() const;
    /// Beside diskChangeText, why it differs from the freed figure by more than a tenth; else empty.
    QString diskChangeNote() const;
    /// In the done state of a clean that moved items to the Trash: how much, and that it frees
    /// nothing until the Trash is emptied; empty otherwise.
    QString trashText() const;
    /// In the done state of a real clean that moved items to the Trash and was recorded, until a
    /// put-back of it starts: putBack() is offered.
    bool canPutBack() const;
    /// What the put-back of the last clean brought back and what it could not (with the first
    /// reason); "Putting back\u2026" while it runs; empty before.
    QString putBackText() const { return messages_.putBackText(); }
    /// Puts back what the last clean moved to the Trash, off the UI thread, under the user's clean
    /// lock and by the same rules as the command line (only into free places, only the entries it
    /// moved, nothing replaced), then scans again; emits putBackFinished after that rescan is
    /// stored. Does nothing unless canPutBack().
    Q_INVOKABLE void putBack();
    /// The same for the clean of the history page's row `cleanID`; nothing while a scan, clean or
    /// put-back runs. What it did shows in putBackText, and the page's rows are read again.
    Q_INVOKABLE void putBackClean(const QString& cleanID);
    /// What the timeline and history said after the last scan: each rule's growth (shown in its
    /// row) and the home volume's forecast. Empty before the first scan and without a history.
    const quillmere::store::Trend& trend() const { return trend_; }
    /// "Disk full in about 9 days at this rate" while the forecast says the home volume fills in
    /// under 60 days; empty otherwise.
    QString diskForecastText() const;
    /// Where the system counts purgeable space apart (macOS): the home volume's free space and its
    /// free space for important use, as of the last scan ("Free: 12.3 GB · 20.1 GB for important
    /// use"). Empty elsewhere, and before the first scan.
    QString freeSpaceText() const { return freeSpaceText_; }

    /// A clean whose items went to the Trash (or would have, in a dry run).
    bool lastWasTrash() const { return lastReport_ && !lastReport_->trashed.empty(); }
    /// "Clean Now", or "Preview Clean" while the settings ask for a dry run.
    QString cleanButtonText() const;
    /// Beside the clean button while the settings ask for a dry run, before anything runs: that the
    /// clean only shows what it would remove. Empty otherwise.
    QString dryRunNotice() const;
    /// Whether the status dot is green: idle or done, and no demo tree missing.
    bool statusGreen() const { return !busy() && !demoProblem_; }

    /// The byte text with this model's locale separators.
    QString formatBytes(qint64 bytes) const;
    /// The same with "+" in front of a gain and "\u2212" in front of a loss ("+3.29 GB").
    QString formatChange(qint64 bytes) const;
    /// The locale whose separators and time style the texts use (the system's by default).
    void setLocale(const QLocale& locale);

    /// Scans the whole catalogue off the UI thread; emits scanFinished once the result is stored,
    /// always after scan() has returned. The last clean's message goes: it belonged to that clean.
    /// A scan overtaken by a later scan or clean stores nothing
    /// and emits nothing: the later one's result stands, whichever finishes first.
    Q_INVOKABLE void scan();
    /// The scan every launch begins with: starts one unless a scan or clean has started already, so
    /// that the entry point may start it before the window exists and the window asks again.
    Q_INVOKABLE void startFirstScan();
    /// Stores what could not be stored before and reads what others stored; while the stored
    /// settings could not be read, replaces them with the settings in force (the user has looked at
    /// them and applies them). Then scans.
    Q_INVOKABLE void applyAndRescan();
    /// Cleans the selected scans on a background task that holds the user's clean lock, adds the
    /// freed bytes to the stored total, then scans again; emits cleanFinished after that rescan is
    /// stored, always after cleanSelected() has returned. While another clean (the command line's)
    /// holds the lock, nothing is cleaned: the phase returns to idle, errorMessage says so, and
    /// cleanFinished follows at once; the message stays until the next scan or clean starts. While
    /// settingsUnread() nothing runs at all and the phase stays;
    /// cleanFinished still follows from the event loop.
    Q_INVOKABLE void cleanSelected();
    Q_INVOKABLE void toggle(const QString& ruleID);
    void toggle(const ostrel::CleanRule& rule) { toggle(QString::fromStdString(rule.id)); }
    /// Asks the picker for folders and appends each new one ("~" for the home folder), saving per
    /// folder. "/" is refused, and pickerMessage says so.
    Q_INVOKABLE void addProjectRoot();
    /// Whether "Save Plan…" has something to write: a scan is shown, nothing runs, something is checked.
    bool canSavePlan() const { return !busy() && lastScan_ && selectedBytes() != 0 && !resultsOutdated(); }
    /// Asks the chooser for a file and saves the plan there (see savePlanTo); nothing when cancelled.
    Q_INVOKABLE void savePlan();
    /// Writes the reviewed plan of what a clean would take now (the checked items of the enabled
    /// rules that no application blocks, with the settings in force and the scan's time) to `file`,
    /// whole or not at all, for `quillmere clean --apply`. planMessage says what was written or why
    /// nothing was; true when it was written.
    bool savePlanTo(const QString& file);
    /// What the last save of a plan did; empty before the first.
    QString planMessage() const { return messages_.planMessage(); }
    /// Why the last choice of folders was not (all) taken; empty when it was.
    QString pickerMessage() const { return messages_.pickerMessage(); }
    /// Removes every entry shown as `entry` (settings.projectRoots), storing once.
    Q_INVOKABLE void removeProjectRoot(const QString& entry);
    /// Sets the threshold stored as `setting` (a row of `thresholds`) to `days` and stores it. A
    /// setting no row has, or days outside the steppers' range, change nothing.
    Q_INVOKABLE void setThreshold(const QString& setting, qint64 days);

    /// One row per rule that takes a budget and is available here, in catalogue order: "id",
    /// "label" (its title), "gigabytes" (the budget in whole gigabytes of 1000^3 bytes, rounded up;
    /// 0 for none) and "amount" ("at most 20 GB", or "no budget").
    QVariantList budgetRows() const;
    /// Sets the budget of the rule to `gigabytes` (0 removes it), stored at once; the next scan
    /// offers by it. An id of a rule that takes no budget, or a negative size, changes nothing.
    Q_INVOKABLE void setBudget(const QString& ruleID, int gigabytes);

    /// Never cleans the item of `row` in the rule's item list again: its path ("~" for the home
    /// folder, every byte of its name kept) joins the excluded paths unless one names its place
    /// already, stored at once, and a scan follows, which drops it.
    Q_INVOKABLE void neverClean(const QString& ruleID, int row);
    /// Removes every excluded path shown as `entry` (settings.excludedPaths), storing once; the next
    /// scan lists it again.
    Q_INVOKABLE void removeExcludedPath(const QString& entry);

signals:
    void phaseChanged();
    void lastScanChanged();
    void lastReportChanged();
    void errorMessageChanged();
    void isDarkChanged();
    void settingsChanged();
    void lifetimeSavedChanged();
    void recentCleansChanged();
    void selectionChanged();
    void progressChanged();
    void statusChanged();
    void pickerMessageChanged();
    void planMessageChanged();
    void ringChanged();
    void scanFinished();
    void cleanFinished();
    void putBackChanged();
    void putBackFinished();
    /// The history was read again (historyList and recentCleansText hold what it says).
    void historyRead();
    void volumeChanged();
    void trendChanged();
    void freeSpaceChanged();

private:
    /// The scan after a clean or a put-back: stores its result unless later work began meanwhile,
    /// then emits `finished`.
    void rescanThen(void (AppModel::*finished)());
    /// Cancel, pressed while a scan or clean runs.
    void cancelWork();
    void startPutBack(const std::string& cleanID);
    /// Shows what a put-back did, then scans again.
    void showPutBack(quillmere::store::PutBackReport report);
    /// Points the disk watch at the environment, history and settings in force.
    void watchDisk();
    void takeTrend(const ScanResult& result);
    /// Replaces the environment with the one made meanwhile, once.
    void takeEnvironment(PreparedEnvironment prepared);
    void setPhase(Phase phase);
    /// Shows the scans of `result`, found with its settings.
    void setScans(ScanResult result);
    void setLastScan(const QDateTime& time);
    void setLastReport(std::optional<ostrel::CleanReport> report);
    void updateErrorMessage();
    /// The message of the last clean (its failures, or why it did not run) goes with the next action.
    void clearCleanMessage();
    void setLifetimeSaved(qint64 bytes);
    void takeTotal(const quillmere::store::TotalResult& result);
    void bookReport(quillmere::store::SessionReport session);
    /// Takes up the store and history of a demo made after the model: its settings and total.
    void adoptStores(PreferencesStore* store, const quillmere::store::History* history);
    void refreshRecentCleans();
    void showRecentCleans(const std::vector<quillmere::store::HistoryEntry>& entries);
    /// Counts towards the selection: enabled, not blocked, available on the platform.
    bool selectable(const ostrel::RuleScan& scan) const;
    /// Tells everything that shows the settings, when `changed`, and shows the store's problems.
    void announceSettings(bool changed);
    void changeSettings(const SettingsKeeper::Change& change);
    /// What the status line and the ring depend on.
    ShownState shownState() const;

    Phase phase_ = Idle;
    std::vector<ostrel::RuleScan> scans_;
    std::optional<QDateTime> lastScan_;
    std::optional<ostrel::CleanReport> lastReport_;
    ModelMessages messages_;
    bool isDark_ = true;
    SettingsKeeper settings_;
    qint64 lifetimeSaved_ = 0;
    bool demoMode_ = false;
    std::optional<std::string> demoProblem_;
    ostrel::CleanerEnvironment env_;
    PreferencesStore* store_;
    const quillmere::store::History* history_;
    QString recentCleansText_;
    quillmere::store::Trend trend_;
    QString freeSpaceText_;
    FolderPicker pickFolders_;
    PlanFileChooser choosePlanFile_;
    QLocale locale_;
    ItemSelection selection_;
    ScanListModel scanList_{&selection_};
    BackgroundWork background_;
    HistoryListModel historyList_;
    DiskWatch diskWatch_;
    std::optional<ostrel::VolumeSpace> volume_;
    Phase phaseBeforeScan_ = Idle;  ///< what a cancelled scan returns to
    ThresholdListModel thresholdList_{ostrel::Rules::all()};
    std::string lastCleanID_;  ///< the history id of the clean lastReport_ shows; empty when unrecorded
    bool putBackStarted_ = false;
    /// The bytes of the items the last clean failed on, as the scan before it measured them.
    qint64 failedBytes_ = 0;
    /// What the put-back of the last clean brought back and left, once it ran: the ring then shows
    /// it instead of the clean.
    struct PutBackFigures {
        qint64 backBytes = 0;
        qint64 leftBytes = 0;
        qint64 back = 0;
        qint64 left = 0;
    };
    std::optional<PutBackFigures> putBackDone_;
};

}  // namespace tarnwick
