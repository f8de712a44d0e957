/*
 * Decides from the command line and the machine how a run starts: whether it only prints an
 * answer, which folders and tools the engine sees, and which renderer draws. The functions keep no
 * state of their own; graphicsFacts gathers what prefersSoftwareScene then judges, so the
 * judgement can be exercised with made-up facts. chooseEnvironment hands ownership of the demo
 * tree and its stores to the caller, who must keep them as long as the environment is used.
 */
#include "shell/Startup.h"

#include <QtGlobal>
#include <algorithm>
#include <chrono>

#include "ostrel/DemoFixture.h"
#include "platform/SystemShell.h"

namespace fs = std::filesystem;

namespace tarnwick {

// Compares whole arguments, so "--demo=1" does not count.
bool hasDemoFlag(const std::vector<std::string>& arguments) {
    return std::find(arguments.begin(), arguments.end(), "--demo") != arguments.end();
}

std::optional<std::string> answerWithoutWindow(const std::vector<std::string>& arguments, const std::string& version) {
    // Keeps begin() + 1 below from stepping past the end of an empty list.
    if (arguments.size() < 2) return std::nullopt;
    const auto given = [&](std::initializer_list<const char*> names) {
        return std::any_of(arguments.begin() + 1, arguments.end(), [&](const std::string& argument) {
            return std::any_of(names.begin(), names.end(), [&](const char* name) { return argument == name; });
        });
    };
    if (given({"--help", "-h"}))
        return "Usage: Tarnwick [options]\n"
               "Finds the caches that developer tools leave in your account and removes the ones you choose.\n"
               "\n"
               "Options:\n"
               "  --demo       work on a demo folder tree made for this run instead of your files\n"
               "  --timing     print how long the launch took to its milestones (to standard error)\n"
               "  -h, --help   print these options and quit\n"
               "  --version    print the version and quit\n"
               "\n"
               "The window takes Qt's own options as well, such as -platform and -style.\n"
               "For scripts and terminals, use the quillmere command.\n";
    if (given({"--version"})) return "Quillmere " + version + "\n";
    return std::nullopt;
}

ostrel::CleanerEnvironment emptyEnvironment() {
    ostrel::CleanerEnvironment env;
    env.now = std::chrono::system_clock::now();
    env.isRunning = [](const std::string&) { return false; };
    env.simctl = [](const std::vector<std::string>&) { return ostrel::CommandResult{-1, {}}; };
    return env;
}

StartupEnvironment chooseEnvironment(const std::vector<std::string>& arguments,
                                     const std::optional<fs::path>& demoParent,
                                     const quillmere::store::PreferencesStore* userStore) {
    StartupEnvironment startup;
    startup.demoMode = hasDemoFlag(arguments);
    // The live environment is built only on this path, so no failure further down can lead to it.
    if (!startup.demoMode) {
        startup.env = ostrel::CleanerEnvironment::live();
        return startup;
    }
    try {
        const fs::path parent = demoParent ? *demoParent : ostrel::DemoFixture::defaultRoot().parent_path();
        startup.demoTree = std::make_unique<ostrel::DemoTree>(parent, 40);
        // The stores live under the tree's root, so the tree has to exist first.
        startup.demoStores = std::make_unique<quillmere::store::DemoStores>(startup.demoTree->root(), userStore);
        startup.env = startup.demoTree->environment();
    } catch (const std::exception& error) {
        // A demo run must never reach the user's own files.
        startup.env = emptyEnvironment();
        // Set only here, so a demo run without a problem text has both its tree and its stores.
        startup.demoProblem = error.what();
    }
    return startup;
}

GraphicsFacts graphicsFacts() {
    GraphicsFacts facts;
    facts.rendererChosen = qEnvironmentVariableIsSet("QT_QUICK_BACKEND") || qEnvironmentVariableIsSet("QSG_RHI_BACKEND");
    const QByteArray software = qgetenv("LIBGL_ALWAYS_SOFTWARE");
    // Unset and empty both read as empty and count as no; "0" is no as well, while "1" or even
    // "false" is yes.
    facts.openGLInSoftware = !software.isEmpty() && software != "0";
    facts.gpu = platform::hasGpu();
    return facts;
}

bool prefersSoftwareScene(const GraphicsFacts& facts) {
    // With no GPU and no renderer chosen this is true; setting QSG_RHI_BACKEND alone turns it
    // false.
    return !facts.rendererChosen && (facts.openGLInSoftware || !facts.gpu);
}

}  // namespace tarnwick
