// How the Java processes that block rules are told from other Java processes, on every system
// alike: by their executable's name and the words among their arguments.
#include "platform/Platform.h"

namespace ostrel::platform {
namespace {

// Calls `wanted` with each NUL-separated argument until it says yes.
template <class Wanted>
bool anyArgument(std::string_view arguments, Wanted wanted) {
    while (!arguments.empty()) {
        const auto end = arguments.find('\0');
        if (wanted(arguments.substr(0, end))) return true;
        arguments = end == std::string_view::npos ? std::string_view{} : arguments.substr(end + 1);
    }
    return false;
}

bool isJava(std::string_view executable) {
    if (const auto slash = executable.rfind('/'); slash != std::string_view::npos) executable.remove_prefix(slash + 1);
    return executable == "java";
}

bool hasArgument(std::string_view arguments, std::string_view word) {
    return anyArgument(arguments, [word](std::string_view argument) { return argument == word; });
}

}  // namespace

bool isGradleDaemon(std::string_view executable, std::string_view arguments) {
    // org.gradle.launcher.daemon.bootstrap.GradleDaemon, or the class alone.
    return isJava(executable) && anyArgument(arguments, [](std::string_view argument) {
               return argument == "GradleDaemon" || argument.ends_with(".GradleDaemon");
           });
}

bool isGradleClient(std::string_view executable, std::string_view arguments) {
    return isJava(executable) && (hasArgument(arguments, "org.gradle.wrapper.GradleWrapperMain") ||
                                  hasArgument(arguments, "org.gradle.launcher.GradleMain"));
}

bool isAndroidStudio(std::string_view executable, std::string_view arguments) {
    return isJava(executable) && hasArgument(arguments, "-Didea.platform.prefix=AndroidStudio") &&
           hasArgument(arguments, "com.intellij.idea.Main");
}

}  // namespace ostrel::platform
