#include "model/BackgroundWork.h"

#include <QtConcurrent/QtConcurrentRun>

namespace tarnwick {

BackgroundWork::BackgroundWork(std::vector<ostrel::CleanRule> rules, QFuture<PreparedEnvironment> pendingEnv, QObject* parent)
    : QObject(parent), rules_(std::move(rules)), pendingEnv_(std::move(pendingEnv)) {}

BackgroundWork::~BackgroundWork() {
    // The model goes (the window closed): no scan of it is wanted, and the app need not wait for one.
    begin();
}

quint64 BackgroundWork::begin() {
    for (const auto& weak : quiet_)
        if (const auto feed = weak.lock()) feed->stop();
    quiet_.clear();
    return ++latest_;
}

std::shared_ptr<WorkProgress::Feed> BackgroundWork::quietFeed() {
    auto feed = std::make_shared<WorkProgress::Feed>();
    quiet_.push_back(feed);
    return feed;
}

std::optional<quillmere::store::History> BackgroundWork::historyCopy() const {
    // A copy (it is only the file's name), so that work on the pool never outlives what it reads.
    std::optional<quillmere::store::History> history;
    if (history_) history = *history_;
    return history;
}

ScanResult BackgroundWork::runScan(const ostrel::Cleaner& cleaner, const std::vector<ostrel::CleanRule>& rules,
                                   const std::optional<quillmere::store::History>& history,
                                   const std::shared_ptr<WorkProgress::Feed>& feed) {
    const std::atomic<bool>* stop = feed ? feed->stopFlag() : nullptr;
    ScanResult result{cleaner.scan(rules, feed ? feed->scanCallback() : ostrel::ScanProgress{}, stop).get(),
                      cleaner.settings, std::nullopt, std::nullopt, ostrel::volumeSpace(cleaner.env.home)};
    // A cancelled scan is dropped: the timeline keeps only what a whole scan found.
    if (history && !(stop && stop->load(std::memory_order_acquire))) {
        result.timelineProblem = quillmere::store::recordScan(*history, result.scans, cleaner.env);
        result.trend = quillmere::store::readTrend(*history, ostrel::volumeSpace(cleaner.env.home)).trend;
    }
    return result;
}

void BackgroundWork::scan(const ostrel::Cleaner& cleaner, std::function<void(ScanResult)> then,
                          std::shared_ptr<WorkProgress::Feed> feed) {
    // The engine hands back a std::future; one pool thread waits on it so the UI thread never does,
    // and records the scan and reads the trend there too.
    if (!feed) feed = quietFeed();
    whenFinished(QtConcurrent::run([cleaner, rules = rules_, history = historyCopy(), feed = std::move(feed)] {
                     return runScan(cleaner, rules, history, feed);
                 }),
                 std::move(then));
}

bool BackgroundWork::settleEnvironment() {
    if (!pendingEnv_.isValid()) return false;
    pendingEnv_ = {};
    return true;
}

void BackgroundWork::afterEnvironment(std::function<void(PreparedEnvironment)> take, std::function<void()> then) {
    if (!pendingEnv_.isValid()) {
        then();
        return;
    }
    whenFinished(pendingEnv_, [take = std::move(take), then = std::move(then)](PreparedEnvironment prepared) {
        take(std::move(prepared));
        then();
    });
}

bool BackgroundWork::scanWithEnvironment(const ostrel::CleanerSettings& settings, std::shared_ptr<WorkProgress::Feed> feed,
                                         std::function<void(PreparedEnvironment, ScanResult)> then) {
    if (!pendingEnv_.isValid() || scanFollowsEnvironment_) return false;
    scanFollowsEnvironment_ = true;
    auto scanned = pendingEnv_.then(QtFuture::Launch::Async, [rules = rules_, settings, history = historyCopy(),
                                                              feed = std::move(feed)](PreparedEnvironment prepared) {
        auto scanHistory = prepared.history ? std::optional(*prepared.history) : history;
        auto result = runScan(ostrel::Cleaner{prepared.env, settings}, rules, scanHistory, feed);
        return std::make_pair(std::move(prepared), std::move(result));
    });
    whenFinished(std::move(scanned), [then = std::move(then)](std::pair<PreparedEnvironment, ScanResult> done) {
        then(std::move(done.first), std::move(done.second));
    });
    return true;
}

void BackgroundWork::clean(quillmere::store::SessionStores stores, quillmere::store::CleanRequest request,
                           std::shared_ptr<WorkProgress::Feed> feed, std::function<void(quillmere::store::SessionReport)> then) {
    whenFinished(QtConcurrent::run([stores, request = std::move(request), feed] {
                     return quillmere::store::runCleanSession(stores, request);
                 }),
                 std::move(then));
}

void BackgroundWork::putBack(quillmere::store::SessionStores stores, quillmere::store::PutBackRequest request,
                             std::function<void(quillmere::store::PutBackReport)> then) {
    putBackRunning_ = true;
    whenFinished(QtConcurrent::run([stores, request = std::move(request)] { return quillmere::store::putBack(stores, request); }),
                 [this, then = std::move(then)](quillmere::store::PutBackReport report) {
                     putBackRunning_ = false;
                     then(std::move(report));
                 });
}

void BackgroundWork::readHistory(std::size_t count, std::function<void(quillmere::store::HistoryRead)> then) {
    if (!history_) return;
    // Only the lines shown are read, from the end of the file, and off the UI thread: the history
    // grows with every clean and may sit on a slow disk.
    const quint64 ticket = ++historyRead_;
    whenFinished(QtConcurrent::run([history = *history_, count] { return history.readLast(count); }),
                 [this, ticket, then = std::move(then)](quillmere::store::HistoryRead read) {
                     if (ticket == historyRead_) then(std::move(read));
                 });
}

}  // namespace tarnwick
