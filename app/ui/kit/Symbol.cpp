/*
 * Turns a named SVG resource into a pixmap by writing the colour into its source before rendering
 * it at the screen's pixel density. Tints are resolved to colours first, and icons are assembled
 * from pixmaps of several sizes.
 */
#include "app/ui/kit/Symbol.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace corvane::Symbol {

QPixmap pixmap(const QString &name, int size, const QColor &color) {
    QFile file(QStringLiteral(":/icons/%1.svg").arg(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The icons draw in "currentColor", which becomes the colour asked for.
    QByteArray svg = file.readAll();
    svg.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
    QBuffer buffer(&svg);
    QImageReader reader(&buffer, "svg");
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1.0;
    reader.setScaledSize(QSize(size, size) * ratio);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    QPixmap result = QPixmap::fromImage(std::move(image));
    // At a ratio of 2, a size of 16 is rendered as 32 by 32 pixels; this makes it still occupy 16
    // when drawn.
    result.setDevicePixelRatio(ratio);
    return result;
}

QPixmap pixmap(const QString &name, int size, Tint tint) { return pixmap(name, size, colorOf(tint)); }

QIcon icon(const QString &name, Tint tint) {
    QIcon icon;
    for (const int size : {16, 24, 32})
        icon.addPixmap(pixmap(name, size, tint));
    return icon;
}

} // namespace corvane::Symbol
