#pragma once
// What a scan or clean in progress is doing, for the screens and screen readers: the rule at hand,
// items and bytes so far against the totals where they are known, and Cancel. The engine's threads
// report into a Feed; the Feed wakes the UI thread with at most one queued call at a time, so a
// fast clean of thousands of items costs the screen one update per event-loop turn, and nothing
// polls while the work is quiet.

#include <QObject>
#include <QLocale>
#include <QString>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "ostrel/Cleaner.h"

namespace tarnwick {

class WorkProgress : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The model owns the progress of its work")

    Q_PROPERTY(bool shown READ shown NOTIFY shownChanged FINAL)
    Q_PROPERTY(Kind kind READ kind NOTIFY changed FINAL)
    Q_PROPERTY(bool running READ running NOTIFY changed FINAL)
    Q_PROPERTY(bool determinate READ determinate NOTIFY changed FINAL)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed FINAL)
    Q_PROPERTY(QString title READ title NOTIFY changed FINAL)
    Q_PROPERTY(QString detail READ detail NOTIFY changed FINAL)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed FINAL)
    Q_PROPERTY(bool canCancel READ canCancel NOTIFY changed FINAL)

public:
    enum Kind { Scan, Clean };
    Q_ENUM(Kind)

    /// Where the working threads report. Every call is safe from any thread at once; it outlives
    /// the WorkProgress when a cancelled scan still runs, and then reports to no one.
    class Feed : public std::enable_shared_from_this<Feed> {
    public:
        /// For Cleaner::scan: counts the rule and its bytes. Each callback keeps the feed alive.
        ostrel::ScanProgress scanCallback();
        /// For CleanRequest::onItem: counts the item, its bytes and names its rule.
        std::function<void(const ostrel::RuleScan&, const ostrel::CleanItem&, std::int64_t)> itemCallback();
        /// The clean's stop token: true once Cancel was pressed.
        const std::atomic<bool>* stopFlag() const { return &stop_; }
        /// Stops the work as Cancel does, for work that no progress shows.
        void stop() { stop_.store(true, std::memory_order_release); }

    private:
        friend class WorkProgress;
        void count(const ostrel::RuleScan& scan, std::int64_t items, std::int64_t bytes);
        void wake();

        std::atomic<bool> stop_{false};
        std::atomic<std::int64_t> done_{0};   ///< rules of a scan, items of a clean
        std::atomic<std::int64_t> bytes_{0};
        std::atomic<std::int64_t> items_{0};  ///< items found, for a scan
        std::atomic<bool> posted_{false};
        std::mutex lock_;  ///< guards the two below
        std::string rule_;
        WorkProgress* receiver_ = nullptr;
    };

    explicit WorkProgress(QObject* parent = nullptr);
    ~WorkProgress() override;

    /// Begins new work; any earlier work's feed reports to no one from now on. `total` counts rules
    /// for a scan and items for a clean (0: unknown); `totalBytes` is what a clean expects to free.
    std::shared_ptr<Feed> start(Kind kind, std::int64_t total, std::int64_t totalBytes = 0);
    /// The work ended (or was left): hides the progress. A scan left running is stopped.
    void finish();
    /// How long work runs before it is shown; half a second unless a test says otherwise.
    void setDelay(std::chrono::milliseconds delay) { delay_ = delay; }
    void setLocale(const QLocale& locale) { locale_ = locale; }

    /// Running for longer than the delay.
    bool shown() const { return shown_; }
    bool running() const { return feed_ != nullptr; }
    Kind kind() const { return kind_; }
    bool determinate() const { return running() && total_ > 0; }
    /// Done over total, 0 to 1; 0 when the total is unknown.
    double fraction() const;
    /// "Scanning…", "Cleaning…", or "Stopping after the item at hand…" once cancelled.
    QString title() const;
    /// "5 of 18 rules · 1.2 GB found · Xcode DerivedData", "12 of 40 items · 1.2 GB of 3.4 GB · Logs".
    QString detail() const;
    /// "42%" for a determinate bar, empty otherwise; what a screen reader reads as its value.
    QString percentText() const;
    bool canCancel() const { return running() && !cancelled_; }
    bool cancelled() const { return cancelled_; }
    /// Asks the work to stop: a clean after the item at hand. Emits cancelRequested.
    Q_INVOKABLE void cancel();

    std::int64_t done() const { return done_; }
    std::int64_t bytes() const { return bytes_; }

signals:
    void shownChanged();
    void changed();
    void cancelRequested();

private:
    void pull();
    void setShown(bool shown);
    /// Stops the feed's scan, which is no longer wanted; leaves a clean running.
    void leave();

    std::shared_ptr<Feed> feed_;
    Kind kind_ = Scan;
    std::int64_t total_ = 0;
    std::int64_t totalBytes_ = 0;
    std::int64_t done_ = 0;
    std::int64_t bytes_ = 0;
    std::int64_t items_ = 0;
    QString rule_;
    bool cancelled_ = false;
    bool shown_ = false;
    std::chrono::milliseconds delay_{500};
    QTimer showTimer_;
    QLocale locale_;
};

}  // namespace tarnwick
