/*
 * Draws a single live status line on standard error and asks a yes-or-no question there. The
 * progress object counts rules while a scan runs; startClean resets the counters and switches it
 * to counting items. The callbacks it hands out may run on several threads, so they take one
 * shared lock before they change the counters and call draw, which relies on that lock being held.
 * Finishing erases the line and makes late callbacks do nothing until a clean starts.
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
        std::lock_guard guard(lock_);
        draw(true);
    }
}

ProgressLine::~ProgressLine() { finish(); }

ostrel::ScanProgress ProgressLine::callback() {
    if (!enabled_) return {};
    return [this](const ostrel::RuleScan& scan) { ruleDone(scan); };
}

ProgressLine::ItemProgress ProgressLine::itemCallback() {
    if (!enabled_) return {};
    return [this](const ostrel::RuleScan& scan, const ostrel::CleanItem&, std::int64_t bytes) { itemDone(scan, bytes); };
}

void ProgressLine::ruleDone(const ostrel::RuleScan& scan) {
    std::lock_guard guard(lock_);
    // A scan result that arrives after a clean has begun is dropped; otherwise its found bytes
    // would be added to the freed total, as both phases share done_ and bytes_.
    if (finished_ || cleaning_) return;
    ++done_;
    bytes_ = ostrel::saturatingAdd(bytes_, scan.bytes());
    // A scan for a plain removal leaves sizes to the removal: it has no figure worth showing.
    measured_ = measured_ && std::all_of(scan.items.begin(), scan.items.end(), [](const auto& item) { return item.measured; });
    draw(done_ == ruleCount_);
}

void ProgressLine::startClean(std::size_t itemCount) {
    std::lock_guard guard(lock_);
    if (!enabled_) return;
    cleaning_ = true;
    finished_ = false;
    total_ = itemCount;
    done_ = 0;
    bytes_ = 0;
    rule_.clear();
    draw(true);
}

void ProgressLine::itemDone(const ostrel::RuleScan& scan, std::int64_t bytes) {
    std::lock_guard guard(lock_);
    if (finished_ || !cleaning_) return;
    ++done_;
    // A negative size counts as 0, so the freed total cannot go down; the item itself is still
    // counted in done_.
    bytes_ = ostrel::saturatingAdd(bytes_, std::max<std::int64_t>(bytes, 0));
    rule_ = scan.rule.title;
    draw(done_ == total_);
}

// Called with the lock held. A clean of many small items would otherwise spend its time writing
// to the terminal: the line is drawn at most twenty times a second, and always at its end.
void ProgressLine::draw(bool force) {
    const auto now = std::chrono::steady_clock::now();
    // A draw skipped here loses nothing: the counters are already updated, and the next draw shows
    // them.
    if (!force && now - drawn_ < std::chrono::milliseconds(50)) return;
    drawn_ = now;
    // "\r" plus erase-to-end-of-line rewrites the line in place on any terminal.
    std::string line = "\r\033[K";
    if (cleaning_) {
        line += "Cleaning: " + std::to_string(done_) + (total_ ? " of " + std::to_string(total_) : std::string()) +
                (total_ == 1 ? " item, " : " items, ") + style_.bytes(bytes_) + " freed";
        if (!rule_.empty()) line += " (" + rule_ + ")";
    } else {
        line += "Scanning: " + std::to_string(done_) + " of " + std::to_string(ruleCount_) + " rules";
        if (measured_ && done_ > 0) line += ", " + style_.bytes(bytes_) + " found";
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

void ProgressLine::above(const std::string& text) {
    std::lock_guard guard(lock_);
    const bool live = enabled_ && !finished_;
    if (live) std::fputs("\r\033[K", stderr);
    std::fputs(text.c_str(), stderr);
    // The draw is forced because the line has just been erased and an unforced one could be
    // skipped, leaving it missing until a later callback.
    if (live) draw(true);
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
    if (!std::getline(std::cin, answer)) {
        std::cerr << "\n";
        return false;
    }
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    answer.erase(answer.begin(), std::find_if_not(answer.begin(), answer.end(), blank));
    // base() of the reverse search points just past the last character that is not blank, so only
    // trailing blanks go. An answer of " Y " is "Y" here and "y" after the next step.
    answer.erase(std::find_if_not(answer.rbegin(), answer.rend(), blank).base(), answer.end());
    std::transform(answer.begin(), answer.end(), answer.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return answer == "y" || answer == "yes";
}

}  // namespace quillmere
