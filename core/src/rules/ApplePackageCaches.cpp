// The download caches of CocoaPods and SwiftPM: one entry per pod or package, offered when nothing
// in it has been used for the threshold. Both tools fetch a missing entry again on the next install
// or resolve.

#include "fs/FS.h"
#include "ostrel/Rules.h"
#include "rules/RuleSupport.h"

namespace ostrel::Rules {

const CleanRule& applePackageCaches() {
    static const CleanRule rule = rules::makeRule(
        "apple.packagecaches", "CocoaPods and SwiftPM Caches", "Pods and packages unused for a while", "cube.box",
        rules::blockedBy(BundleID::xcode), [](const CleanerEnvironment& env, const CleanerSettings& settings) {
            using platform::Place;
            // The folders whose entries are one pod (all its cached versions) or one package each.
            const std::pair<Place, const char*> holders[] = {
                {Place::cocoaPodsCache, "Pods/Release"},   {Place::cocoaPodsCache, "Pods/External"},
                {Place::cocoaPodsCache, "Pods/Specs/Release"}, {Place::cocoaPodsCache, "Pods/Specs/External"},
                {Place::swiftPMCache, "repositories"},     {Place::swiftPMCache, "artifacts"},
            };
            rules::Paths found;
            for (const auto& [place, rel] : holders)
                for (auto& entry : FS::list(rules::join(rules::locate(env, place), rel)))
                    if (rules::unusedFor(env, entry, settings.packageCacheDays)) found.push_back(std::move(entry));
            return found;
        });
    return rule;
}

}  // namespace ostrel::Rules
