/*
 * Mirrors the model in a tray icon and its menu, and passes clicks back to the model, the window
 * or the application. The constructor builds the menu, connects the model's signals, then calls
 * follow and refresh once, because signals report only later changes. follow decides whether the
 * icon is there, refresh words the entries. The model is held by plain pointer and must outlive
 * this object; the window may go first.
 */
#include "shell/TrayIcon.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QWindow>

#include "model/AppModel.h"

namespace tarnwick {

TrayIcon::TrayIcon(AppModel* model, QWindow* window, QObject* parent)
    : QObject(parent), model_(model), window_(window) {
    // Read once, so the application's window icon must be set before this object is made.
    icon_.setIcon(QGuiApplication::windowIcon());
    // Facts, not commands: shown greyed, as a menu shows a status line.
    freeSpace_.setEnabled(false);
    forecast_.setEnabled(false);
    clean_.setText(QCoreApplication::translate("TrayIcon", "Clean Now"));
    show_.setText(QCoreApplication::translate("TrayIcon", "Show Quillmere"));
    quit_.setText(QCoreApplication::translate("TrayIcon", "Quit"));
    menu_.addAction(&freeSpace_);
    menu_.addAction(&forecast_);
    menu_.addSeparator();
    menu_.addAction(&clean_);
    menu_.addAction(&show_);
    menu_.addSeparator();
    menu_.addAction(&quit_);
    icon_.setContextMenu(&menu_);

    connect(&clean_, &QAction::triggered, model_, [this] {
        // Asked again at the click, since the entry's enabled state dates from the last refresh.
        if (model_->canClean()) model_->cleanSelected();
    });
    connect(&show_, &QAction::triggered, this, &TrayIcon::showWindow);
    connect(&quit_, &QAction::triggered, qApp, &QCoreApplication::quit);
    connect(&icon_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) showWindow();
    });
    // The braced list needs one common type, so a signal added here must have the same signature
    // as the others.
    for (auto changed : {&AppModel::volumeChanged, &AppModel::trendChanged, &AppModel::progressChanged,
                         &AppModel::phaseChanged, &AppModel::settingsChanged})
        connect(model_, changed, this, &TrayIcon::refresh);
    connect(model_, &AppModel::settingsChanged, this, &TrayIcon::follow);
    follow();
    refresh();
}

void TrayIcon::follow() {
    // Keeps the wish itself, which stays true on a desktop without a tray, where the icon is not
    // shown.
    wanted_ = model_->settings().showInTray;
    const bool there = wanted_ && QSystemTrayIcon::isSystemTrayAvailable();
    icon_.setVisible(there);
    // Without an icon to come back through, closing the window ends the application.
    QGuiApplication::setQuitOnLastWindowClosed(!there);
}

void TrayIcon::refresh() {
    const QString free = model_->volumeText();
    freeSpace_.setText(free.isEmpty() ? QCoreApplication::translate("TrayIcon", "Free space not measured yet") : free);
    const QString forecast = model_->diskForecastText();
    forecast_.setText(forecast.isEmpty() ? QCoreApplication::translate("TrayIcon", "The disk is not filling up") : forecast);
    // Replaces the "Clean Now" set in the constructor: the entry doubles as a progress line while
    // the model is busy.
    clean_.setText(model_->busy() ? model_->statusText() : model_->cleanButtonText());
    clean_.setEnabled(model_->canClean());
    // Reads the entry's text, so it must come after that is set; the placeholder for an unmeasured
    // disk then shows here too.
    icon_.setToolTip(QCoreApplication::translate("TrayIcon", "Quillmere: %1").arg(freeSpace_.text()));
}

void TrayIcon::showWindow() {
    // The QPointer turns null once the window is destroyed.
    if (!window_) return;
    window_->show();
    window_->raise();
    window_->requestActivate();
}

}  // namespace tarnwick
