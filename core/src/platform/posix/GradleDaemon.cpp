// How a Gradle daemon is told from other Java processes, on every system alike.
#include "platform/Platform.h"

namespace ostrel::platform {

bool isGradleDaemon(std::string_view executable, std::string_view arguments) {
    if (const auto slash = executable.rfind('/'); slash != std::string_view::npos) executable.remove_prefix(slash + 1);
    if (executable != "java") return false;
    while (!arguments.empty()) {
        const auto end = arguments.find('\0');
        const std::string_view argument = arguments.substr(0, end);
        arguments = end == std::string_view::npos ? std::string_view{} : arguments.substr(end + 1);
        // org.gradle.launcher.daemon.bootstrap.GradleDaemon, or the class alone.
        if (argument == "GradleDaemon" || argument.ends_with(".GradleDaemon")) return true;
    }
    return false;
}

}  // namespace ostrel::platform
