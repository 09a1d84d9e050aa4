#pragma once

#include <QObject>

#include "app/appmodel/StorageRef.h"

#include <functional>
#include <optional>

namespace corvane {

// What one window shows: the selected phone storage and whether its transfers panel is
// open. Main thread only.
class WindowState : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<corvane::StorageRef> selection READ selection WRITE setSelection NOTIFY
                   selectionChanged)
    Q_PROPERTY(bool showTransfers READ showTransfers WRITE setShowTransfers NOTIFY showTransfersChanged)

public:
    using QObject::QObject;

    // Called after the selection changed to another storage.
    std::function<void(const StorageRef &)> onSelect;

    const std::optional<StorageRef> &selection() const { return selection_; }
    bool showTransfers() const { return showTransfers_; }

    void setSelection(std::optional<StorageRef> selection);
    void setShowTransfers(bool show);

signals:
    void selectionChanged();
    void showTransfersChanged();

private:
    std::optional<StorageRef> selection_;
    bool showTransfers_ = false;
};

} // namespace corvane
