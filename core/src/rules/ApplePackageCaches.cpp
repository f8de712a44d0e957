// The download caches of CocoaPods and SwiftPM: one entry per pod or package, offered when nothing
// in it has been used for the threshold. Both tools fetch a missing entry again on the next install
// or resolve.

#include "fs/FS.h"
#include "rules/Catalogue.h"
#include "rules/RuleSupport.h"

namespace ostrel::rules {

Paths unusedPackageEntries(const CleanerEnvironment& env, const CleanerSettings& settings, const RuleRow& row) {
    using platform::Place;
    // The folders whose entries are one pod (all its cached versions) or one package each.
    const std::pair<Place, const char*> holders[] = {
        {Place::cocoaPodsCache, "Pods/Release"},       {Place::cocoaPodsCache, "Pods/External"},
        {Place::cocoaPodsCache, "Pods/Specs/Release"}, {Place::cocoaPodsCache, "Pods/Specs/External"},
        {Place::swiftPMCache, "repositories"},         {Place::swiftPMCache, "artifacts"},
    };
    Paths found;
    for (const auto& [place, rel] : holders)
        for (auto& entry : FS::list(join(locate(env, place), rel)))
            if (unusedFor(env, entry, thresholdDays(settings, row))) found.push_back(std::move(entry));
    return found;
}

}  // namespace ostrel::rules
