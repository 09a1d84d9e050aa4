#pragma once

#include "app/ui/kit/Tint.h"

#include <QString>

class QGroupBox;
class QLabel;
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
// A busy indicator followed by a caption, for work whose length is not known.
QWidget *busyRow(const QString &caption);

} // namespace ToolSheetParts

} // namespace corvane
