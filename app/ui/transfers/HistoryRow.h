#pragma once

#include <QWidget>

#include "app/transfers/TransferRecord.h"
#include "app/ui/transfers/TransferRowParts.h"

class QMenu;
class QToolButton;

namespace corvane {

// The row of one finished transfer of a phone's history: its direction and outcome, its
// name, its size or failure and when it finished, and a button to show its file while the
// file is still there. Whether it is there is asked when the row is made or shown, never
// while it paints.
class HistoryRow : public QWidget {
    Q_OBJECT

public:
    explicit HistoryRow(TransferRecord record, QWidget *parent = nullptr);

    const TransferRecord &record() const { return record_; }

    void showDetails();
    // "Details…", then while the file is there "Show in Folder" and "Open".
    QMenu *contextMenu(QWidget *parent);

protected:
    void showEvent(QShowEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void lookForFile();

    TransferRecord record_;
    TransferRowParts parts;
    QToolButton *reveal = nullptr;
    bool fileExists = false;
};

} // namespace corvane
