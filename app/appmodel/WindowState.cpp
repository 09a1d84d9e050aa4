/*
 * Stores a window's changes only when the value differs, emitting the signal first and then
 * calling onSelect, which a cleared selection skips.
 */
#include "app/appmodel/WindowState.h"

namespace corvane {

void WindowState::setSelection(std::optional<StorageRef> selection) {
    if (selection == selection_)
        return;
    selection_ = selection;
    emit selectionChanged();
    if (selection && onSelect)
        onSelect(*selection);
}

void WindowState::setShowTransfers(bool show) {
    if (show == showTransfers_)
        return;
    showTransfers_ = show;
    emit showTransfersChanged();
}

} // namespace corvane
