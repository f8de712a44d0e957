#pragma once
// Serves "image://icon/<symbol>/<colour>": the symbol's SVG from the application's resources with
// its currentColor replaced, so each icon takes the colour of the text it stands beside.

#include <QQuickImageProvider>

namespace tarnwick {

class IconProvider : public QQuickImageProvider {
public:
    IconProvider();
    /// `id` is "<symbol>/<colour>", the colour as QML prints it without its "#" (rrggbb or aarrggbb).
    /// An unknown symbol gives a transparent image of the requested size.
    QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace tarnwick
