#pragma once

#include "app/ui/kit/Tint.h"

#include <QSize>
#include <QString>

class QGroupBox;
class QLabel;
class QProgressBar;
class QWidget;

namespace corvane {

// The small pieces the app tools' sheets are made of.
namespace ToolSheetParts {

// A wrapping text in the secondary style; `small` for captions under a title.
QLabel *secondary(const QString &text, bool small);
// A titled box around `content`, padded by 6 pixels.
QGroupBox *box(const QString &title, QWidget *content);
// `text` after a 14-point symbol in `color`, the symbol at the text's first line,
// `spacing` pixels apart.
QWidget *iconRow(const QString &symbol, Tint color, QLabel *text, int spacing);
// The sizes of the busy indicator: a bar beside a status line's text, and a square before a
// line of progress text.
inline constexpr QSize busyBar{60, 10};
inline constexpr QSize busySquare{16, 16};
// A small indeterminate progress indicator of `size`.
QProgressBar *busyIndicator(QSize size);
// A busy bar followed by a caption, for work whose length is not known.
QWidget *busyRow(const QString &caption);

} // namespace ToolSheetParts

} // namespace corvane
