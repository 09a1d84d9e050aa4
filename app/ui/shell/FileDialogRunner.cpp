#include "app/ui/shell/FileDialogRunner.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QWindow>

#include <memory>

#include "app/platform/Convert.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/WindowList.h"
#include "app/ui/shell/AppKitNoticePresenter.h"
#include "app/ui/shell/FilesAndFoldersDialog.h"

namespace corvane {

namespace {

// Asks for a new file's name, the required extension added to a name typed without it,
// with the panel's explanation under it all.
void setUpSave(QFileDialog &dialog, const OpenPanel &panel) {
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!panel.requiredExtension.isEmpty()) {
        dialog.setNameFilter(QStringLiteral("*.") + panel.requiredExtension);
        dialog.setDefaultSuffix(panel.requiredExtension);
    }
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (panel.note.isEmpty() || grid == nullptr)
        return;
    // As wide as the note's lines may be, with room around them, and tall enough for all
    // of them: the dialog's layout would not give a wrapping label the height it needs.
    constexpr int noteWidth = 420;
    QLabel *note = PanelText::label(panel.note, PanelText::sized(dialog.font(), 11));
    note->setObjectName(QStringLiteral("panelNote"));
    PanelText::makeSecondary(note);
    note->setFixedWidth(noteWidth);
    note->setMinimumHeight(note->heightForWidth(noteWidth));
    auto *holder = new QWidget(&dialog);
    auto *around = new QVBoxLayout(holder);
    around->setContentsMargins(20, 10, 20, 10);
    around->addWidget(note);
    grid->addWidget(holder, grid->rowCount(), 0, 1, grid->columnCount());
}

} // namespace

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
    if (panel.saves) {
        setUpSave(dialog, panel);
    } else if (panel.canChooseDirectories && !panel.canChooseFiles) {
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
    // After the folder, which would clear it.
    if (panel.saves)
        dialog.selectFile(panel.proposedName);
    Result result;
    if (dialog.exec() != QDialog::Accepted)
        return result;
    result.response = ok;
    for (const QString &file : dialog.selectedFiles())
        result.urls.push_back(Convert::toPath(file));
    return result;
}

} // namespace corvane
