#pragma once
// The application's place in the system tray (a menu-bar item on macOS), while the settings ask
// for one: the free space and the forecast, Clean Now, the window and Quit. While it is there,
// closing the window hides it and the application keeps running, watching the disk.

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>

class QWindow;

namespace tarnwick {

class AppModel;

class TrayIcon : public QObject {
    Q_OBJECT

public:
    /// Follows the model's settings from now on; `window` is the one it shows and hides.
    TrayIcon(AppModel* model, QWindow* window, QObject* parent = nullptr);

    /// The settings ask for the icon.
    bool wanted() const { return wanted_; }
    /// The icon is shown: wanted, and the desktop has a tray.
    bool shown() const { return icon_.isVisible(); }
    QMenu* menu() { return &menu_; }
    QAction* freeSpaceAction() { return &freeSpace_; }
    QAction* forecastAction() { return &forecast_; }
    QAction* cleanAction() { return &clean_; }
    QAction* showAction() { return &show_; }

private:
    void follow();
    void refresh();
    void showWindow();

    AppModel* model_;
    QPointer<QWindow> window_;
    QSystemTrayIcon icon_;
    QMenu menu_;
    QAction freeSpace_;
    QAction forecast_;
    QAction clean_;
    QAction show_;
    QAction quit_;
    bool wanted_ = false;
};

}  // namespace tarnwick
