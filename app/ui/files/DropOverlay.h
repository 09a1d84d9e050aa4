#pragma once

#include <QWidget>

#include <filesystem>
#include <vector>

class QLabel;
class QMimeData;

namespace corvane {

// Drawn over the browser's content while files are dragged over it: a rounded accent
// border, a faint accent fill and "Copy to “folder”" in a capsule. It takes no clicks, so
// the drop reaches the browser beneath it.
class DropOverlay : public QWidget {
    Q_OBJECT

public:
    explicit DropOverlay(QWidget *parent = nullptr);

    void setFolderTitle(const QString &title);
    QString text() const;

    // The files of this computer a drag carries, in its order; anything else (web
    // addresses, another program's links) is left out. A drag that started in this
    // application, or that carries our drag-out's marker, carries the phone's own files,
    // which must never be copied back onto it: nothing, and nothing is fetched for it.
    static std::vector<std::filesystem::path> localFiles(const QMimeData &data, bool fromThisApplication);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *label;
};

} // namespace corvane
