#pragma once

#include <QPoint>

class QWidget;

namespace corvane {

// Lets the user move a window by empty space in its toolbar band, as a title bar: a press
// there starts a system move, a double click toggles maximised, a triple click is swallowed.
// Presses on controls and on toolbar items go on to them.
namespace TitlebarDrag {

// Installs the application-wide filter; any number of calls install one.
void install();
// Whether a press at `windowPos` (in the coordinates of `hit`'s window) that reached `hit`
// lies on empty space of the toolbar band.
bool isOnEmptyToolbar(QWidget *hit, QPoint windowPos);

} // namespace TitlebarDrag

} // namespace corvane
