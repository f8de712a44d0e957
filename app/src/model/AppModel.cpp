#include "model/AppModel.h"

#include <QDesktopServices>
#include <QFile>
#include <algorithm>
#include <memory>

#include "ostrel/HomePath.h"
#include "ostrel/Rules.h"
#include "ostrel/Saturating.h"
#include "ostrel/Volumes.h"
#include "quillmere/Plan.h"
#include "quillmere/Restore.h"
#include "quillmere/Timeline.h"
#include "quillmere/Wording.h"
#include "text/DisplayText.h"
#include "text/MessageText.h"

namespace tarnwick {

namespace {

using ostrel::saturatingAdd;

}  // namespace

AppModel::AppModel(Setup setup, QObject* parent)
    : QObject(parent),
      demoMode_(setup.demoMode),
      demoProblem_(std::move(setup.demoProblem)),
      env_(std::move(setup.env)),
      store_(setup.store),
      history_(setup.history),
      pickFolders_(std::move(setup.pickFolders)),
      choosePlanFile_(std::move(setup.choosePlanFile)),
      background_(setup.rules.empty() ? ostrel::Rules::all() : std::move(setup.rules), std::move(setup.pendingEnv)),
      diskWatch_(demoMode_ ? Notifier() : std::move(setup.notify)) {
    adoptStores(store_, history_);
    background_.progress().setDelay(setup.progressDelay);
    connect(&background_.progress(), &WorkProgress::cancelRequested, this, &AppModel::cancelWork);
    watchDisk();
    connect(&diskWatch_, &DiskWatch::measured, this, [this](std::optional<ostrel::VolumeSpace> volume) {
        if (volume == volume_) return;
        volume_ = std::move(volume);
        emit volumeChanged();
    });
    thresholdList_.settingsChanged(settings());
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
    background_.setHistory(history_);
    if (store_) {
        const bool changed = settings_.load(store_);
        if (const auto& problem = settings_.unreadProblem()) messages_.set(ModelMessages::SettingsUnread, text::settingsUnread(*problem));
        takeTotal(store_->readLifetimeSaved());
        updateErrorMessage();
        if (changed) announceSettings(true);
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
    // The history page lists the last hundred cleans; the sidebar's summary the last five of them.
    background_.readHistory(100, [this](quillmere::store::HistoryRead read) {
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
        const QString what = text::startOfLine(quillmere::store::cleanSummary(
            entry, [this](std::int64_t bytes) { return formatBytes(bytes).toStdString(); }));
        lines << text::recentClean(text::dateTime(when, locale_), what, HistoryListModel::originInSentence(entry.origin));
    }
    const QString joined = lines.join(QLatin1Char('\n'));
    if (joined == recentCleansText_) return;
    recentCleansText_ = joined;
    emit recentCleansChanged();
}

void AppModel::takeTotal(const quillmere::store::TotalResult& result) {
    if (result.total) setLifetimeSaved(*result.total);
    messages_.setProblem(ModelMessages::Total, result.problem);
}

void AppModel::setLocale(const QLocale& locale) {
    locale_ = locale;
    background_.progress().setLocale(locale);
    historyList_.setLocale(locale);
    scanList_.setLocale(locale);
    scanList_.reset(scans_, settings(), env_);
    emit lastScanChanged();
    emit lastReportChanged();
    emit lifetimeSavedChanged();
    emit selectionChanged();
}

QString AppModel::formatBytes(qint64 bytes) const { return text::bytes(bytes, locale_); }

QString AppModel::formatChange(qint64 bytes) const { return text::signedBytes(bytes, locale_); }

QString AppModel::lastScanText() const { return lastScan_ ? text::lastScan(lastScan_->time(), locale_) : QString(); }

QString AppModel::freedBytesText() const { return formatBytes(lastReport_ ? lastReport_->freedBytes : 0); }

QString AppModel::lifetimeSavedText() const { return formatBytes(lifetimeSaved_); }

void AppModel::setIsDark(bool dark) {
    if (dark == isDark_) return;
    isDark_ = dark;
    emit isDarkChanged();
}

void AppModel::setSettings(const ostrel::CleanerSettings& settings) { announceSettings(settings_.set(settings)); }

QString AppModel::volumeText() const {
    if (!volume_) return {};
    return text::volumeSpace(formatBytes(volume_->availableBytes), formatBytes(volume_->totalBytes));
}

void AppModel::watchDisk() {
    std::optional<quillmere::store::History> history;
    if (history_) history = *history_;
    diskWatch_.watch(env_.home, std::move(history), settings().lowSpacePercent);
}

void AppModel::announceSettings(bool changed) {
    messages_.setProblem(ModelMessages::SettingsSave, settings_.saveProblem());
    if (!changed) {
        updateErrorMessage();
        return;
    }
    watchDisk();
    scanList_.settingsChanged(settings());
    thresholdList_.settingsChanged(settings());
    updateErrorMessage();
    emit settingsChanged();
    emit selectionChanged();
    emit progressChanged();
}

void AppModel::changeSettings(const SettingsKeeper::Change& change) { announceSettings(settings_.change(change)); }

bool AppModel::selectable(const ostrel::RuleScan& scan) const {
    return quillmere::store::inSelection(scan, settings(), env_);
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

ShownState AppModel::shownState() const {
    ShownState state;
    state.phase = static_cast<ShownState::Phase>(phase_);
    state.dryRun = lastWasDryRun();
    state.trash = lastWasTrash();
    state.failures = lastReport_ && !lastReport_->failures.empty();
    state.putBack = putBackDone_.has_value();
    state.putBackLeft = putBackDone_ && putBackDone_->left != 0;
    state.outdated = resultsOutdated();
    state.found = totalBytes() != 0;
    return state;
}

QString AppModel::statusText() const { return ModelMessages::statusText(shownState(), demoMode_, demoProblem_); }

QString AppModel::ringCaption() const { return ModelMessages::ringCaption(shownState()); }

QString AppModel::ringFigure() const {
    if (busy()) return {};
    if (phase_ == Done && putBackDone_) return formatBytes(putBackDone_->backBytes);
    if (phase_ == Done && lastWasTrash()) return formatBytes(lastReport_->trashedBytes);
    return phase_ == Done ? freedBytesText() : selectedBytesText();
}

QString AppModel::ringStatus() const { return ModelMessages::ringStatus(shownState()); }

bool AppModel::ringWarning() const { return ModelMessages::ringWarning(shownState()); }

QString AppModel::ringSummary() const { return ModelMessages::ringSummary(shownState(), ringFigure()); }

QString AppModel::diskChangeText() const {
    // After a put-back the clean's change of the free space no longer holds.
    if (phase_ != Done || !lastReport_ || lastReport_->wasDryRun || lastReport_->volumes.empty() || putBackDone_) return {};
    return text::diskChange(formatChange(ostrel::diskChange(lastReport_->volumes)));
}

QString AppModel::diskChangeNote() const {
    if (phase_ != Done || !lastReport_ || putBackDone_) return {};
    const auto note = ostrel::diskChangeNote(*lastReport_);
    return note ? QString::fromStdString(*note) : QString();
}

QString AppModel::trashText() const {
    if (phase_ != Done || !lastWasTrash()) return {};
    if (putBackDone_) return putBackDone_->left == 0 ? QString() : text::stillInTrash(formatBytes(putBackDone_->leftBytes));
    return text::movedToTrash(formatBytes(lastReport_->trashedBytes), lastWasDryRun());
}

QString AppModel::cleanButtonText() const {
    return text::cleanButton(settings().dryRun);
}

QString AppModel::dryRunNotice() const { return settings().dryRun ? text::dryRunNotice() : QString(); }

void AppModel::setPhase(Phase phase) {
    if (phase == phase_) return;
    phase_ = phase;
    emit phaseChanged();
    emit progressChanged();
    emit putBackChanged();
}

bool AppModel::canPutBack() const {
    return phase_ == Done && lastWasTrash() && !lastWasDryRun() && !lastCleanID_.empty() && !putBackStarted_ &&
           !background_.putBackRunning();
}

void AppModel::putBack() {
    if (!canPutBack()) return;
    startPutBack(lastCleanID_);
}

void AppModel::putBackClean(const QString& cleanID) {
    const auto* entry = historyList_.entry(cleanID);
    if (!entry || background_.putBackRunning() || busy()) return;
    startPutBack(entry->id);
}

void AppModel::startPutBack(const std::string& cleanID) {
    if (cleanID == lastCleanID_) putBackStarted_ = true;
    historyList_.setPutBackRunning(true);
    messages_.setPutBackText(text::puttingBack());
    background_.begin();
    quillmere::store::PutBackRequest request;
    request.env = env_;
    request.origin = "app";
    request.cleanID = cleanID;
    // As a clean does: while the command line holds the lock, the user tries again later.
    request.waitForLock = false;
    background_.putBack({store_, history_}, std::move(request),
                        [this](quillmere::store::PutBackReport report) { showPutBack(std::move(report)); });
    emit putBackChanged();
}

void AppModel::showPutBack(quillmere::store::PutBackReport report) {
    historyList_.setPutBackRunning(false);
    // Nothing was tried: offer it again.
    if (report.refusal == quillmere::store::PutBackRefusal::busy) putBackStarted_ = false;
    messages_.setPutBackText(text::putBackOutcome(report, env_.home));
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
    rescanThen(&AppModel::putBackFinished);
}

void AppModel::setScans(ScanResult result) {
    scans_ = std::move(result.scans);
    settings_.setScannedWith(std::move(result.settings));
    updateErrorMessage();
    selection_.keepOnly(scans_);
    scanList_.reset(scans_, settings(), env_);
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
    // The summary goes with the report it belongs to.
    if (!lastReport_ && messages_.setPutBackText(QString())) emit putBackChanged();
    emit lastReportChanged();
}

void AppModel::updateErrorMessage() {
    if (messages_.compose(resultsOutdated())) emit errorMessageChanged();
}

void AppModel::setLifetimeSaved(qint64 bytes) {
    if (bytes == lifetimeSaved_) return;
    lifetimeSaved_ = bytes;
    emit lifetimeSavedChanged();
}

void AppModel::rescanThen(void (AppModel::*finished)()) {
    const quint64 ticket = background_.begin();
    background_.scan(ostrel::Cleaner{env_, settings()}, [this, ticket, finished](ScanResult result) {
        if (background_.isLatest(ticket)) {
            takeTrend(result);
            setScans(std::move(result));
            // A scan asked for while the put-back ran was superseded by this one, begun after it:
            // this one ends it as it would have ended.
            if (phase_ == Scanning) {
                if (background_.progress().kind() == WorkProgress::Scan) background_.progress().finish();
                setLastScan(QDateTime::currentDateTime());
                setLastReport(std::nullopt);
                setPhase(Idle);
                emit scanFinished();
            }
        }
        emit (this->*finished)();
    });
}

void AppModel::takeTrend(const ScanResult& result) {
    const QString free = result.volume && result.volume->importantAvailableBytes
                             ? text::freeSpace(formatBytes(result.volume->availableBytes),
                                               formatBytes(*result.volume->importantAvailableBytes))
                             : QString();
    if (free != freeSpaceText_) {
        freeSpaceText_ = free;
        emit freeSpaceChanged();
    }
    if (history_) messages_.setProblem(ModelMessages::Timeline, result.timelineProblem);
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
    if (!background_.settleEnvironment()) return;
    env_ = std::move(prepared.env);
    demoProblem_ = std::move(prepared.demoProblem);
    if (prepared.store || prepared.history) adoptStores(prepared.store, prepared.history);
    scanList_.setItemHome(env_.home, env_.now);
    watchDisk();
    emit statusChanged();
    emit progressChanged();
}

void AppModel::clearCleanMessage() {
    if (messages_.line(ModelMessages::Clean).isEmpty()) return;
    messages_.set(ModelMessages::Clean, QString());
    updateErrorMessage();
}

void AppModel::scan() {
    clearCleanMessage();
    if (!busy()) phaseBeforeScan_ = phase_;
    setPhase(Scanning);
    refreshLifetimeSaved();
    const quint64 ticket = background_.begin();
    WorkProgress& work = background_.progress();
    // A scan asked for while a clean runs (Apply & Rescan) leaves the clean its progress and Cancel.
    const bool cleaning = work.running() && work.kind() == WorkProgress::Clean;
    const auto feed = cleaning ? background_.quietFeed()
                               : work.start(WorkProgress::Scan, static_cast<std::int64_t>(background_.rules().size()));
    auto show = [this, ticket](ScanResult result) {
        // Settings applied since this scan started belong to the later one, which shows them.
        if (!background_.isLatest(ticket)) return;
        if (background_.progress().kind() == WorkProgress::Scan) background_.progress().finish();
        takeTrend(result);
        QStringList notices;
        for (const auto& line : ostrel::rootNotices(ostrel::rootStatus(env_))) notices << QString::fromStdString(line);
        messages_.set(ModelMessages::Roots, notices.join(QLatin1Char('\n')));
        updateErrorMessage();
        setScans(std::move(result));
        setLastScan(QDateTime::currentDateTime());
        setLastReport(std::nullopt);
        setPhase(Idle);
        // The scan added its free-space figure to the timeline: the forecast may have changed.
        diskWatch_.check();
        emit scanFinished();
    };
    // Later scans asked for while the environment is made start from the UI thread once it is taken.
    if (background_.scanWithEnvironment(settings(), feed,
                                        [this, show](PreparedEnvironment prepared, ScanResult result) {
                                            takeEnvironment(std::move(prepared));
                                            show(std::move(result));
                                        }))
        return;
    background_.afterEnvironment([this](PreparedEnvironment prepared) { takeEnvironment(std::move(prepared)); },
                                 [this, show, settings = settings(), feed] {
                                     background_.scan(ostrel::Cleaner{env_, settings}, show, feed);
                                 });
}

void AppModel::cancelWork() {
    // A clean stops by its token and ends as usual, with what it removed booked; a scan stops by
    // the same token between rules and items, and what it found by then is dropped. A scan asked
    // for while a clean runs leaves the Cancel to the clean, which goes on to its item's end.
    if (phase_ != Scanning || background_.progress().kind() != WorkProgress::Scan) return;
    background_.begin();
    background_.progress().finish();
    setPhase(phaseBeforeScan_);
}

void AppModel::startFirstScan() {
    if (!background_.begun()) scan();
}

void AppModel::applyAndRescan() {
    if (store_) {
        const bool changed = settings_.apply();
        if (!settingsUnread()) messages_.set(ModelMessages::SettingsUnread, QString());
        announceSettings(changed);
        emit progressChanged();
    }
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
    background_.begin();
    quillmere::store::CleanRequest request;
    request.env = env_;
    request.origin = "app";
    // One clean per user at a time, this app's or the command line's. A clean that finds the lock
    // taken does not wait: by the time it got the lock, what the user chose to remove might be gone
    // or different, so the user scans again and decides anew.
    request.waitForLock = false;
    request.settingsWithoutStore = settings();
    request.scans = scans_;
    request.scannedWith = settings_.scannedWith();
    request.unchecked = selection_.unchecked();
    request.chosen = selection_.chosen();
    // The bar runs over what the user sees selected; the session chooses again from the stored
    // settings, so the count may end short of it, never past it by more than that choice.
    std::int64_t selectedItems = 0;
    for (const auto& scan : selectedScans()) selectedItems += static_cast<std::int64_t>(scan.items.size());
    const auto feed = background_.progress().start(WorkProgress::Clean, selectedItems, selectedBytes());
    request.onItem = feed->itemCallback();
    request.stop = feed->stopFlag();
    background_.clean({store_, history_}, std::move(request), feed, [this](quillmere::store::SessionReport session) {
        background_.progress().finish();
        if (session.refusal != quillmere::store::Refusal::none) {
            messages_.set(ModelMessages::Clean, text::cleanRefusal(session));
            updateErrorMessage();
            setPhase(Idle);
            emit cleanFinished();
            return;
        }
        bookReport(std::move(session));
        rescanThen(&AppModel::cleanFinished);
    });
}

void AppModel::bookReport(quillmere::store::SessionReport session) {
    // The session added to the total and wrote the history line; this shows what it did.
    if (history_) {
        messages_.setProblem(ModelMessages::History, session.historyProblem);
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
    messages_.set(ModelMessages::Clean, text::cleanOutcome(report, attempted, env_.home));
    lastCleanID_ = session.cleanID;
    putBackStarted_ = false;
    messages_.setPutBackText(QString());
    setLastReport(std::move(report));
    emit putBackChanged();
    if (store_) takeTotal(quillmere::store::TotalResult{session.lifetimeSaved, session.totalProblem});
    updateErrorMessage();
    setPhase(Done);
}

void AppModel::toggle(const QString& ruleID) { announceSettings(settings_.toggle(ruleID.toStdString())); }

void AppModel::addProjectRoot() {
    if (!pickFolders_) return;
    const QStringList chosen = pickFolders_();
    messages_.setPickerMessage(QString());
    for (const QString& folder : chosen) {
        if (folder.isEmpty()) continue;
        const std::string entry = ostrel::pathEntry(QFile::encodeName(folder).toStdString(), env_.home);
        // The whole machine is no project folder: searching it takes minutes and finds other
        // people's projects.
        if (entry == "/") {
            messages_.setPickerMessage(text::wholeComputerRefused());
            continue;
        }
        const auto same = [&](const std::string& root) { return ostrel::samePlace(root, entry, env_.home); };
        const auto& roots = settings().projectRoots;
        if (std::any_of(roots.begin(), roots.end(), same)) continue;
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
    auto taken = quillmere::store::selectedScans(scans_, request, settings());
    std::erase_if(taken, [](const ostrel::RuleScan& scan) { return scan.blockedReason.has_value(); });
    const auto scannedAt =
        ostrel::TimePoint(std::chrono::duration_cast<ostrel::TimePoint::duration>(std::chrono::milliseconds(lastScan_->toMSecsSinceEpoch())));
    const auto plan = quillmere::store::planOf(taken, settings(), scannedAt);
    const auto problem = quillmere::store::writePlanFile(QFile::encodeName(file).toStdString(), quillmere::store::planJson(plan));
    qint64 bytes = 0;
    for (const auto& item : plan.items) bytes = saturatingAdd(bytes, item.bytes);
    messages_.setPlanMessage(problem ? text::startOfLine(*problem)
                                     : text::planSaved(static_cast<qint64>(plan.items.size()), formatBytes(bytes), file));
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

QVariantList AppModel::budgetRows() const { return settings_.budgetRows(env_, locale_); }

void AppModel::setBudget(const QString& ruleID, int gigabytes) { announceSettings(settings_.setBudget(ruleID.toStdString(), gigabytes)); }

void AppModel::removeProjectRoot(const QString& entry) {
    changeSettings([&](ostrel::CleanerSettings& settings) { eraseShown(settings.projectRoots, entry); });
}

void AppModel::setThreshold(const QString& setting, qint64 days) {
    const ostrel::RuleThreshold* threshold = thresholdList_.find(setting);
    if (!threshold || days < ThresholdListModel::kMinDays || days > ThresholdListModel::kMaxDays) return;
    announceSettings(settings_.setDays(*threshold, days));
}

}  // namespace tarnwick
