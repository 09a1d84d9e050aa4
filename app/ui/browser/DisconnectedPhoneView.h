#pragma once

#include "app/ui/browser/EmptyStateView.h"

#include <functional>

namespace corvane {

// The detail area of a phone's own window while its phone is unplugged.
class DisconnectedPhoneView : public EmptyStateView {
    Q_OBJECT

public:
    // What "Move to Main Window" does with the phone window's history key (the app
    // model's move to the main window).
    using MoveToMainWindow = std::function<void(const QString &key)>;

    // `name` is the window's phone name, `key` the phone's history key.
    DisconnectedPhoneView(const QString &name, const QString &key, MoveToMainWindow moveToMainWindow,
                          QWidget *parent = nullptr);
};

} // namespace corvane
