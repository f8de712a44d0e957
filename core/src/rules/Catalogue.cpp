#include "ostrel/Rules.h"

namespace ostrel::Rules {

const std::vector<CleanRule>& all() {
    static const std::vector<CleanRule> rules{
        unityPackageCache(), unityEditorCache(),  unityProjectBee(),      xcodeDerivedData(), xcodeDeviceSupport(),
        coreDeviceInstallCache(), xcodePreviews(), jetBrainsCache(),      unityHubCache(),    oldLogs(),
        simulatorRuntimes(),  androidSystemImages(), montageLeftovers(),    gradleWrapper(),    gradleCaches(),
        androidSdkVersions(), applePackageCaches(), unityPlayerCaches(), npmCache(),      pnpmStore(),
        yarnCache(),          pipCache(),           uvCache(),           cargoRegistry(),    goCaches(),
        homebrewCache(),      modelCaches()};
    return rules;
}

const CleanRule* byID(std::string_view id) {
    for (const auto& rule : all())
        if (rule.id == id) return &rule;
    return nullptr;
}

}  // namespace ostrel::Rules
