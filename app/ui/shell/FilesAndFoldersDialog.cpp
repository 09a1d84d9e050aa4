#include "app/ui/shell/FilesAndFoldersDialog.h"

#include <QAbstractItemView>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QLineEdit>

#include <algorithm>

namespace corvane {

FilesAndFoldersDialog::FilesAndFoldersDialog(QWidget *parent, const QString &title, QString prompt)
    : QFileDialog(parent, title), prompt(std::move(prompt)) {
    setOption(QFileDialog::DontUseNativeDialog);
    setFileMode(QFileDialog::ExistingFiles);
    keepPrompt();
    // The dialog names its button "Open" while a folder is chosen, meaning "enter it";
    // set back once it has, since here the button takes the folder.
    for (auto *view : findChildren<QAbstractItemView *>())
        if (view->selectionModel() != nullptr)
            connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                    &FilesAndFoldersDialog::keepPrompt, Qt::QueuedConnection);
    for (auto *field : findChildren<QLineEdit *>())
        connect(field, &QLineEdit::textChanged, this, &FilesAndFoldersDialog::keepPrompt,
                Qt::QueuedConnection);
}

void FilesAndFoldersDialog::accept() {
    const QStringList chosen = selectedFiles();
    if (!chosen.isEmpty() &&
        std::ranges::all_of(chosen, [](const QString &path) { return QFileInfo::exists(path); })) {
        QDialog::accept();
        return;
    }
    // Names typed that do not exist: the dialog says so itself.
    QFileDialog::accept();
}

void FilesAndFoldersDialog::keepPrompt() {
    if (!prompt.isEmpty())
        setLabelText(QFileDialog::Accept, prompt);
}

} // namespace corvane
