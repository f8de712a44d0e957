#pragma once
// Launch milestones for `--timing`: how long after the process started the window first showed,
// the first scan started, and its result first reached the screen. Printed to stderr.

#include <string>
#include <vector>

class QQuickWindow;

namespace tarnwick {

class AppModel;

/// True when an argument is exactly "--timing".
bool hasTimingFlag(const std::vector<std::string>& arguments);

/// Milliseconds since the process started: by the kernel's record of its start where the system
/// gives one (so loading the libraries counts), else since the first call.
double millisecondsSinceStart();

/// Prints "timing: <ms> ms <what>" to stderr at once. Safe from any thread.
void markMilestone(const char* what);

/// Marks the first scan the model starts ("first scan started"). Call on the UI thread before it
/// starts one.
void watchFirstScan(AppModel* model);

/// Marks, once each: the first frame of `window` on screen ("window shown") and the first frame
/// drawn after the first scan's result was stored and the window's page that shows it was made
/// ("first scan on screen"), also when that result was stored before the window was made. Call on
/// the UI thread before the event loop runs.
void watchLaunch(QQuickWindow* window, AppModel* model);

}  // namespace tarnwick
