/*
 * Shows scan progress and asks for consent on a terminal. A progress line prints its opening text
 * when built, is redrawn through its callback as each rule's scan arrives, and is erased by
 * finish, which the destructor calls too. Redrawing and erasing share one lock and a finished
 * flag, so a late callback can't bring the line back. The question is independent of this and
 * reads one line from standard input.
 */
#include "terminal/Terminal.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>

#include "ostrel/Saturating.h"

namespace quillmere {

bool stdinIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

ProgressLine::ProgressLine(bool enabled, std::size_t ruleCount, TextStyle style)
    : enabled_(enabled), ruleCount_(ruleCount), style_(std::move(style)) {
    if (enabled_) {
        std::fprintf(stderr, "Scanning: 0 of %zu rules", ruleCount_);
        std::fflush(stderr);
    }
}

ProgressLine::~ProgressLine() { finish(); }

ostrel::ScanProgress ProgressLine::callback() {
    if (!enabled_) return {};
    return [this](const ostrel::RuleScan& scan) { ruleDone(scan); };
}

void ProgressLine::ruleDone(const ostrel::RuleScan& scan) {
    std::lock_guard guard(lock_);
    if (finished_) return;
    ++done_;
    bytes_ = ostrel::saturatingAdd(bytes_, scan.bytes());
    // A scan for a plain removal leaves sizes to the removal: it has no figure worth showing.
    measured_ = measured_ && std::all_of(scan.items.begin(), scan.items.end(), [](const auto& item) { return item.measured; });
    // "\r" plus erase-to-end-of-line rewrites the line in place on any terminal.
    if (measured_)
        std::fprintf(stderr, "\r\033[KScanning: %zu of %zu rules, %s found", done_, ruleCount_, style_.bytes(bytes_).c_str());
    else
        std::fprintf(stderr, "\r\033[KScanning: %zu of %zu rules", done_, ruleCount_);
    std::fflush(stderr);
}

void ProgressLine::finish() {
    std::lock_guard guard(lock_);
    if (!enabled_ || finished_) return;
    finished_ = true;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

bool confirm(const std::string& question) {
    std::cerr << question << std::flush;
    std::string answer;
    // End of input counts as a no; the newline ends the line that the unanswered question left
    // open.
    if (!std::getline(std::cin, answer)) {
        std::cerr << "\n";
        return false;
    }
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    answer.erase(answer.begin(), std::find_if_not(answer.begin(), answer.end(), blank));
    // base() of the reverse search points just past the last non-blank, so " y " ends as "y". An
    // answer of blanks only was emptied above and stays empty.
    answer.erase(std::find_if_not(answer.rbegin(), answer.rend(), blank).base(), answer.end());
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "y" || answer == "yes";
}

}  // namespace quillmere
