#pragma once

#include <QWidget>

namespace corvane {

// Sheets: dialogs modal to one window, shown over it. A sheet may have a sheet of its own.
namespace Sheets {

// The visible window-modal dialog shown over `window`, if any.
QWidget *attached(QWidget *window);
// Follows `window`'s sheets down to the last one, which has none of its own; `window`
// itself when it has none.
QWidget *innermost(QWidget *window);

} // namespace Sheets

} // namespace corvane
