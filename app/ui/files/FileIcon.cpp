/*
 * Draws an object in a box: its cached thumbnail when the browser holds one, otherwise an icon for
 * its type. typeIcon builds an icon at the first need and keeps it in function-local statics; they
 * have no lock and pixmaps belong to the GUI thread, so calls must come from there. Thumbnails
 * take one of three looks, by whether they are document previews and by the width of the box.
 */
#include "app/ui/files/FileIcon.h"

#include "app/browser/BrowserModel.h"
#include "app/browser/UTTypeCache.h"
#include "app/ui/kit/Symbol.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include <string>
#include <unordered_map>

namespace corvane::FileIcon {

namespace {

// The first family that matches wins, so a type that is both composite content and text gets
// doc.richtext. An extension without a known type falls back to doc.
QString symbolFor(const std::string &extension) {
    const std::optional<UTType> type = UTTypeCache::type(extension);
    if (!type)
        return QStringLiteral("doc");
    if (type->conforms(UTType::Family::image))
        return QStringLiteral("photo");
    if (type->conforms(UTType::Family::movie))
        return QStringLiteral("film");
    if (type->conforms(UTType::Family::audio))
        return QStringLiteral("music.note");
    if (type->conforms(UTType::Family::compositeContent) || type->conforms(UTType::Family::epub))
        return QStringLiteral("doc.richtext");
    if (type->conforms(UTType::Family::text))
        return QStringLiteral("doc.text");
    return QStringLiteral("doc");
}

QIcon made(const QString &symbol, Tint tint) {
    // A selected row is drawn in the accent colour, so its icon takes the selection's text
    // colour there; an accent folder would otherwise vanish into the highlight.
    const QColor onSelection = QGuiApplication::palette().color(QPalette::HighlightedText);
    QIcon icon;
    // Each size goes in twice, normal and selected, so QIcon can pick a drawn size near the one
    // asked for.
    for (const int size : {16, 18, 32, 64, 128}) {
        icon.addPixmap(Symbol::pixmap(symbol, size, tint));
        icon.addPixmap(Symbol::pixmap(symbol, size, onSelection), QIcon::Selected);
    }
    return icon;
}

// Centres the picture: 400 by 300 in a 64-pixel box becomes 64 by 48, placed 8 pixels down.
QRectF fitted(const QSizeF &picture, const QRect &box) {
    const QSizeF size = picture.scaled(box.size(), Qt::KeepAspectRatio);
    return {box.left() + (box.width() - size.width()) / 2, box.top() + (box.height() - size.height()) / 2,
            size.width(), size.height()};
}

void paintThumbnail(QPainter &painter, const QRect &box, const QImage &image, bool isDocument) {
    // The clip and render hints set below must not reach the caller's next drawing, so each return
    // needs a restore before it.
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setRenderHint(QPainter::Antialiasing);
    if (isDocument) {
        painter.drawImage(fitted(image.size(), box), image);
        painter.restore();
        return;
    }
    const bool large = box.width() > thumbnailAskedAbove;
    if (!large) {
        // A small square is filled, the picture's middle kept.
        const QSizeF covering = QSizeF(image.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
        // Turns box pixels into image pixels. For 400 by 300 in a 32-pixel box, covering is 42.7
        // by 32 and the scale 9.375, so the source is a 300-pixel square starting at x = 50.
        const QSizeF scale(image.width() / covering.width(), image.height() / covering.height());
        const QRectF source((covering.width() - box.width()) / 2 * scale.width(),
                            (covering.height() - box.height()) / 2 * scale.height(),
                            box.width() * scale.width(), box.height() * scale.height());
        QPainterPath corners;
        corners.addRoundedRect(box, 2, 2);
        painter.setClipPath(corners);
        painter.drawImage(QRectF(box), image, source);
        painter.restore();
        return;
    }
    const QRectF shown = fitted(image.size(), box);
    QPainterPath corners;
    corners.addRoundedRect(shown, 4, 4);
    // A faint shadow one pixel around the picture.
    QPainterPath shadow;
    shadow.addRoundedRect(shown.adjusted(-1, -1, 1, 1), 5, 5);
    painter.fillPath(shadow, QColor(0, 0, 0, 84));
    // Set after the shadow is filled, since the clip would cut off the pixel that shows around the
    // picture.
    painter.setClipPath(corners);
    painter.drawImage(shown, image);
    painter.restore();
}

} // namespace

QIcon typeIcon(const mtpkit::MTPObject &object) {
    if (object.isFolder()) {
        static const QIcon folder = made(QStringLiteral("folder"), Tint::accent);
        return folder;
    }
    static std::unordered_map<std::string, QIcon> byExtension;
    const std::string extension = object.fileExtension();
    auto found = byExtension.find(extension);
    // Looked up first because made draws ten pixmaps, two for each of five sizes.
    if (found == byExtension.end())
        found = byExtension.emplace(extension, made(symbolFor(extension), Tint::secondary)).first;
    return found->second;
}

void paint(QPainter &painter, const QRect &box, const mtpkit::MTPObject &object,
           const BrowserModel &browser) {
    // A null image counts as none, which also keeps paintThumbnail from dividing by an empty size.
    const auto thumbnail = browser.thumbnails().find(object.handle);
    if (thumbnail == browser.thumbnails().end() || thumbnail->second.isNull()) {
        typeIcon(object).paint(&painter, box);
        return;
    }
    paintThumbnail(painter, box, thumbnail->second, browser.documentPreviews().contains(object.handle));
}

} // namespace corvane::FileIcon
