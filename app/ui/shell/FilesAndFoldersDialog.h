#pragma once

#include <QFileDialog>

namespace corvane {

// Qt's own file dialog in a form where files and folders alike may be chosen, several at
// once: a chosen folder is taken by the accept button, not entered (a double click still
// enters it), and the button keeps its prompt whatever is chosen.
class FilesAndFoldersDialog : public QFileDialog {
    Q_OBJECT

public:
    FilesAndFoldersDialog(QWidget *parent, const QString &title, QString prompt);

    void accept() override;

private:
    void keepPrompt();

    const QString prompt;
};

} // namespace corvane
