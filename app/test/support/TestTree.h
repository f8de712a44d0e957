#pragma once
// Synthetic home trees and rules for the application's tests: a fresh temporary folder with
// home/, tmp/ and scratch/, files of given sizes, an isolated preferences file, and gates that
// hold a scan or a clean in progress for as long as a test needs.

#include <QSignalSpy>
#include <QString>
#include <QTemporaryDir>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "ostrel/Records.h"

namespace tarnwick::test {

/// Holds every caller of wait() while closed. Opening releases them all.
class Gate {
public:
    void close();
    void open();
    void wait();
    /// True once `callers` calls of wait() have begun, waiting up to `ms` for them.
    bool reached(int callers, int ms);

private:
    std::mutex lock_;
    std::condition_variable changed_;
    bool open_ = true;
    int arrivals_ = 0;
};

/// True once `spy` holds `count` emissions in all, those recorded before the call included, waiting
/// up to `ms` for the rest. QSignalSpy::wait alone counts only emissions after it starts, so it
/// misses a signal delivered while an earlier call (a click, waiting for the window) ran the loop.
bool emittedEventually(QSignalSpy& spy, int count = 1, int ms = 20000);

class TestTree {
public:
    TestTree();

    const std::filesystem::path& root() const { return root_; }
    std::filesystem::path home() const { return root_ / "home"; }
    /// The preferences file of this tree (outside the scanned folders).
    QString iniFile() const;

    /// Writes `bytes` bytes at `relative` below the root, making parent folders.
    void file(const std::string& relative, std::int64_t bytes) const;
    /// A file of `bytes` bytes at home/Library/<relative>, where folderRule looks.
    void cache(const std::string& relative, std::int64_t bytes) const { file("home/Library/" + relative, bytes); }

    /// home/, tmp/ and scratch/ of this tree; `isRunning` answers from `running`, and the simulator
    /// tool succeeds after passing `toolGate`.
    ostrel::CleanerEnvironment environment() const;

    std::shared_ptr<std::set<std::string>> running = std::make_shared<std::set<std::string>>();
    std::shared_ptr<Gate> toolGate = std::make_shared<Gate>();

private:
    QTemporaryDir dir_;
    std::filesystem::path root_;
};

/// A rule whose candidates are the entries of home/Library/<folder> (deep enough for the cleaner's
/// guard), sorted by name; waits at `gate` first.
ostrel::CleanRule folderRule(const std::string& id, const std::string& folder,
                             std::vector<std::string> blockedBy = {}, std::shared_ptr<Gate> gate = nullptr);

/// A rule that names exactly these items (not measured by the scanner).
ostrel::CleanRule itemRule(const std::string& id, std::vector<ostrel::CleanItem> items);

}  // namespace tarnwick::test
