#include "commands/Plan.h"

#include <charconv>
#include <iostream>

#include "ostrel/Saturating.h"
#include "quillmere/CleanSession.h"

namespace quillmere {

std::optional<std::chrono::seconds> parseMaxAge(const std::string& text) {
    if (text.size() < 2) return std::nullopt;
    std::int64_t count = 0;
    const char* end = text.data() + text.size() - 1;
    const auto [stop, error] = std::from_chars(text.data(), end, count);
    if (error != std::errc() || stop != end || count < 0) return std::nullopt;
    std::int64_t unit = 0;
    switch (text.back()) {
    case 's': unit = 1; break;
    case 'm': unit = 60; break;
    case 'h': unit = 3600; break;
    case 'd': unit = 86400; break;
    default: return std::nullopt;
    }
    // Anything beyond a century is no limit anyone means; it also keeps the product in range.
    if (count > std::int64_t{36500} * 86400 / unit) return std::nullopt;
    return std::chrono::seconds(count * unit);
}

bool writeScanPlan(const std::string& file, const std::vector<ostrel::RuleScan>& scans,
                   const ostrel::CleanerSettings& settings, const ostrel::CleanerEnvironment& env,
                   ostrel::TimePoint scannedAt, const TextStyle& style) {
    store::CleanRequest request;
    request.env = env;
    auto taken = store::selectedScans(scans, request, settings);
    // What a clean would remove now: the scans an open application blocks are not part of it.
    std::erase_if(taken, [](const ostrel::RuleScan& scan) { return scan.blockedReason.has_value(); });
    const auto plan = store::planOf(taken, settings, scannedAt);
    const std::string document = store::planJson(plan);
    std::int64_t bytes = 0;
    for (const auto& item : plan.items) bytes = ostrel::saturatingAdd(bytes, item.bytes);
    const std::string what = "plan of " + itemCount(plan.items.size()) + " (" + style.bytes(bytes) + ")";
    if (file == "-") {
        if (!writeOut(document)) return false;
        std::cerr << "Wrote the " << what << " to standard output.\n";
        return true;
    }
    if (const auto problem = store::writePlanFile(file, document)) {
        std::cerr << "quillmere: " << *problem << "\n";
        return false;
    }
    std::cerr << store::startOfLine(store::planWritten(static_cast<std::int64_t>(plan.items.size()), style.bytes(bytes), file))
              << "\n";
    return true;
}

std::optional<store::Plan> loadPlan(const Options& options) {
    auto read = store::readPlan(options.applyPlan, std::chrono::system_clock::now(), parseMaxAge(options.maxAge));
    if (!read.plan) std::cerr << "quillmere: " << read.problem << ". Nothing was removed.\n";
    return std::move(read.plan);
}

nlohmann::ordered_json withRefusals(nlohmann::ordered_json out, const std::vector<store::PlanRefusal>& refused) {
    auto list = nlohmann::ordered_json::array();
    for (const auto& refusal : refused)
        list.push_back({{"rule", refusal.ruleID},
                        {"path", refusal.path.string()},
                        {"reason", std::string(store::reasonName(refusal.reason))},
                        {"message", store::reasonText(refusal)}});
    out["changedSinceReview"] = std::move(list);
    return out;
}

std::string refusalsText(const std::vector<store::PlanRefusal>& refused) {
    std::string out;
    for (const auto& refusal : refused)
        out += "Not removed, changed since the review: " + refusal.path.string() + ": " + store::reasonText(refusal) + "\n";
    return out;
}

}  // namespace quillmere
