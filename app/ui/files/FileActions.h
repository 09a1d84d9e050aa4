#pragma once

#include "app/ui/kit/MenuCommand.h"

#include "MTPKit/codec/MTPObject.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QMenu;
class QWidget;

namespace corvane {

// What the file views can ask of the browser they show: each entry ends in an operation of
// the browser model or opens an alert or sheet of the browser view. An entry left empty is
// an operation this build cannot do yet; its menu entries stay disabled.
struct FileActions {
    using Objects = std::vector<mtpkit::MTPObject>;

    std::function<void(const mtpkit::MTPObject &)> open;
    std::function<void(const Objects &)> quickLook;
    std::function<void(const Objects &)> download;
    std::function<void(const Objects &)> downloadTo;
    std::function<void(const mtpkit::MTPObject &)> rename;
    // Asks before anything is deleted; an empty list does nothing.
    std::function<void(const Objects &)> deleteObjects;
    // A folder pair for the object's own folder, or for the shown folder without one.
    std::function<void(const mtpkit::MTPObject *)> syncFolder;
    std::function<void()> newFolder;
    std::function<void()> upload;
    std::function<void()> paste;
    std::function<void()> syncPhotos;
    std::function<void()> backUpApps;
    std::function<void()> restoreApps;
    std::function<void()> refresh;
    // False while subfolder search results are shown: nothing can be added to them.
    bool canAddHere = true;

    // The commands of a view's empty space, for `clipboardFiles` local files on the
    // clipboard.
    MenuCommands folderCommands(int clipboardFiles) const;
    // The folder menu's paste entry, which Ctrl+V runs too; none where nothing can be added.
    std::optional<MenuCommand> pasteCommand(int clipboardFiles) const;
    // The same as a menu, made at each right click.
    std::unique_ptr<QMenu> folderMenu(int clipboardFiles, QWidget *parent = nullptr) const;
};

} // namespace corvane
