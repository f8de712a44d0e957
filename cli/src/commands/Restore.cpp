// `quillmere restore`: puts back what a clean moved to the Trash, through the one store put-back,
// and prints what came back and what could not, with the reason.
#include <cctype>
#include <iostream>

#include "commands/Commands.h"
#include "output/Output.h"
#include "quillmere/History.h"
#include "quillmere/PreferencesStore.h"
#include "quillmere/Restore.h"

namespace quillmere {
namespace {

using Outcome = store::PutBackItem::Outcome;

void warn(const std::string& text) { std::cerr << "quillmere: " << text << "\n"; }

std::string cleanName(const store::PutBackReport& report) {
    return "the clean " + report.cleanID + (report.cleanTime ? " of " + isoTime(*report.cleanTime) : std::string());
}

nlohmann::ordered_json restoreJson(const store::PutBackReport& report) {
    using json = nlohmann::ordered_json;
    json back = json::array(), already = json::array(), refused = json::array();
    for (const auto& item : report.items) {
        if (item.outcome == Outcome::cameBack)
            back.push_back({{"path", item.path.string()}, {"trashedAs", item.trashedAs.string()}, {"bytes", item.bytes}});
        else if (item.outcome == Outcome::alreadyBack)
            already.push_back({{"path", item.path.string()}});
        else
            refused.push_back({{"path", item.path.string()}, {"trashedAs", item.trashedAs.string()}, {"reason", item.reason}});
    }
    return {{"clean", report.cleanID},
            {"cleanTime", report.cleanTime ? json(isoTime(*report.cleanTime)) : json(nullptr)},
            {"dryRun", report.dryRun},
            {"putBack", std::move(back)},
            {"alreadyPutBack", std::move(already)},
            {"notPutBack", std::move(refused)}};
}

std::string restoreText(const store::PutBackReport& report) {
    std::string out;
    for (const auto& item : report.items) {
        const std::string path = item.path.string();
        if (item.outcome == Outcome::cameBack)
            out += (report.dryRun ? "Would put back: " : "Put back: ") + path + "\n";
        else if (item.outcome == Outcome::alreadyBack)
            out += "Already put back: " + path + "\n";
        else
            out += "Not put back: " + path + ": " + item.reason + "\n";
    }
    out += store::startOfLine(store::putBackSummary(report, cleanName(report)));
    return out + ".\n";
}

}  // namespace

int runRestore(const Options& options) {
    store::PreferencesStore preferences;
    const store::History history;
    store::PutBackRequest request;
    request.env = ostrel::CleanerEnvironment::live(std::nullopt);
    request.origin = "cli";
    if (!options.cleanID.empty()) request.cleanID = options.cleanID;
    request.dryRun = options.dryRun;
    request.waitForLock = !options.noWait;
    request.waiting = [] { warn("a clean is running; waiting for it to finish (use --no-wait to stop instead)"); };

    const auto report = store::putBack({&preferences, &history}, request);
    for (const auto& warning : report.warnings) warn(warning);
    switch (report.refusal) {
    case store::PutBackRefusal::none: break;
    case store::PutBackRefusal::historyUnreadable:
    case store::PutBackRefusal::lockFailed:
        warn(store::putBackRefused(report.refusal, report.reason));
        return exitStatus(ExitCode::itemsFailed);
    case store::PutBackRefusal::busy:
        warn(store::putBackRefused(report.refusal, report.reason) + " Stopped without waiting (--no-wait).");
        return exitStatus(ExitCode::usageOrRefusal);
    case store::PutBackRefusal::noSuchClean:
        warn(store::putBackRefusedFrom(report, cleanName(report), request.cleanID.value_or("")) + " (" +
             history.file().string() + "); `quillmere history --json` lists the cleans and their ids.");
        return exitStatus(ExitCode::usageOrRefusal);
    case store::PutBackRefusal::damagedLine:
        warn(store::putBackRefusedFrom(report, cleanName(report), request.cleanID.value_or("")) + ".");
        return exitStatus(ExitCode::itemsFailed);
    case store::PutBackRefusal::nothingRecorded:
        warn(store::putBackRefusedFrom(report, cleanName(report), request.cleanID.value_or("")) + ".");
        return exitStatus(ExitCode::usageOrRefusal);
    }
    if (report.historyProblem)
        warn(*report.historyProblem + "; a later restore will try these items again and find them gone from the Trash");
    const bool written = options.json ? writeOut(dumpJson(restoreJson(report))) : writeOut(restoreText(report));
    const bool allBack = report.count(Outcome::refused) == 0;
    return exitStatus(written && allBack && !report.historyProblem ? ExitCode::success : ExitCode::itemsFailed);
}

}  // namespace quillmere
