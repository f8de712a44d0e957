#pragma once
// The model's work off the UI thread: scans, cleans, put-backs and history reads run on the pool
// with copies of what they need, and their results come back to the UI thread through the event
// loop. Keeps the tickets that say which scan's result is still wanted, the environment still
// being made, and the progress and Cancel of the work at hand.

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/WorkProgress.h"
#include "ostrel/Cleaner.h"
#include "ostrel/Volumes.h"
#include "quillmere/CleanSession.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"
#include "quillmere/Restore.h"
#include "quillmere/Trend.h"

namespace tarnwick {

/// An environment made after the model (the demo tree, written off the UI thread), and in demo
/// mode why it could not be made.
struct PreparedEnvironment {
    ostrel::CleanerEnvironment env;
    std::optional<std::string> demoProblem;
    /// The demo's own store and history, inside its tree; the model takes them up when set. Not
    /// owned; they outlive the model.
    quillmere::store::PreferencesStore* store = nullptr;
    const quillmere::store::History* history = nullptr;
};

/// A scan as it comes back: recorded in the timeline beside the history, with the trend read
/// after it (when there is a history).
struct ScanResult {
    std::vector<ostrel::RuleScan> scans;
    ostrel::CleanerSettings settings;  ///< what the scan was made with
    std::optional<std::string> timelineProblem;
    std::optional<quillmere::store::Trend> trend;
    /// The home volume as the scan ended.
    std::optional<ostrel::VolumeSpace> volume;
};

class BackgroundWork : public QObject {
    Q_OBJECT

public:
    /// Scans `rules` (the whole catalogue when empty); `pendingEnv`, when valid, is the environment
    /// still being made.
    BackgroundWork(std::vector<ostrel::CleanRule> rules, QFuture<PreparedEnvironment> pendingEnv, QObject* parent = nullptr);

    /// The history scans are recorded in and read from; none when null. Not owned.
    void setHistory(const quillmere::store::History* history) { history_ = history; }
    const std::vector<ostrel::CleanRule>& rules() const { return rules_; }
    WorkProgress& progress() { return progress_; }

    /// Calls `apply` with the result of `future` on the UI thread, always from its event loop and
    /// never from within the call that started the work. A watcher reports a finished future
    /// through a posted event; QFuture::then with a context object instead runs the continuation
    /// at once when the future finished before it was attached, which would emit a finished
    /// signal before the call that started it returned. The watcher is a child of this object, so
    /// a result that arrives after the model has gone is dropped.
    template <typename T, typename Apply>
    void whenFinished(QFuture<T> future, Apply apply) {
        auto* watcher = new QFutureWatcher<T>(this);
        QObject::connect(watcher, &QFutureWatcherBase::finished, this, [watcher, apply = std::move(apply)]() mutable {
            watcher->deleteLater();
            apply(watcher->result());
        });
        watcher->setFuture(std::move(future));
    }

    ~BackgroundWork() override;

    /// A new piece of work whose scan supersedes every earlier one's; its ticket. Earlier scans
    /// that no progress shows are stopped: their results are not wanted any more.
    quint64 begin();
    /// A feed for a scan that no progress shows (the rescan after a clean, one asked for while a
    /// clean runs): stopped by the next begin() or when this goes.
    std::shared_ptr<WorkProgress::Feed> quietFeed();
    /// Whether the work of `ticket` is the latest begun (its scan result is still wanted).
    bool isLatest(quint64 ticket) const { return ticket == latest_; }
    /// Whether any scan or clean has been begun.
    bool begun() const { return latest_ != 0; }

    /// Scans `rules` with `cleaner` on the calling thread, recording the scan in `history` if any.
    /// With a feed the scan reports into it and stops at its Cancel; a stopped scan is not recorded.
    static ScanResult runScan(const ostrel::Cleaner& cleaner, const std::vector<ostrel::CleanRule>& rules,
                              const std::optional<quillmere::store::History>& history,
                              const std::shared_ptr<WorkProgress::Feed>& feed = {});
    /// runScan on the pool, with these rules and history; `then` gets the result on the UI thread.
    /// The feed goes along: it holds the stop token the scan reads (a quiet one when none).
    void scan(const ostrel::Cleaner& cleaner, std::function<void(ScanResult)> then,
              std::shared_ptr<WorkProgress::Feed> feed = {});

    /// Whether the environment is still being made.
    bool environmentPending() const { return pendingEnv_.isValid(); }
    /// Forgets the environment being made, once it is: true the first time, when the model is to
    /// take it up; false when there was none (it was taken already).
    bool settleEnvironment();
    /// Runs `then` on the UI thread once the environment is ready: at once, or after `take` has
    /// been given the one made meanwhile.
    void afterEnvironment(std::function<void(PreparedEnvironment)> take, std::function<void()> then);
    /// The first scan of an environment still being made, on the pool as soon as that is ready:
    /// the UI thread is busy opening the window meanwhile, and its first frame can show the result
    /// when it is ready by then. False (and nothing started) when there is no such environment or
    /// its follower has been started already: a future has room for one.
    bool scanWithEnvironment(const ostrel::CleanerSettings& settings, std::shared_ptr<WorkProgress::Feed> feed,
                             std::function<void(PreparedEnvironment, ScanResult)> then);

    /// Runs the clean session on the pool; `feed` goes along, as it holds the stop token.
    void clean(quillmere::store::SessionStores stores, quillmere::store::CleanRequest request,
               std::shared_ptr<WorkProgress::Feed> feed, std::function<void(quillmere::store::SessionReport)> then);
    /// Runs a put-back on the pool; putBackRunning() until `then` has been called.
    void putBack(quillmere::store::SessionStores stores, quillmere::store::PutBackRequest request,
                 std::function<void(quillmere::store::PutBackReport)> then);
    bool putBackRunning() const { return putBackRunning_; }
    /// Reads the last `count` cleans of the history off the UI thread; `then` gets only the
    /// latest read's lines (a read started later has the newer ones).
    void readHistory(std::size_t count, std::function<void(quillmere::store::HistoryRead)> then);

private:
    std::optional<quillmere::store::History> historyCopy() const;

    std::vector<ostrel::CleanRule> rules_;
    QFuture<PreparedEnvironment> pendingEnv_;
    bool scanFollowsEnvironment_ = false;
    const quillmere::store::History* history_ = nullptr;
    WorkProgress progress_;
    quint64 latest_ = 0;       ///< counts scans and cleans begun; only the latest one's scan is stored
    quint64 historyRead_ = 0;  ///< counts reads of the history; only the latest one is shown
    bool putBackRunning_ = false;
    std::vector<std::weak_ptr<WorkProgress::Feed>> quiet_;  ///< see quietFeed()
};

}  // namespace tarnwick
