#pragma once
// The parts of the command that talk to a person at a terminal: the live progress line and the
// confirmation question.

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <mutex>
#include <string>

#include "output/Output.h"
#include "ostrel/Cleaner.h"

namespace quillmere {

bool stdinIsTerminal();
bool stderrIsTerminal();

/// One line on standard error, rewritten as the work goes: "Scanning: 5 of 13 rules, 1.2 GB found",
/// then, once a clean starts, "Cleaning: 3 of 12 items, 1.2 GB freed (Xcode DerivedData)". Silent
/// when not enabled (standard error is no terminal, or the output is JSON). The callbacks may be
/// called from several threads at once.
class ProgressLine {
public:
    using ItemProgress = std::function<void(const ostrel::RuleScan&, const ostrel::CleanItem&, std::int64_t)>;

    ProgressLine(bool enabled, std::size_t ruleCount, TextStyle style);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    /// A callback for Cleaner::scan that refers to this line; it must not outlive it.
    ostrel::ScanProgress callback();
    /// From now on the line counts the items of a clean of `itemCount` items (shown again after
    /// finish()).
    void startClean(std::size_t itemCount);
    /// A callback for CleanRequest::onItem that refers to this line; it must not outlive it.
    ItemProgress itemCallback();
    /// Writes `text` (whole lines) to standard error above the line, which is drawn again under it.
    void above(const std::string& text);
    /// Erases the line; later callbacks print nothing until startClean.
    void finish();

private:
    void ruleDone(const ostrel::RuleScan& scan);
    void itemDone(const ostrel::RuleScan& scan, std::int64_t bytes);
    void draw(bool force);

    bool enabled_;
    std::size_t ruleCount_;
    TextStyle style_;
    std::mutex lock_;
    bool cleaning_ = false;
    std::size_t total_ = 0;  ///< items of the clean
    std::size_t done_ = 0;
    std::int64_t bytes_ = 0;
    std::string rule_;
    bool measured_ = true;
    bool finished_ = false;
    std::chrono::steady_clock::time_point drawn_{};
};

/// Writes `question` to standard error and reads one line from standard input: true for "y" or
/// "yes" (any letter case, surrounding blanks ignored), false for anything else or end of input.
bool confirm(const std::string& question);

}  // namespace quillmere
