#include "model/AppModel.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <limits>
#include <memory>

#include "ostrel/HomePath.h"
#include "ostrel/Rules.h"
#include "ostrel/Saturating.h"
#include "ostrel/Volumes.h"
#include "quillmere/Restore.h"
#include "quillmere/Plan.h"
#include "quillmere/Timeline.h"
#include "quillmere/Wording.h"
#include "text/DisplayText.h"

namespace tarnwick {

namespace {

using ostrel::saturatingAdd;

// Calls `apply` with the result of `future` on the thread of `context`, always from its event
// loop and never from within the call that started the work. A watcher reports a finished future
// through a posted event; QFuture::then with a context object instead runs the continuation at
// once when the future finished before it was attached, which would emit scanFinished before
// scan() returned. The watcher is a child of `context`, so a result that arrives after the model
// has gone is dropped.
template <typename T, typename Apply>
void whenFinished(QObject* context, QFuture<T> future, Apply apply) {
    auto* watcher = new QFutureWatcher<T>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, apply = std::move(apply)]() mutable {
        watcher->deleteLater();
        apply(watcher->result());
    });
    watcher->setFuture(std::move(future));
}

// The store's sentences start in lower case so that they can be part of another one.
QString sentence(const std::string& text) {
    QString line = QString::fromStdString(text);
    if (!line.isEmpty()) line[0] = line[0].toUpper();
    return line;
}

// Why a clean removed nothing at all, as the message line says it, with what the user can do.
QString refusalText(const quillmere::store::SessionReport& session) {
    using quillmere::store::Refusal;
    const QString reason = sentence(quillmere::store::refusalReason(session.refusal, session.reason));
    switch (session.refusal) {
    case Refusal::busy: return QCoreApplication::translate("AppModel", "%1; try again when it has finished").arg(reason);
    case Refusal::lockFailed: return QCoreApplication::translate("AppModel", "The clean did not start: %1").arg(QString::fromStdString(session.reason));
    case Refusal::settingsUnreadable:
        return QCoreApplication::translate("AppModel", "%1; nothing was removed. Open Settings and apply them to clean.").arg(reason);
    case Refusal::scanOutdated: return QCoreApplication::translate("AppModel", "%1; nothing was removed. Rescan to see what they find.").arg(reason);
    default: return reason.isEmpty() ? QCoreApplication::translate("AppModel", "The clean did not start.") : QCoreApplication::translate("AppModel", "%1; nothing was removed.").arg(reason);
    }
}

}  // namespace

AppModel::AppModel(Setup setup, QObject* parent)
    : QObject(parent),
      demoMode_(setup.demoMode),
      demoProblem_(std::move(setup.demoProblem)),
      env_(std::move(setup.env)),
      pendingEnv_(std::move(setup.pendingEnv)),
      store_(setup.store),
      history_(setup.history),
      pickFolders_(std::move(setup.pickFolders)),
      choosePlanFile_(std::move(setup.choosePlanFile)),
      rules_(setup.rules.empty() ? ostrel::Rules::all() : std::move(setup.rules)),
      diskWatch_(demoMode_ ? Notifier() : std::move(setup.notify)) {
    adoptStores(store_, history_);
    work_.setDelay(setup.progressDelay);
    connect(&work_, &WorkProgress::cancelRequested, this, &AppModel::cancelWork);
    watchDisk();
    connect(&diskWatch_, &DiskWatch::measured, this, [this](std::optional<ostrel::VolumeSpace> volume) {
        if (volume == volume_) return;
        volume_ = std::move(volume);
        emit volumeChanged();
    });
    thresholdList_.settingsChanged(settings_);
    scanList_.setLocale(locale_);
    scanList_.setItemContext(env_.home, env_.now,
                             setup.openUrl ? std::move(setup.openUrl) : UrlOpener(&QDesktopServices::openUrl));
    connect(&selection_, &ItemSelection::changed, this, [this] {
        emit selectionChanged();
        emit progressChanged();
    });
    for (auto changed : {&AppModel::phaseChanged, &AppModel::lastReportChanged})
        connect(this, changed, this, &AppModel::statusChanged);
    for (auto changed : {&AppModel::phaseChanged, &AppModel::lastReportChanged, &AppModel::selectionChanged,
                         &AppModel::putBackChanged, &AppModel::settingsChanged})
        connect(this, changed, this, &AppModel::ringChanged);
    // The ring's fraction after a clean or a put-back moves with what they did.
    connect(this, &AppModel::putBackChanged, this, &AppModel::progressChanged);
}

void AppModel::adoptStores(PreferencesStore* store, const quillmere::store::History* history) {
    store_ = store;
    history_ = history;
    if (store_) {
        auto loaded = store_->loadSettings();
        const bool changed = !(loaded.settings == settings_);
        settings_ = std::move(loaded.settings);
        stored_ = settings_;
        // The defaults clean for real; they do so only once the user has applied them.
        if (loaded.problem)
            settingsNotice_ = QCoreApplication::translate("AppModel", "%1; using the defaults. Open Settings and apply them to clean.")
                                  .arg(sentence(*loaded.problem));
        takeTotal(store_->readLifetimeSaved());
        updateErrorMessage();
        if (changed) announceSettings();
    }
    refreshRecentCleans();
}

void AppModel::refreshLifetimeSaved() {
    refreshRecentCleans();
    if (!store_) return;
    takeTotal(store_->readLifetimeSaved());
    updateErrorMessage();
}

void AppModel::refreshRecentCleans() {
    if (!history_) return;
    // Only the lines shown are read, from the end of the file, and off the UI thread: the history
    // grows with every clean and may sit on a slow disk.
    // A copy (it is only the file's name), so that the read never outlives what it reads.
    const quint64 ticket = ++recentCleansRead_;
    // The history page lists the last hundred cleans; the sidebar's summary the last five of them.
    whenFinished(this, QtConcurrent::run([history = *history_] { return history.readLast(100); }),
                 [this, ticket](quillmere::store::HistoryRead read) {
                     // A read started later (the window came to the front again) has the newer lines.
                     if (ticket != recentCleansRead_) return;
                     historyList_.reset(read.entries, read.putBacks);
                     const auto newest = std::min<std::size_t>(read.entries.size(), 5);
                     showRecentCleans({read.entries.rbegin(), read.entries.rbegin() + static_cast<std::ptrdiff_t>(newest)});
                     emit historyRead();
                 });
}

void AppModel::showRecentCleans(const std::vector<quillmere::store::HistoryEntry>& entries) {
    QStringList lines;
    for (const auto& entry : entries) {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(entry.time.time_since_epoch()).count());
        const QString what = sentence(quillmere::store::cleanSummary(
            entry, [this](std::int64_t bytes) { return formatBytes(bytes).toStdString(); }));
        lines << text::dateTime(when, locale_) + QStringLiteral("  ") + what + QStringLiteral(" (") + HistoryListModel::originInSentence(entry.origin) +
                     QLatin1Char(')');
    }
    const QString joined = lines.join(QLatin1Char('\n'));
    if (joined == recentCleansText_) return;
    recentCleansText_ = joined;
    emit recentCleansChanged();
}

void AppModel::takeTotal(const quillmere::store::TotalResult& result) {
    if (result.total) setLifetimeSaved(*result.total);
    totalProblem_ = result.problem ? sentence(*result.problem) : QString();
}

void AppModel::setLocale(const QLocale& locale) {
    locale_ = locale;
    work_.setLocale(locale);
    historyList_.setLocale(locale);
    scanList_.setLocale(locale);
    scanList_.reset(scans_, settings_, env_);
    emit lastScanChanged();
    emit lastReportChanged();
    emit lifetimeSavedChanged();
    emit selectionChanged();
}

QString AppModel::formatBytes(qint64 bytes) const { return text::bytes(bytes, locale_); }

QString AppModel::formatChange(qint64 bytes) const { return text::signedBytes(bytes, locale_); }

QString AppModel::lastScanText() const {
    if (!lastScan_) return {};
    return QCoreApplication::translate("AppModel", "Last scan: %1").arg(text::time(lastScan_->time(), locale_));
}

QString AppModel::freedBytesText() const { return formatBytes(lastReport_ ? lastReport_->freedBytes : 0); }

QString AppModel::lifetimeSavedText() const { return formatBytes(lifetimeSaved_); }

void AppModel::setIsDark(bool dark) {
    if (dark == isDark_) return;
    isDark_ = dark;
    emit isDarkChanged();
}

void AppModel::setSettings(const ostrel::CleanerSettings& settings) {
    changeSettings(quillmere::store::changesBetween(settings_, settings));
}

void AppModel::adoptSettings(ostrel::CleanerSettings settings) {
    const bool changed = !(settings == settings_);
    settings_ = std::move(settings);
    if (changed) announceSettings();
}

QString AppModel::volumeText() const {
    if (!volume_) return {};
    return QCoreApplication::translate("AppModel", "%1 free of %2").arg(formatBytes(volume_->availableBytes), formatBytes(volume_->totalBytes));
}

void AppModel::watchDisk() {
    std::optional<quillmere::store::History> history;
    if (history_) history = *history_;
    diskWatch_.watch(env_.home, std::move(history), settings_.lowSpacePercent);
}

void AppModel::announceSettings() {
    watchDisk();
    scanList_.settingsChanged(settings_);
    thresholdList_.settingsChanged(settings_);
    updateErrorMessage();
    emit settingsChanged();
    emit selectionChanged();
    emit progressChanged();
}

// One read-change-write of the stored settings with the fields this change touches, so that what
// the command line stored since this model read them (an exclusion added there) stays. Changes
// that could not be stored before go along again. While the stored settings cannot be read, the
// change is in force here only: those are replaced by Apply alone.
void AppModel::changeSettings(const std::function<void(ostrel::CleanerSettings&)>& change) {
    auto next = settings_;
    change(next);
    if (!store_ || settingsUnread()) {
        adoptSettings(std::move(next));
        return;
    }
    const auto unsaved = quillmere::store::changesBetween(stored_, settings_);
    auto stored = store_->updateSettings([&](ostrel::CleanerSettings& settings) {
        unsaved(settings);
        change(settings);
    });
    settingsSaveProblem_ = stored.problem ? sentence(*stored.problem) : QString();
    updateErrorMessage();
    if (stored.problem) {
        adoptSettings(std::move(next));
        return;
    }
    stored_ = stored.settings;
    adoptSettings(std::move(stored.settings));
}

void AppModel::applySettings() {
    if (!store_) return;
    if (!settingsUnread()) {
        changeSettings([](ostrel::CleanerSettings&) {});
        return;
    }
    // The user has seen that the stored settings could not be read and applies the ones shown.
    auto stored = store_->updateSettings([this](ostrel::CleanerSettings& settings) { settings = settings_; },
                                         PreferencesStore::Unreadable::replace);
    settingsSaveProblem_ = stored.problem ? sentence(*stored.problem) : QString();
    if (!stored.problem) {
        settingsNotice_ = QString();
        stored_ = stored.settings;
        adoptSettings(std::move(stored.settings));
    }
    updateErrorMessage();
    emit progressChanged();
}

bool AppModel::selectable(const ostrel::RuleScan& scan) const {
    return quillmere::store::inSelection(scan, settings_, env_);
}

std::vector<ostrel::RuleScan> AppModel::selectedScans() const {
    std::vector<ostrel::RuleScan> selected;
    for (const auto& scan : scans_)
        if (selectable(scan)) selected.push_back(selection_.checkedPart(scan));
    return selected;
}

qint64 AppModel::selectedBytes() const {
    qint64 sum = 0;
    for (const auto& scan : scans_)
        if (selectable(scan)) sum = saturatingAdd(sum, selection_.checkedBytes(scan));
    return sum;
}

qint64 AppModel::totalBytes() const {
    qint64 sum = 0;
    for (const auto& scan : scans_)
        if (ostrel::Rules::available(scan.rule, env_)) sum = saturatingAdd(sum, scan.bytes());
    return sum;
}

QString AppModel::selectedBytesText() const { return formatBytes(selectedBytes()); }

namespace {

// `part` of `part` + `rest`, by bytes, or by count where no bytes were measured.
double shareOf(qint64 part, qint64 rest, qint64 partCount, qint64 restCount) {
    if (part + rest > 0) return static_cast<double>(part) / static_cast<double>(part + rest);
    if (partCount + restCount > 0) return static_cast<double>(partCount) / static_cast<double>(partCount + restCount);
    return 1.0;
}

}  // namespace

double AppModel::progress() const {
    if (phase_ == Done && putBackDone_)
        return shareOf(putBackDone_->backBytes, putBackDone_->leftBytes, putBackDone_->back, putBackDone_->left);
    if (phase_ == Done && lastReport_ && !lastReport_->failures.empty())
        return shareOf(saturatingAdd(lastReport_->freedBytes, lastReport_->trashedBytes), failedBytes_,
                       static_cast<qint64>(lastReport_->removed.size() + lastReport_->trashed.size()),
                       static_cast<qint64>(lastReport_->failures.size()));
    if (phase_ == Done) return 1.0;
    const qint64 total = totalBytes();
    if (total <= 0) return 0.0;
    return static_cast<double>(selectedBytes()) / static_cast<double>(total);
}

QString AppModel::statusText() const {
    switch (phase_) {
    case Idle:
        if (demoProblem_) return QCoreApplication::translate("AppModel", "Demo data could not be made: %1").arg(QString::fromStdString(*demoProblem_));
        return demoMode_ ? QCoreApplication::translate("AppModel", "Ready (demo data)") : QCoreApplication::translate("AppModel", "Ready");
    case Scanning: return QCoreApplication::translate("AppModel", "Scanning\u2026");
    case Cleaning: return QCoreApplication::translate("AppModel", "Cleaning\u2026");
    case Done: return lastWasDryRun() ? QCoreApplication::translate("AppModel", "Dry run, nothing removed") : QCoreApplication::translate("AppModel", "Done");
    }
    return {};
}

QString AppModel::ringCaption() const {
    switch (phase_) {
    case Scanning: return QCoreApplication::translate("AppModel", "Scanning\u2026");
    case Cleaning: return QCoreApplication::translate("AppModel", "Cleaning\u2026");
    case Done:
        if (putBackDone_) return QCoreApplication::translate("AppModel", "Put Back from Trash");
        if (lastWasTrash()) return lastWasDryRun() ? QCoreApplication::translate("AppModel", "Would move to Trash") : QCoreApplication::translate("AppModel", "Moved to Trash");
        return lastWasDryRun() ? QCoreApplication::translate("AppModel", "Would free") : QCoreApplication::translate("AppModel", "Recovered Space");
    case Idle: break;
    }
    return QCoreApplication::translate("AppModel", "Cleanable Space");
}

QString AppModel::ringFigure() const {
    if (busy()) return {};
    if (phase_ == Done && putBackDone_) return formatBytes(putBackDone_->backBytes);
    if (phase_ == Done && lastWasTrash()) return formatBytes(lastReport_->trashedBytes);
    return phase_ == Done ? freedBytesText() : selectedBytesText();
}

QString AppModel::ringStatus() const {
    switch (phase_) {
    case Scanning:
    case Cleaning: return {};
    case Done:
        if (putBackDone_) return putBackDone_->left == 0 ? QCoreApplication::translate("AppModel", "Back in place") : QCoreApplication::translate("AppModel", "Partly put back");
        if (lastWasDryRun()) return QCoreApplication::translate("AppModel", "Dry run");
        if (lastReport_ && !lastReport_->failures.empty()) return QCoreApplication::translate("AppModel", "Partly cleaned");
        return lastWasTrash() ? QCoreApplication::translate("AppModel", "In Trash") : QCoreApplication::translate("AppModel", "Saved");
    case Idle: break;
    }
    // Not "Ready" while Clean Now waits for a scan with the settings in force.
    if (resultsOutdated()) return QCoreApplication::translate("AppModel", "Settings changed");
    return totalBytes() != 0 ? QCoreApplication::translate("AppModel", "Ready") : QCoreApplication::translate("AppModel", "All clean");
}

bool AppModel::ringWarning() const {
    if (phase_ == Idle) return resultsOutdated();
    if (phase_ != Done) return false;
    if (putBackDone_) return putBackDone_->left != 0;
    return lastReport_ && !lastReport_->failures.empty();
}

QString AppModel::diskChangeText() const {
    // After a put-back the clean's change of the free space no longer holds.
    if (phase_ != Done || !lastReport_ || lastReport_->wasDryRun || lastReport_->volumes.empty() || putBackDone_) return {};
    return QCoreApplication::translate("AppModel", "Disk free space: %1").arg(formatChange(ostrel::diskChange(lastReport_->volumes)));
}

QString AppModel::diskChangeNote() const {
    if (phase_ != Done || !lastReport_ || putBackDone_) return {};
    const auto note = ostrel::diskChangeNote(*lastReport_);
    return note ? QString::fromStdString(*note) : QString();
}

QString AppModel::trashText() const {
    if (phase_ != Done || !lastWasTrash()) return {};
    if (putBackDone_)
        return putBackDone_->left == 0 ? QString()
                                       : QCoreApplication::translate("AppModel", "%1 is still in the Trash.").arg(formatBytes(putBackDone_->leftBytes));
    const QString moved = formatBytes(lastReport_->trashedBytes);
    if (lastWasDryRun()) return QCoreApplication::translate("AppModel", "%1 would be moved to Trash; nothing was moved.").arg(moved);
    return QCoreApplication::translate("AppModel", "%1 moved to Trash. It frees its space once the Trash is emptied.").arg(moved);
}

QString AppModel::cleanButtonText() const {
    return settings_.dryRun ? QCoreApplication::translate("AppModel", "Preview Clean") : QCoreApplication::translate("AppModel", "Clean Now");
}

QString AppModel::dryRunNotice() const {
    if (!settings_.dryRun) return {};
    return QCoreApplication::translate("AppModel", "Dry run is on: the clean shows what it would remove and removes nothing.");
}

QString AppModel::ringSummary() const {
    if (busy()) return ringCaption();
    return ringCaption() + QStringLiteral(": ") + ringFigure() + QStringLiteral(", ") + ringStatus();
}

void AppModel::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = phase;
    emit phaseChanged();
    emit progressChanged();
    emit putBackChanged();
}

bool AppModel::canPutBack() const {
    return phase_ == Done && lastWasTrash() && !lastWasDryRun() && !lastCleanID_.empty() && !putBackStarted_ &&
           !putBackRunning_;
}

namespace {

// "Put back 3 items." or "Put back 2 of 3 items; 1 could not come back and stays where it is: "
// and the first one's place and reason.
QString putBackSummary(const quillmere::store::PutBackReport& report, const std::filesystem::path& home) {
    using Outcome = quillmere::store::PutBackItem::Outcome;
    if (report.refusal != quillmere::store::PutBackRefusal::none)
        return report.reason.empty() ? QCoreApplication::translate("AppModel", "Nothing was put back.")
                                    : QCoreApplication::translate("AppModel", "Nothing was put back: %1").arg(sentence(report.reason));
    QString text = sentence(quillmere::store::putBackSummary(report));
    const auto refused = std::find_if(report.items.begin(), report.items.end(),
                                      [](const auto& item) { return item.outcome == Outcome::refused; });
    if (refused != report.items.end())
        text += QStringLiteral(": ") + text::homePath(refused->path, home) + QStringLiteral(" (") +
                QString::fromStdString(refused->reason) + QLatin1Char(')');
    text += QLatin1Char('.');
    if (report.historyProblem) text += QLatin1Char(' ') + sentence(*report.historyProblem);
    return text;
}

}  // namespace

void AppModel::putBack() {
    if (!canPutBack()) return;
    startPutBack(lastCleanID_);
}

void AppModel::putBackClean(const QString& cleanID) {
    const auto* entry = historyList_.entry(cleanID);
    if (!entry || putBackRunning_ || busy()) return;
    startPutBack(entry->id);
}

void AppModel::startPutBack(const std::string& cleanID) {
    if (cleanID == lastCleanID_) putBackStarted_ = true;
    putBackRunning_ = true;
    historyList_.setPutBackRunning(true);
    putBackText_ = QCoreApplication::translate("AppModel", "Putting back\u2026");
    emit putBackChanged();
    ++latestWork_;
    quillmere::store::PutBackRequest request;
    request.env = env_;
    request.origin = "app";
    request.cleanID = cleanID;
    // As a clean does: while the command line holds the lock, the user tries again later.
    request.waitForLock = false;
    const quillmere::store::SessionStores stores{store_, history_};
    auto work = QtConcurrent::run([stores, request] { return quillmere::store::putBack(stores, request); });
    whenFinished(this, std::move(work), [this](quillmere::store::PutBackReport report) {
        putBackRunning_ = false;
        historyList_.setPutBackRunning(false);
        if (report.refusal == quillmere::store::PutBackRefusal::busy) {
            // Nothing was tried: offer it again.
            putBackStarted_ = false;
            report.reason = "a clean is running; try again when it has finished";
        }
        putBackText_ = putBackSummary(report, env_.home);
        if (report.refusal == quillmere::store::PutBackRefusal::none) {
            using Outcome = quillmere::store::PutBackItem::Outcome;
            PutBackFigures figures;
            for (const auto& item : report.items) {
                const bool back = item.outcome != Outcome::refused;
                (back ? figures.backBytes : figures.leftBytes) += item.bytes;
                ++(back ? figures.back : figures.left);
            }
            putBackDone_ = figures;
        }
        emit putBackChanged();
        refreshRecentCleans();
        const quint64 ticket = ++latestWork_;
        whenFinished(this, startScan(ostrel::Cleaner{env_, settings_}), [this, ticket](ScanResult result) {
            if (ticket == latestWork_) {
                takeTrend(result);
                setScans(std::move(result));
            }
            emit putBackFinished();
        });
    });
}

void AppModel::setScans(ScanResult result) {
    scans_ = std::move(result.scans);
    scannedWith_ = std::move(result.settings);
    updateErrorMessage();
    selection_.keepOnly(scans_);
    scanList_.reset(scans_, settings_, env_);
    emit selectionChanged();
    emit progressChanged();
}

void AppModel::setLastScan(const QDateTime& time) {
    if (lastScan_ && *lastScan_ == time) return;
    lastScan_ = time;
    emit lastScanChanged();
}

void AppModel::setLastReport(std::optional<ostrel::CleanReport> report) {
    if (!report && !lastReport_) return;
    lastReport_ = std::move(report);
    putBackDone_.reset();
    if (!lastReport_ && !putBackText_.isEmpty()) {
        // The summary goes with the report it belongs to.
        putBackText_.clear();
        emit putBackChanged();
    }
    emit lastReportChanged();
}

void AppModel::updateErrorMessage() {
    QStringList lines;
    // Beside a clean's own message it would say the same again.
    const QString outdated = resultsOutdated() && cleanMessage_.isEmpty()
                                 ? QCoreApplication::translate("AppModel", "The settings changed since the last scan: Rescan to see what they find before cleaning.")
                                 : QString();
    for (const QString* line : std::initializer_list<const QString*>{&cleanMessage_, &outdated, &settingsNotice_, &rootsNotice_, &settingsSaveProblem_, &totalProblem_, &historyProblem_,
          &timelineProblem_})
        if (!line->isEmpty()) lines << *line;
    const QString message = lines.isEmpty() ? QString() : lines.join(QLatin1Char('\n'));
    if (message == errorMessage_ && message.isNull() == errorMessage_.isNull()) return;
    errorMessage_ = message;
    emit errorMessageChanged();
}

void AppModel::setLifetimeSaved(qint64 bytes) {
    if (bytes == lifetimeSaved_) return;
    lifetimeSaved_ = bytes;
    emit lifetimeSavedChanged();
}

AppModel::ScanResult AppModel::runScan(const ostrel::Cleaner& cleaner, const std::vector<ostrel::CleanRule>& rules,
                                       const std::optional<quillmere::store::History>& history,
                                       const ostrel::ScanProgress& progress) {
    ScanResult result{cleaner.scan(rules, progress).get(), cleaner.settings, std::nullopt, std::nullopt,
                      ostrel::volumeSpace(cleaner.env.home)};
    if (history) {
        result.timelineProblem = quillmere::store::recordScan(*history, result.scans, cleaner.env);
        result.trend = quillmere::store::readTrend(*history, ostrel::volumeSpace(cleaner.env.home)).trend;
    }
    return result;
}

QFuture<AppModel::ScanResult> AppModel::startScan(const ostrel::Cleaner& cleaner, ostrel::ScanProgress progress) const {
    // The engine hands back a std::future; one pool thread waits on it so the UI thread never does,
    // and records the scan and reads the trend there too. The history is copied: it is a file name.
    std::optional<quillmere::store::History> history;
    if (history_) history = *history_;
    return QtConcurrent::run([cleaner, rules = rules_, history, progress = std::move(progress)] {
        return runScan(cleaner, rules, history, progress);
    });
}

void AppModel::takeTrend(const ScanResult& result) {
    const QString free = result.volume && result.volume->importantAvailableBytes
                             ? QCoreApplication::translate("AppModel", "Free: %1 \u00b7 %2 for important use")
                                   .arg(text::bytes(result.volume->availableBytes, locale_),
                                        text::bytes(*result.volume->importantAvailableBytes, locale_))
                             : QString();
    if (free != freeSpaceText_) {
        freeSpaceText_ = free;
        emit freeSpaceChanged();
    }
    if (history_) timelineProblem_ = result.timelineProblem ? sentence(*result.timelineProblem) : QString();
    updateErrorMessage();
    if (!result.trend) return;
    trend_ = *result.trend;
    scanList_.setTrend(trend_.rules, std::chrono::system_clock::now());
    emit trendChanged();
}

QString AppModel::diskForecastText() const {
    const auto& disk = trend_.disk;
    return disk.state == quillmere::store::Filling::filling ? text::diskFullForecast(disk.daysUntilFull, 60) : QString();
}

void AppModel::takeEnvironment(PreparedEnvironment prepared) {
    if (!pendingEnv_.isValid()) return;
    env_ = std::move(prepared.env);
    demoProblem_ = std::move(prepared.demoProblem);
    if (prepared.store || prepared.history) adoptStores(prepared.store, prepared.history);
    scanList_.setItemHome(env_.home, env_.now);
    pendingEnv_ = {};
    watchDisk();
    emit statusChanged();
    emit progressChanged();
}

void AppModel::afterEnvironment(std::function<void()> then) {
    if (!pendingEnv_.isValid()) {
        then();
        return;
    }
    whenFinished(this, pendingEnv_, [this, then = std::move(then)](PreparedEnvironment prepared) {
        takeEnvironment(std::move(prepared));
        then();
    });
}

void AppModel::clearCleanMessage() {
    if (cleanMessage_.isEmpty()) return;
    cleanMessage_ = QString();
    updateErrorMessage();
}

void AppModel::scan() {
    clearCleanMessage();
    if (!busy()) phaseBeforeScan_ = phase_;
    setPhase(Scanning);
    refreshLifetimeSaved();
    const quint64 ticket = ++latestWork_;
    // A scan asked for while a clean runs (Apply & Rescan) leaves the clean its progress and Cancel.
    const bool cleaning = work_.running() && work_.kind() == WorkProgress::Clean;
    const auto feed = cleaning ? std::make_shared<WorkProgress::Feed>()
                               : work_.start(WorkProgress::Scan, static_cast<std::int64_t>(rules_.size()));
    auto show = [this, ticket](ScanResult result) {
        // Settings applied since this scan started belong to the later one, which shows them.
        if (ticket != latestWork_) return;
        if (work_.kind() == WorkProgress::Scan) work_.finish();
        takeTrend(result);
        QStringList notices;
        for (const auto& line : ostrel::rootNotices(ostrel::rootStatus(env_)))
            notices << QString::fromStdString(line);
        rootsNotice_ = notices.join(QLatin1Char('\n'));
        updateErrorMessage();
        setScans(std::move(result));
        setLastScan(QDateTime::currentDateTime());
        setLastReport(std::nullopt);
        setPhase(Idle);
        // The scan added its free-space figure to the timeline: the forecast may have changed.
        diskWatch_.check();
        emit scanFinished();
    };
    if (pendingEnv_.isValid() && !scanFollowsEnvironment_) {
        // The first scan of an environment still being made follows it on the pool at once: the UI
        // thread is busy opening the window meanwhile, and the window's first frame can show the
        // result when it is ready by then. A future has room for one such follower; later scans
        // asked for meanwhile start from the UI thread once the environment is taken.
        scanFollowsEnvironment_ = true;
        std::optional<quillmere::store::History> history;
        if (history_) history = *history_;
        auto scanned = pendingEnv_.then(QtFuture::Launch::Async, [rules = rules_, settings = settings_, history,
                                                                  progress = feed->scanCallback()](
                                                                      PreparedEnvironment prepared) {
            auto scanHistory = prepared.history ? std::optional(*prepared.history) : history;
            auto result = runScan(ostrel::Cleaner{prepared.env, settings}, rules, scanHistory, progress);
            return std::make_pair(std::move(prepared), std::move(result));
        });
        whenFinished(this, std::move(scanned), [this, show](std::pair<PreparedEnvironment, ScanResult> done) {
            takeEnvironment(std::move(done.first));
            show(std::move(done.second));
        });
        return;
    }
    afterEnvironment([this, show, settings = settings_, feed] {
        whenFinished(this, startScan(ostrel::Cleaner{env_, settings}, feed->scanCallback()), show);
    });
}

void AppModel::cancelWork() {
    // A clean stops by its token and ends as usual, with what it removed booked; a scan is left
    // to finish on its own and its result dropped.
    if (phase_ != Scanning) return;
    ++latestWork_;
    work_.finish();
    setPhase(phaseBeforeScan_);
}

void AppModel::startFirstScan() {
    if (latestWork_ == 0) scan();
}

void AppModel::applyAndRescan() {
    applySettings();
    scan();
}

void AppModel::cleanSelected() {
    if (settingsUnread()) {
        QMetaObject::invokeMethod(this, [this] { emit cleanFinished(); }, Qt::QueuedConnection);
        return;
    }
    clearCleanMessage();
    setPhase(Cleaning);
    // A scan still running shows the disk from before the clean: the clean's own rescan replaces it.
    ++latestWork_;
    quillmere::store::CleanRequest request;
    request.env = env_;
    request.origin = "app";
    // One clean per user at a time, this app's or the command line's. A clean that finds the lock
    // taken does not wait: by the time it got the lock, what the user chose to remove might be gone
    // or different, so the user scans again and decides anew.
    request.waitForLock = false;
    request.settingsWithoutStore = settings_;
    request.scans = scans_;
    request.scannedWith = scannedWith_;
    request.unchecked = selection_.unchecked();
    request.chosen = selection_.chosen();
    // The bar runs over what the user sees selected; the session chooses again from the stored
    // settings, so the count may end short of it, never past it by more than that choice.
    std::int64_t selectedItems = 0;
    for (const auto& scan : selectedScans()) selectedItems += static_cast<std::int64_t>(scan.items.size());
    const auto feed = work_.start(WorkProgress::Clean, selectedItems, selectedBytes());
    request.onItem = feed->itemCallback();
    request.stop = feed->stopFlag();
    const quillmere::store::SessionStores stores{store_, history_};
    // The feed goes along: it holds the stop token the session reads.
    auto clean = QtConcurrent::run([stores, request, feed] { return quillmere::store::runCleanSession(stores, request); });
    whenFinished(this, std::move(clean), [this](quillmere::store::SessionReport session) {
        work_.finish();
        if (session.refusal != quillmere::store::Refusal::none) {
            cleanMessage_ = refusalText(session);
            updateErrorMessage();
            setPhase(Idle);
            emit cleanFinished();
            return;
        }
        bookReport(std::move(session));
        const quint64 ticket = ++latestWork_;
        whenFinished(this, startScan(ostrel::Cleaner{env_, settings_}), [this, ticket](ScanResult result) {
            if (ticket == latestWork_) {
                takeTrend(result);
                setScans(std::move(result));
            }
            emit cleanFinished();
        });
    });
}

void AppModel::bookReport(quillmere::store::SessionReport session) {
    // The session added to the total and wrote the history line; this shows what it did.
    if (history_) {
        historyProblem_ = session.historyProblem ? sentence(*session.historyProblem) : QString();
        refreshRecentCleans();
    }
    ostrel::CleanReport& report = session.report;
    // The items failed on, as the scans the clean took measured them: the ring shows the part done.
    failedBytes_ = 0;
    for (const auto& failed : report.failures)
        for (const auto& scan : scans_)
            for (const auto& item : scan.items)
                if (item.url == failed.url) failedBytes_ = saturatingAdd(failedBytes_, item.bytes);
    const auto attempted = static_cast<qint64>(report.removed.size() + report.trashed.size() + report.failures.size());
    cleanMessage_ = text::cleanFailures(report.failures, attempted, env_.home);
    // Left on purpose, not failed: a running program uses them, and the user may want to close it.
    if (!report.inUse.empty()) {
        const auto& held = report.inUse.front();
        const QString left = QCoreApplication::translate("AppModel", "%n item(s) left because a program uses them: %1, %2", "",
                                                                int(report.inUse.size()))
                                 .arg(text::homePath(held.url, env_.home), QString::fromStdString(ostrel::inUseReason(held.process)));
        cleanMessage_ = cleanMessage_.isEmpty() ? left : cleanMessage_ + QLatin1Char(' ') + left;
    }
    if (report.interrupted) {
        const QString stopped = QCoreApplication::translate("AppModel", "Cancelled: the remaining items were left untouched.");
        cleanMessage_ = cleanMessage_.isEmpty() ? stopped : stopped + QLatin1Char(' ') + cleanMessage_;
    }
    lastCleanID_ = session.cleanID;
    putBackStarted_ = false;
    putBackText_.clear();
    setLastReport(std::move(report));
    emit putBackChanged();
    if (store_) takeTotal(quillmere::store::TotalResult{session.lifetimeSaved, session.totalProblem});
    updateErrorMessage();
    setPhase(Done);
}

void AppModel::toggle(const QString& ruleID) {
    const std::string id = ruleID.toStdString();
    const bool off = !settings_.disabledRules.contains(id);
    changeSettings([&](ostrel::CleanerSettings& settings) {
        if (off)
            settings.disabledRules.insert(id);
        else
            settings.disabledRules.erase(id);
    });
}

void AppModel::addProjectRoot() {
    if (!pickFolders_) return;
    const QStringList chosen = pickFolders_();
    pickerMessage_ = QString();
    for (const QString& folder : chosen) {
        if (folder.isEmpty()) continue;
        const std::string entry = ostrel::pathEntry(QFile::encodeName(folder).toStdString(), env_.home);
        // The whole machine is no project folder: searching it takes minutes and finds other
        // people's projects.
        if (entry == "/") {
            pickerMessage_ = QCoreApplication::translate("AppModel", "\"/\" is the whole computer, not a project folder; choose the folder that holds your projects.");
            continue;
        }
        const auto same = [&](const std::string& root) { return ostrel::samePlace(root, entry, env_.home); };
        if (std::any_of(settings_.projectRoots.begin(), settings_.projectRoots.end(), same)) continue;
        changeSettings([&](ostrel::CleanerSettings& settings) {
            if (std::none_of(settings.projectRoots.begin(), settings.projectRoots.end(), same))
                settings.projectRoots.push_back(entry);
        });
    }
    emit pickerMessageChanged();
}

void AppModel::savePlan() {
    if (!choosePlanFile_ || !canSavePlan()) return;
    const QString file = choosePlanFile_();
    if (!file.isEmpty()) savePlanTo(file);
}

bool AppModel::savePlanTo(const QString& file) {
    if (!canSavePlan()) return false;
    // The same choice a clean makes of the scans shown, as the command line's plan makes it.
    quillmere::store::CleanRequest request;
    request.env = env_;
    request.unchecked = selection_.unchecked();
    request.chosen = selection_.chosen();
    auto taken = quillmere::store::selectedScans(scans_, request, settings_);
    std::erase_if(taken, [](const ostrel::RuleScan& scan) { return scan.blockedReason.has_value(); });
    const auto scannedAt =
        ostrel::TimePoint(std::chrono::duration_cast<ostrel::TimePoint::duration>(std::chrono::milliseconds(lastScan_->toMSecsSinceEpoch())));
    const auto plan = quillmere::store::planOf(taken, settings_, scannedAt);
    const auto problem = quillmere::store::writePlanFile(QFile::encodeName(file).toStdString(), quillmere::store::planJson(plan));
    qint64 bytes = 0;
    for (const auto& item : plan.items) bytes = saturatingAdd(bytes, item.bytes);
    planMessage_ = problem ? sentence(*problem)
                           : QCoreApplication::translate("AppModel", "Saved the plan of %1 (%2) to %3; quillmere clean --apply removes exactly these items.")
                                 .arg(text::itemCount(static_cast<qint64>(plan.items.size())), formatBytes(bytes), file);
    emit planMessageChanged();
    return !problem;
}

void AppModel::neverClean(const QString& ruleID, int row) {
    RuleItemsModel* items = scanList_.items(ruleID);
    const ostrel::CleanItem* item = items->item(row);
    if (!item) return;
    // Written and compared as the command line writes and compares it: "~" for the home folder,
    // so that it follows a moved home, and every byte of the name kept.
    const std::string entry = ostrel::pathEntry(item->url, env_.home);
    changeSettings([&](ostrel::CleanerSettings& settings) {
        auto& list = settings.excludedPaths;
        const auto same = [&](const std::string& excluded) { return ostrel::samePlace(excluded, entry, env_.home); };
        if (std::none_of(list.begin(), list.end(), same)) list.push_back(entry);
    });
    scan();
}

namespace {

// The entries of a stored list that the settings screen shows as `shown` (SettingsValue's text).
void eraseShown(std::vector<std::string>& list, const QString& shown) {
    std::erase_if(list, [&](const std::string& entry) { return QString::fromStdString(entry) == shown; });
}

}  // namespace

void AppModel::removeExcludedPath(const QString& entry) {
    changeSettings([&](ostrel::CleanerSettings& settings) { eraseShown(settings.excludedPaths, entry); });
}

namespace {

constexpr qint64 kGigabyte = 1'000'000'000;

}  // namespace

QVariantList AppModel::budgetRows() const {
    QVariantList rows;
    for (const auto& rule : ostrel::Rules::all()) {
        if (!rule.takesBudget || !ostrel::Rules::available(rule, env_)) continue;
        const auto budget = settings_.budgetFor(rule.id);
        const qint64 gigabytes = budget ? (*budget + kGigabyte - 1) / kGigabyte : 0;
        rows.push_back(QVariantMap{{"id", QString::fromStdString(rule.id)},
                                   {"label", text::catalogue(rule.title)},
                                   {"gigabytes", gigabytes},
                                   {"amount", budget ? QCoreApplication::translate("AppModel", "at most %1").arg(text::bytes(*budget, locale_))
                                                     : QCoreApplication::translate("AppModel", "no budget")}});
    }
    return rows;
}

void AppModel::setBudget(const QString& ruleID, int gigabytes) {
    const auto* rule = ostrel::Rules::byID(ruleID.toStdString());
    if (!rule || !rule->takesBudget || gigabytes < 0) return;
    changeSettings([&](ostrel::CleanerSettings& settings) {
        if (gigabytes == 0) settings.budgets.erase(rule->id);
        else settings.budgets[rule->id] = gigabytes * kGigabyte;
    });
}

void AppModel::removeProjectRoot(const QString& entry) {
    changeSettings([&](ostrel::CleanerSettings& settings) { eraseShown(settings.projectRoots, entry); });
}

void AppModel::setThreshold(const QString& setting, qint64 days) {
    const ostrel::RuleThreshold* threshold = thresholdList_.find(setting);
    if (!threshold || days < ThresholdListModel::kMinDays || days > ThresholdListModel::kMaxDays) return;
    if (settings_.days(*threshold) == days) return;
    const ostrel::RuleThreshold chosen = *threshold;
    changeSettings([&](ostrel::CleanerSettings& settings) { settings.setDays(chosen, days); });
}

}  // namespace tarnwick
