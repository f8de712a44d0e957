#pragma once
// Ends the event loop when the process is asked to stop (SIGINT, SIGTERM, SIGHUP), so that an
// interrupted run cleans up what a normal quit does: above all, it removes its demo tree.

namespace tarnwick {

/// From now on the first of those signals quits the application's event loop; a second one ends
/// the process at once, as if nothing had been installed. Call once, on the UI thread, after the
/// application object exists.
void quitOnSignal();

}  // namespace tarnwick
