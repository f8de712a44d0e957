/*
 * Measures one volume on a worker thread and turns the result into signals and notifications on
 * the thread that owns the object. watch() stores what to look at and starts the timer, whose
 * timeouts run check(). The worker there gets copies of the members, so a later watch() can
 * replace them without a lock.
 */
#include "model/DiskWatch.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>

#include "ostrel/Volumes.h"
#include "quillmere/Notices.h"
#include "quillmere/Trend.h"

namespace tarnwick {

namespace {

struct Looked {
    std::optional<ostrel::VolumeSpace> volume;
    std::vector<quillmere::store::Notice> due;
    std::optional<std::string> problem;
};

}  // namespace

DiskWatch::DiskWatch(Notifier notify, QObject* parent) : QObject(parent), notify_(std::move(notify)) {
    timer_.setInterval(std::chrono::hours(1));
    connect(&timer_, &QTimer::timeout, this, &DiskWatch::check);
}

void DiskWatch::watch(std::filesystem::path home, std::optional<quillmere::store::History> history,
                      std::int64_t lowSpacePercent) {
    home_ = std::move(home);
    history_ = std::move(history);
    lowSpacePercent_ = lowSpacePercent;
    // Starting a running timer restarts it, so each call puts the next timed look a full interval
    // away.
    timer_.start();
}

void DiskWatch::check() {
    if (home_.empty()) return;
    const bool warns = history_ && notify_;
    auto look = QtConcurrent::run([home = home_, history = history_, percent = lowSpacePercent_, warns,
                                   read = readVolume_] {
        Looked looked;
        looked.volume = read(home);
        // Besides skipping the warnings, this guards the dereference of `history` below, which may
        // be empty.
        if (!warns) return looked;
        const auto trend = quillmere::store::readTrend(*history, looked.volume);
        looked.due = quillmere::store::NoticeLog(*history).due(
            quillmere::store::spaceWarnings(looked.volume, percent, trend.trend.disk), std::chrono::system_clock::now(),
            &looked.problem);
        return looked;
    });
    auto* watcher = new QFutureWatcher<Looked>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const Looked looked = watcher->result();
        emit measured(looked.volume);
        // Each look recorded what it found due as sent: all of it goes out.
        for (const auto& notice : looked.due) {
            const QString title = QString::fromStdString(notice.title);
            const QString body = QString::fromStdString(notice.body);
            emit notified(title, body, notify_(title, body));
        }
        if (looked.problem) emit problem(QString::fromStdString(*looked.problem));
    });
    // Set after the connection above, so that a look which finishes at once still reaches the
    // handler.
    watcher->setFuture(look);
}

}  // namespace tarnwick
