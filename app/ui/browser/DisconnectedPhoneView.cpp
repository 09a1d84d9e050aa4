/*
 * Fills the empty-state view with the phone's name and one button, which passes the window's key
 * to the caller's callback.
 */
#include "app/ui/browser/DisconnectedPhoneView.h"

#include <QPushButton>

namespace corvane {

DisconnectedPhoneView::DisconnectedPhoneView(const QString &name, const QString &key,
                                             MoveToMainWindow moveToMainWindow, QWidget *parent)
    : EmptyStateView(QStringLiteral("cable.connector.slash"), name + QStringLiteral(" is disconnected"),
                     parent) {
    setDescription(QStringLiteral("Plug it in to continue. It opens here again, in the folder you were in."));
    auto *move = new QPushButton(QStringLiteral("Move to Main Window"));
    // Both are captured by value, because the constructor's arguments are gone by the time of a
    // click.
    connect(move, &QPushButton::clicked, this, [key, moveToMainWindow] { moveToMainWindow(key); });
    addActions(move);
}

} // namespace corvane
