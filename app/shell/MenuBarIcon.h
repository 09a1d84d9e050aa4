#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QString>

namespace corvane {

// The tray picture: a phone and a display joined by a cable, drawn for the phones'
// status. Idle is drawn in the text colour alone; waiting adds an orange dot; ready
// colours the cable from cyan to blue.
namespace MenuBarIcon {

enum class Status { idle, waiting, ready };

inline constexpr int size = 18;

// The picture at `scale` times 18 x 18 pixels, the shapes in `ink`.
QImage image(Status status, const QColor &ink, qreal scale = 1);
// The same for the tray, in the palette's text colour at the usual scales.
QIcon icon(Status status);
// What a screen reader says for the picture.
QString description(Status status);

} // namespace MenuBarIcon

} // namespace corvane
