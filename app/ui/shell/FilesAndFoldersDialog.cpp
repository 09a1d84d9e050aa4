#include "app/ui/shell/FilesAndFoldersDialog.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QItemSelectionModel>
#include <QKeyEvent>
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
    if (auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))) {
        name->installEventFilter(this);
        // While the completer's list is open, Enter goes to the list, which hands it to the
        // field past its filters, and the field then accepts the dialog: the list is
        // watched too, ahead of the completer (the last filter installed runs first).
        if (QCompleter *completer = name->completer())
            completer->popup()->installEventFilter(this);
    }
}

bool FilesAndFoldersDialog::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            if (const std::optional<QString> folder = typedFolder()) {
                // Enter means "go there" here, as it does in a file manager's location field.
                if (auto *list = qobject_cast<QAbstractItemView *>(watched))
                    list->hide();
                setDirectory(*folder);
                if (auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                    name->clear();
                return true;
            }
    }
    return QFileDialog::eventFilter(watched, event);
}

std::optional<QString> FilesAndFoldersDialog::typedFolder() const {
    const auto *name = findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    QString typed = name != nullptr ? name->text().trimmed() : QString();
    if (typed.isEmpty())
        return std::nullopt;
    if (typed == QLatin1String("~") || typed.startsWith(QLatin1String("~/")))
        typed.replace(0, 1, QDir::homePath());
    const QFileInfo folder(directory(), typed);
    if (!folder.isDir())
        return std::nullopt;
    return folder.absoluteFilePath();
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
