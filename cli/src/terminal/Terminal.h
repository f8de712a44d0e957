#pragma once
// The parts of the command that talk to a person at a terminal: the live progress line and the
// confirmation question.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "output/Output.h"
#include "ostrel/Cleaner.h"

namespace quillmere {

bool stdinIsTerminal();
bool stderrIsTerminal();

/// One line on standard error, rewritten as rules finish: "Scanning: 5 of 13 rules, 1.2 GB found".
/// Silent when not enabled. The callback may be called from several threads at once.
class ProgressLine {
public:
    ProgressLine(bool enabled, std::size_t ruleCount, TextStyle style);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    /// A callback for Cleaner::scan that refers to this line; it must not outlive it.
    ostrel::ScanProgress callback();
    /// Erases the line; later callbacks print nothing.
    void finish();

private:
    void ruleDone(const ostrel::RuleScan& scan);

    bool enabled_;
    std::size_t ruleCount_;
    TextStyle style_;
    std::mutex lock_;
    std::size_t done_ = 0;
    std::int64_t bytes_ = 0;
    bool measured_ = true;
    bool finished_ = false;
};

/// Writes `question` to standard error and reads one line from standard input: true for "y" or
/// "yes" (any letter case, surrounding blanks ignored), false for anything else or end of input.
bool confirm(const std::string& question);

}  // namespace quillmere
