/*
 * Paints the tray picture for a status and wraps it as an icon at three scales. image prepares a
 * transparent canvas and hands it to draw, which works in two coordinate systems: the shapes and
 * the cable in a unit space, the waiting dot in the picture's own 18 pixels. The order of painting
 * matters, since the gap around the cable is made by erasing what was painted before it.
 */
#include "app/shell/MenuBarIcon.h"

#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QPalette>

namespace corvane::MenuBarIcon {

namespace {

// The picture is drawn in a unit space with y upwards: the unit point (0.5125, 0.4825)
// lands on the middle of the image and 0.755 units of width span 16.5 pixels.
constexpr qreal unitSpan = 16.5 / 0.755;

// Winding fill makes overlapping shapes one solid area; the default odd-even rule would leave a
// hole where the display's stand overlaps the display and the foot.
QPainterPath rounded(std::initializer_list<std::pair<QRectF, qreal>> shapes) {
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    for (const auto &[rect, radius] : shapes)
        path.addRoundedRect(rect, radius, radius);
    return path;
}

QPainterPath cable() {
    QPainterPath path(QPointF(0.64, 0.64));
    path.cubicTo({0.625, 0.725}, {0.57, 0.76}, {0.5, 0.76});
    path.cubicTo({0.41, 0.76}, {0.34, 0.705}, {0.34, 0.63});
    path.cubicTo({0.34, 0.555}, {0.42, 0.525}, {0.5, 0.5});
    path.cubicTo({0.58, 0.475}, {0.66, 0.445}, {0.66, 0.37});
    path.cubicTo({0.66, 0.295}, {0.59, 0.24}, {0.5, 0.24});
    path.cubicTo({0.41, 0.24}, {0.33, 0.27}, {0.3, 0.34});
    return path;
}

// Turns the open curve into a fillable area of the given width, with winding fill so that places
// where the stroke overlaps itself stay solid.
QPainterPath outline(const QPainterPath &path, qreal width) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::RoundJoin);
    stroker.setMiterLimit(10);
    QPainterPath stroke = stroker.createStroke(path);
    stroke.setFillRule(Qt::WindingFill);
    return stroke;
}

void draw(QPainter &painter, Status status, const QColor &ink) {
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.save();
    painter.translate(9, 9);
    // The negative factor turns y upwards. One unit is about 21.85 pixels, so the display's upper
    // right corner (0.89, 0.83) lands near (17.25, 1.41).
    painter.scale(unitSpan, -unitSpan);
    painter.translate(-0.5125, -0.4825);

    // With y upwards, the second number is the lower edge: the display reaches from 0.655 up to
    // 0.83.
    const QRectF display(0.635, 0.655, 0.255, 0.175);
    painter.fillPath(rounded({{display, 0.03},
                              {{0.742, 0.615, 0.042, 0.05}, 0.006},
                              {{0.705, 0.6, 0.116, 0.026}, 0.013},
                              {{0.135, 0.135, 0.14, 0.245}, 0.032}}),
                     ink);
    // The screens, punched out.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    // Clear mode erases whatever the colour is; black merely gives an opaque fill.
    painter.fillPath(rounded({{display.adjusted(0.038, 0.038, -0.038, -0.038), 0.012},
                              {{0.167, 0.177, 0.076, 0.158}, 0.01}}),
                     Qt::black);
    // A gap around the cable wherever it passes over the other shapes.
    const QPainterPath path = cable();
    // Wider than the wire's 0.078, this leaves 0.028 units clear on either side, about 0.6 pixels
    // at scale 1.
    painter.fillPath(outline(path, 0.134), Qt::black);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);

    const QPainterPath wire = outline(path, 0.078);
    if (status == Status::ready) {
        // Runs from the cable's highest point to its lowest; the padding colours the half stroke
        // width that reaches beyond both.
        QLinearGradient gradient(QPointF(0.5, 0.76), QPointF(0.5, 0.24));
        gradient.setSpread(QGradient::PadSpread);
        gradient.setColorAt(0, QColor::fromRgbF(0, 0.94, 1));
        gradient.setColorAt(0.5, QColor::fromRgbF(0, 0.71, 1));
        gradient.setColorAt(1, QColor::fromRgbF(0.04, 0.47, 1));
        painter.fillPath(wire, gradient);
        painter.restore();
        return;
    }
    painter.fillPath(wire, ink);
    // Undoes the unit space, so that the dot below is placed in pixels from the upper left corner.
    painter.restore();
    if (status == Status::waiting) {
        // An orange dot at the lower right with a clear ring of one pixel around it.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(Qt::black);
        painter.drawEllipse(QRectF(10.5, 10.5, 8, 8));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setBrush(QColor(255, 149, 0));
        painter.drawEllipse(QRectF(11.5, 11.5, 6, 6));
    }
}

} // namespace

QImage image(Status status, const QColor &ink, qreal scale) {
    const int pixels = qRound(size * scale);
    QImage picture(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.scale(scale, scale);
    draw(painter, status, ink);
    painter.end();
    // Set only after painting: a painter opened on an image that already has a ratio applies it
    // itself, and the shapes would be scaled twice.
    picture.setDevicePixelRatio(scale);
    return picture;
}

QIcon icon(Status status) {
    // The colour is baked into the pixmaps, so a palette change shows only in an icon made
    // afterwards.
    const QColor ink = QGuiApplication::palette().color(QPalette::WindowText);
    QIcon result;
    for (const qreal scale : {1.0, 2.0, 3.0})
        result.addPixmap(QPixmap::fromImage(image(status, ink, scale)));
    return result;
}

QString description(Status status) {
    switch (status) {
    case Status::waiting:
        return QStringLiteral("Corvane: phone not ready");
    case Status::ready:
        return QStringLiteral("Corvane: phone ready");
    case Status::idle:
        break;
    }
    return QStringLiteral("Corvane: no phone connected");
}

} // namespace corvane::MenuBarIcon
