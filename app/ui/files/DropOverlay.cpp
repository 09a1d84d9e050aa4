/*
 * Paints a tinted frame and lays a centred capsule with an icon and a label over it. The label
 * stays empty until setFolderTitle gives it a folder, and text() reads it back. The static
 * localFiles is independent of any overlay and picks the files that a drag brings from this
 * computer.
 */
#include "app/ui/files/DropOverlay.h"

#include "app/platform/LocalFiles.h"
#include "app/ui/files/DragOutController.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/kit/Tint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>

namespace corvane {

DropOverlay::DropOverlay(QWidget *parent) : QWidget(parent), label(PlainText::label({})) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    auto *outer = new QHBoxLayout(this);
    outer->setContentsMargins(6, 6, 6, 6);
    auto *capsule = new QWidget;
    capsule->setObjectName(QStringLiteral("capsule"));
    // The rule is bound to the object name set above, so the icon and label inside do not take on
    // the background and rounding.
    capsule->setStyleSheet(QStringLiteral("#capsule { background: palette(window); border-radius: 18px; }"));
    auto *row = new QHBoxLayout(capsule);
    row->setContentsMargins(12, 12, 12, 12);
    auto *icon = new QLabel;
    icon->setPixmap(Symbol::pixmap(QStringLiteral("arrow.down.doc"), 20, Tint::primary));
    row->addWidget(icon);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * 1.25);
    font.setWeight(QFont::Medium);
    label->setFont(font);
    row->addWidget(label);
    outer->addWidget(capsule, 0, Qt::AlignCenter);
}

void DropOverlay::setFolderTitle(const QString &title) {
    label->setText(QStringLiteral("Copy to “%1”").arg(title));
}

QString DropOverlay::text() const { return label->text(); }

std::vector<std::filesystem::path> DropOverlay::localFiles(const QMimeData &data, bool fromThisApplication) {
    // Asking our own drag for its files would download them.
    if (fromThisApplication || DragOutController::isOurs(&data))
        return {};
    return LocalFiles::of(data);
}

void DropOverlay::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // The pen is 3 wide and centred on the path, so an inset of 7.5 puts the border between 6 and
    // 9 pixels from the edge, where the layout's margin of 6 ends.
    shape.addRoundedRect(QRectF(rect()).adjusted(7.5, 7.5, -7.5, -7.5), 10, 10);
    QColor fill = colorOf(Tint::accent);
    fill.setAlphaF(0.08);
    painter.fillPath(shape, fill);
    painter.setPen(QPen(colorOf(Tint::accent), 3));
    painter.drawPath(shape);
}

} // namespace corvane
