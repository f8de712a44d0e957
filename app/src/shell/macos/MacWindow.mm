#include "shell/macos/MacWindow.h"

#include <QWindow>

#import <AppKit/AppKit.h>

namespace tarnwick {

void macHideTitleBar(QWindow* window) {
    if (!window) return;
    NSView* view = reinterpret_cast<NSView*>(window->winId());
    NSWindow* nsWindow = [view window];
    if (!nsWindow) return;
    nsWindow.titlebarAppearsTransparent = YES;
    nsWindow.titleVisibility = NSWindowTitleHidden;
    nsWindow.styleMask |= NSWindowStyleMaskFullSizeContentView;
    nsWindow.movableByWindowBackground = YES;
}

QStringList macPickFolders(QWindow*) {
    QStringList chosen;
    @autoreleasepool {
        NSOpenPanel* panel = [NSOpenPanel openPanel];
        panel.canChooseDirectories = YES;
        panel.canChooseFiles = NO;
        panel.allowsMultipleSelection = YES;
        panel.prompt = @"Add";
        if ([panel runModal] != NSModalResponseOK) return chosen;
        for (NSURL* url in panel.URLs) chosen << QString::fromNSString(url.path);
    }
    return chosen;
}

}  // namespace tarnwick
