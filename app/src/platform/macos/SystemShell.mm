// The application on macOS: AppKit for what Qt does not offer.
#include "platform/SystemShell.h"

#include <QCoreApplication>
#include <QWindow>

#import <AppKit/AppKit.h>

namespace tarnwick::platform {

QString revealLabel() { return QCoreApplication::translate("SystemShell", "Show in Finder"); }

QStringList pickFolders(QWindow*) {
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

bool hasGpu() { return true; }

void fitWindow(QWindow* window) {
    if (!window) return;
    NSView* view = reinterpret_cast<NSView*>(window->winId());
    NSWindow* nsWindow = [view window];
    if (!nsWindow) return;
    nsWindow.titlebarAppearsTransparent = YES;
    nsWindow.titleVisibility = NSWindowTitleHidden;
    nsWindow.styleMask |= NSWindowStyleMaskFullSizeContentView;
    nsWindow.movableByWindowBackground = YES;
}

}  // namespace tarnwick::platform
