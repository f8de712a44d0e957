/*
 * Draws each requested icon into a fresh bitmap: the id is split into symbol and colour, the SVG
 * text is recoloured, then rendered. Both early returns hand back the bitmap while it is still
 * transparent, so a failure shows as an empty icon of the right size.
 */
#include "shell/IconProvider.h"

#include <QColor>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

namespace tarnwick {

IconProvider::IconProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage IconProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
    // The last slash is the cut, so a symbol may hold slashes itself: "a/b/ff0000" gives "a/b" in
    // red.
    const qsizetype cut = id.lastIndexOf(QLatin1Char('/'));
    const QString symbol = cut < 0 ? id : id.left(cut);
    QColor color = cut < 0 ? QColor(Qt::black) : QColor(QLatin1Char('#') + id.mid(cut + 1));
    if (!color.isValid()) color = Qt::black;

    // Each side falls back to 24 by itself: a request of 32 by 0 gives 32 by 24.
    const QSize target(requestedSize.width() > 0 ? requestedSize.width() : 24,
                       requestedSize.height() > 0 ? requestedSize.height() : 24);
    if (size) *size = target;
    QImage image(target, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);

    QFile file(QStringLiteral(":/icons/") + symbol + QStringLiteral(".svg"));
    if (symbol.isEmpty() || !file.open(QIODevice::ReadOnly)) return image;
    QByteArray svg = file.readAll();
    // Only rgb goes into the SVG; alpha is applied as the painter's opacity. "80ff0000" writes
    // #ff0000 and draws it at 128/255, about half.
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(color.alphaF());
    renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(target)));
    return image;
}

}  // namespace tarnwick
