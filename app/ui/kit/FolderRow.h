#pragma once

#include <QWidget>

#include <filesystem>
#include <functional>

class QLabel;

namespace corvane {

class ElidedLabel;

// One Mac folder of a feature sheet: its icon, its path (the head left out when it is too
// long) and "Change…", which runs the caller's action. The caller holds the folder and
// passes a new one with setFolder().
class FolderRow : public QWidget {
    Q_OBJECT

public:
    FolderRow(std::filesystem::path folder, std::function<void()> change, QWidget *parent = nullptr);

    void setFolder(std::filesystem::path folder);

protected:
    // The icon tells whether the folder exists; a check on disk can hang on a lost share,
    // so it is made when the row is shown or given a folder, never while painting.
    void showEvent(QShowEvent *event) override;

private:
    void updateIcon();

    std::filesystem::path folder;
    QLabel *icon;
    ElidedLabel *path;
};

} // namespace corvane
