#pragma once
// How the application keeps its resident memory near what its window needs: few allocator
// arenas for its many short-lived worker threads, and memory freed by a scan handed back.

class QQuickWindow;

namespace tarnwick {

class AppModel;

/// Caps the C library's allocator at a few arenas shared by all threads. Without a cap every
/// thread that allocates (a scan runs dozens) gets an arena of its own, each keeping its freed
/// pages. Call first thing in main, before any thread starts. Does nothing where the C library
/// has no such setting.
void shareAllocatorArenas();

/// Returns the allocator's free pages to the system, as after a scan whose temporaries are gone.
/// Safe from any thread; takes about a millisecond.
void releaseFreedMemory();

/// Calls releaseFreedMemory() once, on the UI thread, after the first frame of `window` that shows
/// the model's first scan on its page: the scan's own memory and what making the page left over
/// are free by then. Call on the UI thread before the event loop runs.
void releaseMemoryAfterFirstScan(QQuickWindow* window, AppModel* model);

}  // namespace tarnwick
