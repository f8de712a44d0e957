#pragma once
// What the application entry decides before the model exists: live or demo environment, and the
// demo tree that lives as long as the run, with its own store.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ostrel/DemoTree.h"
#include "ostrel/Records.h"
#include "quillmere/CleanSession.h"

namespace tarnwick {

struct StartupEnvironment {
    ostrel::CleanerEnvironment env;
    bool demoMode = false;
    /// In demo mode, why the demo tree could not be made; `env` then holds nothing to scan.
    std::optional<std::string> demoProblem;
    /// The demo tree `env` points at; removed when this goes.
    std::unique_ptr<ostrel::DemoTree> demoTree;
    /// The demo's settings, total and history, inside its tree; closed before the tree goes.
    std::unique_ptr<quillmere::store::DemoStores> demoStores;
};

/// True when an argument (the program path included) is exactly "--demo".
bool hasDemoFlag(const std::vector<std::string>& arguments);

/// What "--help" (or "-h") and "--version" ask for, to print instead of opening the window: the
/// usage with every option, or the name and `version`. Absent when neither is among the arguments
/// after the program path. "--help" wins when both are given.
std::optional<std::string> answerWithoutWindow(const std::vector<std::string>& arguments, const std::string& version);

/// An environment with nothing in it: every root an empty path (which the engine treats as
/// absent), nothing running, and a simulator tool that cannot be started (status -1).
ostrel::CleanerEnvironment emptyEnvironment();

/// The live environment, or with "--demo" a fresh demo tree at scale 40 inside `demoParent` (the
/// process's temporary folder when absent) with its own stores, which start with the rules
/// switched off in `userStore` (only read, never written). A demo run never falls back to the
/// live folders: when the tree cannot be made, it gets emptyEnvironment() and the reason.
StartupEnvironment chooseEnvironment(const std::vector<std::string>& arguments,
                                     const std::optional<std::filesystem::path>& demoParent = std::nullopt,
                                     const quillmere::store::PreferencesStore* userStore = nullptr);

/// What the window may draw with, as this machine offers it.
struct GraphicsFacts {
    /// QT_QUICK_BACKEND or QSG_RHI_BACKEND is set: the user chose a renderer.
    bool rendererChosen = false;
    /// LIBGL_ALWAYS_SOFTWARE is set to anything but "0": OpenGL was told to draw on the CPU.
    bool openGLInSoftware = false;
    /// A GPU render node (/dev/dri/renderD*) exists that this user may open; always true where
    /// the system draws on the GPU without one (macOS).
    bool gpu = true;
};

/// The facts of this process and machine.
GraphicsFacts graphicsFacts();

/// True when the window should use Qt Quick's own software renderer: where the only OpenGL there
/// is draws on the CPU (no GPU, or software asked for), as in virtual machines, remote sessions
/// and virtual X servers. There it draws the same scene without loading a CPU rasteriser for
/// OpenGL and compiling its shaders, which cost more than the window itself. Never when the user
/// chose a renderer.
bool prefersSoftwareScene(const GraphicsFacts& facts);

}  // namespace tarnwick
