#include "model/AppModel.h"

#include <QDesktopServices>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <limits>
#include <memory>

#include "ostrel/FormatBytes.h"
#include "ostrel/Rules.h"
#include "ostrel/Saturating.h"
#include "ostrel/Volumes.h"
#include "quillmere/CleanLock.h"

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

// What the background part of a clean hands back: the report, or why there was no clean.
struct CleanOutcome {
    std::optional<ostrel::CleanReport> report;
    QString refused;
    /// Free bytes of the home folder's volume around the clean, for the history.
    std::optional<qint64> freeBefore = std::nullopt;
    std::optional<qint64> freeAfter = std::nullopt;
};

std::optional<qint64> freeBytes(const std::filesystem::path& folder) {
    const auto space = ostrel::volumeSpace(folder);
    return space ? std::optional<qint64>(space->availableBytes) : std::nullopt;
}

QString originName(const std::string& origin) {
    if (origin == "cli") return QStringLiteral("command line");
    return QString::fromStdString(origin);
}

QString withoutTrailingSlashes(QString path) {
    while (path.size() > 1 && path.endsWith(QLatin1Char('/'))) path.chop(1);
    return path;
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
      rules_(setup.rules.empty() ? ostrel::Rules::all() : std::move(setup.rules)) {
    if (store_) {
        auto loaded = store_->loadSettings();
        settings_ = std::move(loaded.settings);
        // The defaults clean for real; they do so only once the user has applied them.
        if (loaded.problem)
            settingsNotice_ = sentence(*loaded.problem) +
                              QStringLiteral("; using the defaults. Open Settings and apply them to clean.");
        takeTotal(store_->readLifetimeSaved());
        updateErrorMessage();
    }
    refreshRecentCleans();
    scanList_.setLocale(locale_);
    scanList_.setItemContext(env_.home, env_.now,
                             setup.openUrl ? std::move(setup.openUrl) : UrlOpener(&QDesktopServices::openUrl));
    connect(&selection_, &ItemSelection::changed, this, [this] {
        emit selectionChanged();
        emit progressChanged();
    });
    for (auto changed : {&AppModel::phaseChanged, &AppModel::lastReportChanged})
        connect(this, changed, this, &AppModel::statusChanged);
    for (auto changed : {&AppModel::phaseChanged, &AppModel::lastReportChanged, &AppModel::selectionChanged})
        connect(this, changed, this, &AppModel::ringChanged);
}

void AppModel::refreshLifetimeSaved() {
    refreshRecentCleans();
    if (!store_) return;
    takeTotal(store_->readLifetimeSaved());
    updateErrorMessage();
}

void AppModel::refreshRecentCleans() {
    if (!history_) return;
    QStringList lines;
    for (const auto& entry : history_->latest(5)) {
        const QDateTime when = QDateTime::fromMSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::milliseconds>(entry.time.time_since_epoch()).count());
        const QString time = locale_.language() == QLocale::C ? when.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                                               : locale_.toString(when, QLocale::ShortFormat);
        QString line = time + QStringLiteral("  ") + (entry.dryRun ? QStringLiteral("Dry run, ") : QStringLiteral("Freed "));
        line += formatBytes(entry.freedBytes) + QStringLiteral(", ") + QString::number(entry.items) +
                (entry.items == 1 ? QStringLiteral(" item") : QStringLiteral(" items"));
        if (entry.failures > 0) line += QStringLiteral(", %1 failed").arg(entry.failures);
        lines << line + QStringLiteral(" (") + originName(entry.origin) + QLatin1Char(')');
    }
    const QString text = lines.join(QLatin1Char('\n'));
    if (text == recentCleansText_) return;
    recentCleansText_ = text;
    emit recentCleansChanged();
}

void AppModel::takeTotal(const quillmere::store::TotalResult& result) {
    if (result.total) setLifetimeSaved(*result.total);
    totalProblem_ = result.problem ? sentence(*result.problem) : QString();
}

void AppModel::setLocale(const QLocale& locale) {
    locale_ = locale;
    scanList_.setLocale(locale);
    scanList_.reset(scans_, settings_, env_);
    emit lastScanChanged();
    emit lastReportChanged();
    emit lifetimeSavedChanged();
    emit selectionChanged();
}

QString AppModel::formatBytes(qint64 bytes) const {
    return QString::fromStdString(ostrel::formatBytes(bytes, locale_.decimalPoint().toStdString(),
                                                      locale_.groupSeparator().toStdString()));
}

QString AppModel::formatChange(qint64 bytes) const {
    // The magnitude is formatted like every other figure; the sign goes in front.
    const QString sign = bytes > 0 ? QStringLiteral("+") : bytes < 0 ? QStringLiteral("\u2212") : QString();
    const qint64 magnitude = bytes == std::numeric_limits<qint64>::min() ? std::numeric_limits<qint64>::max()
                                                                          : (bytes < 0 ? -bytes : bytes);
    return sign + formatBytes(magnitude);
}

QString AppModel::lastScanText() const {
    if (!lastScan_) return {};
    // The C locale's short style carries seconds; every real locale's has hours and minutes only.
    const QString time = locale_.language() == QLocale::C ? lastScan_->time().toString(QStringLiteral("HH:mm"))
                                                           : locale_.toString(lastScan_->time(), QLocale::ShortFormat);
    return QStringLiteral("Last scan: ") + time;
}

QString AppModel::freedBytesText() const { return formatBytes(lastReport_ ? lastReport_->freedBytes : 0); }

QString AppModel::lifetimeSavedText() const { return formatBytes(lifetimeSaved_); }

void AppModel::setIsDark(bool dark) {
    if (dark == isDark_) return;
    isDark_ = dark;
    emit isDarkChanged();
}

void AppModel::setSettings(const ostrel::CleanerSettings& settings) {
    const bool changed = !(settings == settings_);
    settings_ = settings;
    // Unreadable stored settings stay as they are until the user really changes something.
    if (changed || settingsNotice_.isNull()) saveSettings();
    if (changed) announceSettings();
}

void AppModel::announceSettings() {
    scanList_.settingsChanged(settings_);
    emit settingsChanged();
    emit selectionChanged();
    emit progressChanged();
}

// One read-change-write of the stored settings, so that a change the command line stored since
// this model read them (an exclusion added there) is kept. Stored settings that cannot be read,
// or no store, take the change like any other: through setSettings.
void AppModel::changeStoredSettings(const std::function<void(ostrel::CleanerSettings&)>& change) {
    if (store_ && !settingsUnread()) {
        auto stored = store_->updateSettings(change);
        if (!stored.problem) {
            settingsSaveProblem_ = QString();
            updateErrorMessage();
            const bool changed = !(stored.settings == settings_);
            settings_ = std::move(stored.settings);
            if (changed) announceSettings();
            return;
        }
    }
    auto next = settings_;
    change(next);
    setSettings(next);
}

void AppModel::saveSettings() {
    if (!store_) return;
    std::optional<std::string> problem;
    try {
        problem = store_->saveSettings(settings_);
    } catch (const std::exception&) {
        // Settings that cannot be encoded are not stored; the ones in memory stay in force.
        return;
    }
    settingsSaveProblem_ = problem ? sentence(*problem) : QString();
    // Once saved, the stored settings are these again: readable, and no longer the defaults.
    const bool wasUnread = settingsUnread();
    if (!problem) settingsNotice_ = QString();
    updateErrorMessage();
    if (wasUnread != settingsUnread()) emit progressChanged();
}

bool AppModel::selectable(const ostrel::RuleScan& scan) const {
    return settings_.isEnabled(scan.rule) && !scan.blockedReason && ostrel::Rules::available(scan.rule, env_);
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

double AppModel::progress() const {
    if (phase_ == Done) return 1.0;
    const qint64 total = totalBytes();
    if (total <= 0) return 0.0;
    return static_cast<double>(selectedBytes()) / static_cast<double>(total);
}

QString AppModel::statusText() const {
    switch (phase_) {
    case Idle:
        if (demoProblem_) return QStringLiteral("Demo data could not be made: ") + QString::fromStdString(*demoProblem_);
        return demoMode_ ? QStringLiteral("Ready (demo data)") : QStringLiteral("Ready");
    case Scanning: return QStringLiteral("Scanning\u2026");
    case Cleaning: return QStringLiteral("Cleaning\u2026");
    case Done: return lastWasDryRun() ? QStringLiteral("Dry run, nothing removed") : QStringLiteral("Done");
    }
    return {};
}

QString AppModel::ringCaption() const {
    switch (phase_) {
    case Scanning: return QStringLiteral("Scanning\u2026");
    case Cleaning: return QStringLiteral("Cleaning\u2026");
    case Done:
        if (lastWasTrash()) return lastWasDryRun() ? QStringLiteral("Would move to Trash") : QStringLiteral("Moved to Trash");
        return lastWasDryRun() ? QStringLiteral("Would free") : QStringLiteral("Recovered Space");
    case Idle: break;
    }
    return QStringLiteral("Cleanable Space");
}

QString AppModel::ringFigure() const {
    if (busy()) return {};
    if (phase_ == Done && lastWasTrash()) return formatBytes(lastReport_->trashedBytes);
    return phase_ == Done ? freedBytesText() : selectedBytesText();
}

QString AppModel::ringStatus() const {
    switch (phase_) {
    case Scanning:
    case Cleaning: return {};
    case Done:
        if (lastWasDryRun()) return QStringLiteral("Dry run");
        return lastWasTrash() ? QStringLiteral("In Trash") : QStringLiteral("Saved");
    case Idle: break;
    }
    return totalBytes() != 0 ? QStringLiteral("Ready") : QStringLiteral("All clean");
}

QString AppModel::diskChangeText() const {
    if (phase_ != Done || !lastReport_ || lastReport_->wasDryRun || lastReport_->volumes.empty()) return {};
    return QStringLiteral("Disk free space: ") + formatChange(ostrel::diskChange(lastReport_->volumes));
}

QString AppModel::diskChangeNote() const {
    if (phase_ != Done || !lastReport_) return {};
    const auto note = ostrel::diskChangeNote(*lastReport_);
    return note ? QString::fromStdString(*note) : QString();
}

QString AppModel::trashText() const {
    if (phase_ != Done || !lastWasTrash()) return {};
    const QString moved = formatBytes(lastReport_->trashedBytes);
    if (lastWasDryRun()) return moved + QStringLiteral(" would be moved to Trash; nothing was moved.");
    return moved + QStringLiteral(" moved to Trash. It frees its space once the Trash is emptied.");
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
}

void AppModel::setScans(std::vector<ostrel::RuleScan> scans) {
    scans_ = std::move(scans);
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
    emit lastReportChanged();
}

void AppModel::updateErrorMessage() {
    QStringList lines;
    for (const QString* line :
         {&cleanMessage_, &settingsNotice_, &rootsNotice_, &settingsSaveProblem_, &totalProblem_, &historyProblem_})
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

QFuture<std::vector<ostrel::RuleScan>> AppModel::startScan(const ostrel::Cleaner& cleaner) const {
    // The engine hands back a std::future; one pool thread waits on it so the UI thread never does.
    auto pending = std::make_shared<std::future<std::vector<ostrel::RuleScan>>>(cleaner.scan(rules_));
    return QtConcurrent::run([pending] { return pending->get(); });
}

void AppModel::afterEnvironment(std::function<void()> then) {
    if (!pendingEnv_.isValid()) {
        then();
        return;
    }
    whenFinished(this, pendingEnv_, [this, then = std::move(then)](PreparedEnvironment prepared) {
        if (pendingEnv_.isValid()) {
            env_ = std::move(prepared.env);
            demoProblem_ = std::move(prepared.demoProblem);
            scanList_.setItemHome(env_.home, env_.now);
            pendingEnv_ = {};
            emit statusChanged();
            emit progressChanged();
        }
        then();
    });
}

void AppModel::scan() {
    setPhase(Scanning);
    refreshLifetimeSaved();
    const quint64 ticket = ++latestWork_;
    afterEnvironment([this, ticket, settings = settings_] {
        const ostrel::Cleaner cleaner{env_, settings};
        whenFinished(this, startScan(cleaner), [this, ticket](std::vector<ostrel::RuleScan> result) {
            // Settings applied since this scan started belong to the later one, which shows them.
            if (ticket != latestWork_) return;
            QStringList notices;
            for (const auto& line : ostrel::rootNotices(ostrel::rootStatus(env_)))
                notices << QString::fromStdString(line);
            rootsNotice_ = notices.join(QLatin1Char('\n'));
            updateErrorMessage();
            setScans(std::move(result));
            setLastScan(QDateTime::currentDateTime());
            setLastReport(std::nullopt);
            setPhase(Idle);
            emit scanFinished();
        });
    });
}

void AppModel::applyAndRescan() {
    saveSettings();
    scan();
}

void AppModel::cleanSelected() {
    if (settingsUnread()) {
        QMetaObject::invokeMethod(this, [this] { emit cleanFinished(); }, Qt::QueuedConnection);
        return;
    }
    setPhase(Cleaning);
    // A scan still running shows the disk from before the clean: the clean's own rescan replaces it.
    ++latestWork_;
    const ostrel::Cleaner cleaner{env_, settings_};
    const std::filesystem::path lockFile = store_ ? store_->cleanLockFile() : std::filesystem::path();
    auto clean = QtConcurrent::run([cleaner, selected = selectedScans(), lockFile]() -> CleanOutcome {
        // One clean per user at a time, this app's or the command line's. A clean that finds the
        // lock taken does not wait: by the time it got the lock, what the user chose to remove
        // might be gone or different, so the user scans again and decides anew.
        std::optional<quillmere::store::CleanLock> lock;
        if (!lockFile.empty()) {
            std::string error;
            lock = quillmere::store::CleanLock::tryAcquire(lockFile, &error);
            if (!lock && error.empty())
                return {std::nullopt, QStringLiteral("Another clean is running; try again when it has finished")};
            if (!lock) return {std::nullopt, QStringLiteral("The clean did not start: ") + QString::fromStdString(error)};
        }
        const auto before = freeBytes(cleaner.env.home);
        auto report = cleaner.clean(selected);
        return {std::move(report), {}, before, freeBytes(cleaner.env.home)};
    });
    whenFinished(this, std::move(clean), [this, cleaner](CleanOutcome outcome) {
        if (!outcome.report) {
            cleanMessage_ = outcome.refused;
            updateErrorMessage();
            setPhase(Idle);
            emit cleanFinished();
            return;
        }
        bookReport(std::move(*outcome.report), outcome.freeBefore, outcome.freeAfter);
        const quint64 ticket = ++latestWork_;
        whenFinished(this, startScan(cleaner), [this, ticket](std::vector<ostrel::RuleScan> result) {
            if (ticket == latestWork_) setScans(std::move(result));
            emit cleanFinished();
        });
    });
}

void AppModel::bookReport(ostrel::CleanReport report, std::optional<qint64> freeBefore,
                          std::optional<qint64> freeAfter) {
    const bool dryRun = report.wasDryRun;
    const qint64 freed = report.freedBytes;
    if (history_) {
        quillmere::store::HistoryEntry entry;
        entry.time = std::chrono::system_clock::now();
        entry.origin = "app";
        entry.dryRun = dryRun;
        entry.freedBytes = freed;
        entry.items = static_cast<std::int64_t>(report.removed.size());
        entry.failures = static_cast<std::int64_t>(report.failures.size());
        entry.freeBefore = freeBefore;
        entry.freeAfter = freeAfter;
        const auto problem = history_->append(entry);
        historyProblem_ = problem ? sentence(*problem) : QString();
        refreshRecentCleans();
    }
    cleanMessage_ = QString();
    if (!report.failures.empty())
        cleanMessage_ = QString::number(report.failures.size()) + QStringLiteral(" item(s) could not be removed: ") +
                        QString::fromStdString(report.failures.front().message);
    setLastReport(std::move(report));
    // Added to what is stored now, not to the total read at start: the command line adds to it
    // too. A dry run frees nothing, so it adds nothing.
    if (store_) takeTotal(dryRun ? store_->readLifetimeSaved() : store_->addToLifetimeSaved(freed));
    updateErrorMessage();
    setPhase(Done);
}

void AppModel::toggle(const QString& ruleID) {
    auto next = settings_;
    const std::string id = ruleID.toStdString();
    if (next.disabledRules.contains(id))
        next.disabledRules.erase(id);
    else
        next.disabledRules.insert(id);
    setSettings(next);
}

QString AppModel::abbreviateHome(const QString& path, const QString& home) {
    if (path == home) return QStringLiteral("~");
    if (home == QLatin1String("/")) return path;
    if (path.startsWith(home + QLatin1Char('/'))) return QLatin1Char('~') + path.mid(home.size());
    return path;
}

void AppModel::addProjectRoot() {
    if (!pickFolders_) return;
    const QStringList chosen = pickFolders_();
    const QString home = withoutTrailingSlashes(QString::fromStdString(env_.home.string()));
    pickerMessage_ = QString();
    for (const QString& folder : chosen) {
        const QString path = withoutTrailingSlashes(folder);
        if (path.isEmpty()) continue;
        // The whole machine is no project folder: searching it takes minutes and finds other
        // people's projects.
        if (path == QLatin1String("/")) {
            pickerMessage_ = QStringLiteral("\"/\" is the whole computer, not a project folder; choose the folder that holds your projects.");
            continue;
        }
        const std::string entry = abbreviateHome(path, home).toStdString();
        const auto& roots = settings_.projectRoots;
        if (std::find(roots.begin(), roots.end(), entry) != roots.end()) continue;
        auto next = settings_;
        next.projectRoots.push_back(entry);
        setSettings(next);
    }
    emit pickerMessageChanged();
}

void AppModel::neverClean(const QString& ruleID, int row) {
    RuleItemsModel* items = scanList_.items(ruleID);
    const ostrel::CleanItem* item = items->item(row);
    if (!item) return;
    // An entry for the home folder reads "~", as the user would write it, and follows a moved home.
    const std::string home = env_.home.string();
    std::string entry = item->url.string();
    if (!home.empty() && home != "/" && entry == home)
        entry = "~";
    else if (!home.empty() && home != "/" && entry.starts_with(home + "/"))
        entry = "~" + entry.substr(home.size());
    const auto add = [entry](ostrel::CleanerSettings& settings) {
        if (std::find(settings.excludedPaths.begin(), settings.excludedPaths.end(), entry) == settings.excludedPaths.end())
            settings.excludedPaths.push_back(entry);
    };
    // The settings are stored as JSON text, which replaces bytes that are not valid UTF-8: such a
    // name would come back as another path, and the item would be cleaned after all.
    auto probe = settings_;
    add(probe);
    bool keeps = false;
    try {
        keeps = ostrel::CleanerSettings::fromJson(probe.toJson()) == probe;
    } catch (const std::exception&) {
    }
    if (!keeps) {
        items->setNote(QStringLiteral("This item's name is not valid text, so it cannot be kept in the settings."));
        return;
    }
    changeStoredSettings(add);
    scan();
}

void AppModel::removeExcludedPath(const QString& entry) {
    const std::string text = entry.toStdString();
    changeStoredSettings([&text](ostrel::CleanerSettings& settings) { std::erase(settings.excludedPaths, text); });
}

void AppModel::removeProjectRoot(const QString& entry) {
    auto next = settings_;
    std::erase(next.projectRoots, entry.toStdString());
    setSettings(next);
}

}  // namespace tarnwick
