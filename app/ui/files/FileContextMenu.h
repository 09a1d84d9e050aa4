#pragma once

#include "app/ui/files/FileActions.h"

#include <memory>

class QMenu;
class QWidget;

namespace corvane {

// The right-click menu of every file view: the item menu for one or more objects, the
// folder menu of the view's empty space for none.
namespace FileContextMenu {

MenuCommands itemCommands(const FileActions::Objects &objects, const FileActions &actions);
// The menu for `objects` (in listing order), made at each right click.
std::unique_ptr<QMenu> make(const FileActions::Objects &objects, const FileActions &actions,
                            QWidget *parent = nullptr);

} // namespace FileContextMenu

} // namespace corvane
