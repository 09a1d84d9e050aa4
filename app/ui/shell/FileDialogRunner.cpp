#include "app/ui/shell/FileDialogRunner.h"

#include <QFileDialog>
#include <QWindow>

#include <memory>

#include "app/platform/Convert.h"
#include "app/ui/kit/WindowList.h"
#include "app/ui/shell/AppKitNoticePresenter.h"
#include "app/ui/shell/FilesAndFoldersDialog.h"

namespace corvane {

QWindow *FileDialogRunner::mainWindow() const {
    QWidget *window = AppKitNoticePresenter::mainWindow();
    return window != nullptr ? window->windowHandle() : nullptr;
}

PanelRunner::Result FileDialogRunner::run(const OpenPanel &panel, QWindow *sheetParent) {
    QWidget *parent = WindowList::widget(sheetParent);
    const bool filesAndFolders = panel.canChooseFiles && panel.canChooseDirectories;
    const std::unique_ptr<QFileDialog> made =
        filesAndFolders ? std::make_unique<FilesAndFoldersDialog>(parent, panel.title, panel.prompt)
                        : std::make_unique<QFileDialog>(parent, panel.title);
    QFileDialog &dialog = *made;
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setWindowModality(parent != nullptr ? Qt::WindowModal : Qt::ApplicationModal);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (panel.canChooseDirectories && !panel.canChooseFiles) {
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog.setFileMode(panel.allowsMultipleSelection ? QFileDialog::ExistingFiles
                                                         : QFileDialog::ExistingFile);
    }
    dialog.setOption(QFileDialog::ReadOnly, !panel.canCreateDirectories);
    if (!panel.prompt.isEmpty())
        dialog.setLabelText(QFileDialog::Accept, panel.prompt);
    if (panel.directory)
        dialog.setDirectory(Convert::fromPath(*panel.directory));
    Result result;
    if (dialog.exec() != QDialog::Accepted)
        return result;
    result.response = ok;
    for (const QString &file : dialog.selectedFiles())
        result.urls.push_back(Convert::toPath(file));
    return result;
}

} // namespace corvane
