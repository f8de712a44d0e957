/*
 * Carries counts from working threads to properties read on the UI thread. Workers call the Feed's
 * callbacks, which add to atomic counters and queue pull(); pull() copies the totals into plain
 * members, and the text and fraction methods read only those copies. start() attaches a new Feed
 * and finish() detaches it, while worker callbacks can keep the old Feed alive. Cancelling sets a
 * flag in the Feed, and the progress counts as running until finish() is called.
 */
#include "model/WorkProgress.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <algorithm>

#include "text/DisplayText.h"

namespace tarnwick {

ostrel::ScanProgress WorkProgress::Feed::scanCallback() {
    // Capturing a shared_ptr keeps the Feed alive while the callback exists. shared_from_this()
    // needs a Feed already owned by a shared_ptr, as start() makes it.
    return [self = shared_from_this()](const ostrel::RuleScan& scan) {
        self->count(scan, static_cast<std::int64_t>(scan.items.size()), scan.bytes());
    };
}

std::function<void(const ostrel::RuleScan&, const ostrel::CleanItem&, std::int64_t)> WorkProgress::Feed::itemCallback() {
    return [self = shared_from_this()](const ostrel::RuleScan& scan, const ostrel::CleanItem&, std::int64_t bytes) {
        // An item of a clean is counted in done_ alone; items_ stays 0, since detail() reads it
        // just for scans.
        self->count(scan, 0, bytes);
    };
}

void WorkProgress::Feed::count(const ostrel::RuleScan& scan, std::int64_t items, std::int64_t bytes) {
    done_.fetch_add(1, std::memory_order_relaxed);
    items_.fetch_add(items, std::memory_order_relaxed);
    // A negative size counts as 0, so the running sum can't go backwards.
    bytes_.fetch_add(std::max<std::int64_t>(bytes, 0), std::memory_order_relaxed);
    {
        std::lock_guard guard(lock_);
        rule_ = scan.rule.title;
    }
    // Called after the guard's block ends, because wake() takes the same non-recursive mutex.
    wake();
}

void WorkProgress::Feed::wake() {
    // One call waits in the UI thread's queue at a time; it reads whatever has been counted by then.
    if (posted_.exchange(true, std::memory_order_acq_rel)) return;
    std::lock_guard guard(lock_);
    // Under the lock: the receiver detaches under it too, so it cannot go while the call is posted;
    // a call posted before it went is dropped with it.
    if (receiver_) QMetaObject::invokeMethod(receiver_, &WorkProgress::pull, Qt::QueuedConnection);
}

WorkProgress::WorkProgress(QObject* parent) : QObject(parent) {
    showTimer_.setSingleShot(true);
    // finish() stops the timer, so work that ends within the delay is never shown.
    connect(&showTimer_, &QTimer::timeout, this, [this] { setShown(running()); });
}

WorkProgress::~WorkProgress() {
    if (!feed_) return;
    leave();
    std::lock_guard guard(feed_->lock_);
    feed_->receiver_ = nullptr;
}

void WorkProgress::leave() {
    // A scan whose result nobody takes any more (superseded, or its model gone) stops as a
    // cancelled one does. A clean is never stopped by being left: only Cancel stops it.
    if (kind_ == Scan) feed_->stop_.store(true, std::memory_order_release);
}

std::shared_ptr<WorkProgress::Feed> WorkProgress::start(Kind kind, std::int64_t total, std::int64_t totalBytes) {
    // Detaches any earlier feed first, so its late reports can't reach the new work's counters.
    finish();
    feed_ = std::make_shared<Feed>();
    // No lock is needed yet: no other thread has the new feed until it is returned.
    feed_->receiver_ = this;
    kind_ = kind;
    total_ = std::max<std::int64_t>(total, 0);
    totalBytes_ = std::max<std::int64_t>(totalBytes, 0);
    done_ = bytes_ = items_ = 0;
    rule_.clear();
    cancelled_ = false;
    showTimer_.start(delay_);
    emit changed();
    return feed_;
}

void WorkProgress::finish() {
    showTimer_.stop();
    if (feed_) {
        leave();
        // The guard ends with this block, before feed_.reset() below may destroy the Feed and the
        // mutex inside it.
        std::lock_guard guard(feed_->lock_);
        feed_->receiver_ = nullptr;
    }
    // Read before the reset, since running() just tests feed_; calling finish() while idle
    // therefore emits nothing.
    const bool was = running();
    feed_.reset();
    setShown(false);
    if (was) emit changed();
}

void WorkProgress::pull() {
    // A call queued before finish() can still arrive afterwards, when there is no feed to read.
    if (!feed_) return;
    // Cleared before the counters are read. Clearing it afterwards could swallow the wake of a
    // report that landed in between, leaving the last counts unshown.
    feed_->posted_.store(false, std::memory_order_release);
    done_ = feed_->done_.load(std::memory_order_relaxed);
    bytes_ = feed_->bytes_.load(std::memory_order_relaxed);
    items_ = feed_->items_.load(std::memory_order_relaxed);
    {
        std::lock_guard guard(feed_->lock_);
        rule_ = text::catalogue(feed_->rule_);
    }
    emit changed();
}

void WorkProgress::setShown(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    emit shownChanged();
}

void WorkProgress::cancel() {
    // A second press does nothing, so cancelRequested is emitted at most once per piece of work.
    if (!canCancel()) return;
    cancelled_ = true;
    feed_->stop_.store(true, std::memory_order_release);
    emit changed();
    emit cancelRequested();
}

double WorkProgress::fraction() const {
    if (!determinate()) return 0.0;
    // determinate() has ruled out a total of 0, and the clamp keeps the bar full if more is done
    // than was announced.
    return std::clamp(static_cast<double>(done_) / static_cast<double>(total_), 0.0, 1.0);
}

QString WorkProgress::title() const {
    if (!running()) return {};
    if (cancelled_)
        return kind_ == Clean ? QCoreApplication::translate("WorkProgress", "Stopping after the item at hand\u2026") : QCoreApplication::translate("WorkProgress", "Stopping\u2026");
    return kind_ == Clean ? QCoreApplication::translate("WorkProgress", "Cleaning\u2026") : QCoreApplication::translate("WorkProgress", "Scanning\u2026");
}

QString WorkProgress::detail() const {
    if (!running()) return {};
    const QString dot = QStringLiteral(" \u00b7 ");
    QString line;
    if (kind_ == Scan) {
        line = total_ > 0 ? QCoreApplication::translate("WorkProgress", "%1 of %2 rules").arg(done_).arg(total_) : QCoreApplication::translate("WorkProgress", "%1 rules").arg(done_);
        line += dot + QCoreApplication::translate("WorkProgress", "%1, %2 found").arg(text::itemCount(items_), text::bytes(bytes_, locale_));
    } else {
        // For a clean, done_ is itself the item count; without a known total the line shows the
        // bare count, and likewise for bytes.
        line = total_ > 0 ? text::itemCountOf(done_, total_) : text::itemCount(done_);
        line += dot + (totalBytes_ > 0 ? text::partOf(text::bytes(bytes_, locale_), text::bytes(totalBytes_, locale_))
                                       : text::bytes(bytes_, locale_));
    }
    if (!rule_.isEmpty()) line += dot + rule_;
    return line;
}

QString WorkProgress::percentText() const {
    // The cast cuts off decimals: 5 of 18 gives 27, and 199 of 200 gives 99, so 100 appears only
    // once done_ reaches total_.
    if (!determinate()) return {};
    // "42%"; some languages set a space before the sign.
    return QCoreApplication::translate("WorkProgress", "%1%").arg(locale_.toString(static_cast<int>(fraction() * 100.0)));
}

}  // namespace tarnwick
