#pragma once

#include <QPointer>
#include <QWidget>

#include "app/transfers/TransferManager.h"
#include "app/ui/transfers/TransferRowParts.h"
#include "app/ui/transfers/TransferRowValues.h"

class QMenu;
class QProgressBar;
class QToolButton;

namespace corvane {

class TransfersPanelModel;

// The row of one transfer the queue holds: its direction and state, its name, a progress
// bar while it runs, its detail and the one button that fits its state (Cancel, Show in
// Finder or Retry). It draws only the values the panel copied at its last refresh, and
// touches the item only for its actions and its details.
class TransferRow : public QWidget {
    Q_OBJECT

public:
    using Values = TransferRowValues;

    TransferRow(TransferManager::Item item, Values values, TransfersPanelModel &panel,
                QWidget *parent = nullptr);

    const TransferManager::Item &item() const { return item_; }
    const Values &values() const { return values_; }
    // Redraws the row when the values differ from those it shows.
    void setValues(Values values);

    // Shows the details beside the row.
    void showDetails();
    // "Details…", then for a file on this computer "Show in Folder" and "Open".
    QMenu *contextMenu(QWidget *parent);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void display(const Values &values);
    QToolButton *trailingButton();

    TransferManager::Item item_;
    Values values_;
    TransfersPanelModel &panel;
    TransferRowParts parts;
    QProgressBar *progress = nullptr;
    QToolButton *trailing = nullptr;
    // What the trailing button was made for.
    std::optional<TransferItem::State::Kind> trailingFor;
    bool trailingHadFile = false;
};

} // namespace corvane
