#pragma once

#include <QFileDialog>

#include <optional>

namespace corvane {

// Qt's own file dialog in a form where files and folders alike may be chosen, several at
// once: a chosen folder is taken by the accept button, not entered (a double click still
// enters it), and the button keeps its prompt whatever is chosen. Enter on a folder's name
// or path typed in the name field opens that folder: only the button takes a folder.
class FilesAndFoldersDialog : public QFileDialog {
    Q_OBJECT

public:
    FilesAndFoldersDialog(QWidget *parent, const QString &title, QString prompt);

    void accept() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void keepPrompt();
    // The folder the name field names, if it names one that exists.
    std::optional<QString> typedFolder() const;

    const QString prompt;
};

} // namespace corvane
