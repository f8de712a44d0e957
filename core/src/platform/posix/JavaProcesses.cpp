// How the processes that block rules are told from others, on every system alike: Java processes by
// their executable's name and the words among their arguments, tools by their names.
#include "platform/Platform.h"

#include <algorithm>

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

std::string_view lastName(std::string_view path) {
    if (const auto slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
    return path;
}

bool isJava(std::string_view executable) { return lastName(executable) == "java"; }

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

bool isToolProcess(const std::vector<std::string>& names, std::string_view listedName, std::string_view executable,
                   std::string_view arguments) {
    const auto named = [&](std::string_view name) {
        return !name.empty() && std::find(names.begin(), names.end(), name) != names.end();
    };
    if (named(listedName) || named(lastName(executable))) return true;
    // The first two arguments: the interpreter's own name, then the script it runs, or "-m" and a
    // module.
    std::string_view first, second, third;
    for (std::string_view* word : {&first, &second, &third}) {
        if (arguments.empty()) break;
        const auto end = arguments.find('\0');
        *word = arguments.substr(0, end);
        arguments = end == std::string_view::npos ? std::string_view{} : arguments.substr(end + 1);
    }
    if (named(lastName(first))) return true;
    const std::string_view interpreter = lastName(first);
    const bool script = interpreter.starts_with("node") || interpreter.starts_with("python") ||
                        interpreter.starts_with("ruby") || interpreter == "sh" || interpreter == "bash";
    return script && (second == "-m" ? named(third) : named(lastName(second)));
}

}  // namespace ostrel::platform
