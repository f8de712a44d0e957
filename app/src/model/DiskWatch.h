#pragma once
// Tells the desktop when the home folder's volume runs low or its forecast says it fills within a
// week: after every scan, and every hour while the application runs (with its window closed too,
// when it lives in the tray). Each warning goes out at most once a day, counted together with the
// scheduled cleans' warnings in the store's record. The files are read off the UI thread.

#include <QObject>
#include <QString>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>

#include "ostrel/Volumes.h"
#include "quillmere/History.h"

namespace tarnwick {

/// Posts one notification; false when no service took it.
using Notifier = std::function<bool(const QString& title, const QString& body)>;

class DiskWatch : public QObject {
    Q_OBJECT

public:
    explicit DiskWatch(Notifier notify, QObject* parent = nullptr);

    /// What to watch: the home folder whose volume counts, the history beside which the record
    /// lives (none: the volume is measured, nobody is warned) and the share of free space below
    /// which to warn (0: never).
    void watch(std::filesystem::path home, std::optional<quillmere::store::History> history, std::int64_t lowSpacePercent);
    /// Looks now, off the UI thread; posts what is due from the event loop.
    void check();
    /// How the volume of the home folder is read (ostrel::volumeSpace unless a test says otherwise);
    /// called off the UI thread.
    void setVolumeReader(std::function<std::optional<ostrel::VolumeSpace>(const std::filesystem::path&)> read) {
        readVolume_ = std::move(read);
    }
    /// How often the hourly look comes.
    void setInterval(std::chrono::milliseconds interval) { timer_.setInterval(interval); }

signals:
    /// The volume as the last look found it (absent when it could not be read).
    void measured(std::optional<ostrel::VolumeSpace> volume);
    /// A notification went to the service (or was offered to it and refused: `posted` false).
    void notified(const QString& title, const QString& body, bool posted);
    /// The record of warnings could not be used: nothing was sent.
    void problem(const QString& why);

private:
    Notifier notify_;
    std::filesystem::path home_;
    std::optional<quillmere::store::History> history_;
    std::int64_t lowSpacePercent_ = 0;
    std::function<std::optional<ostrel::VolumeSpace>(const std::filesystem::path&)> readVolume_ = &ostrel::volumeSpace;
    QTimer timer_;
};

}  // namespace tarnwick
