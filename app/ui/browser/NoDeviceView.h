#pragma once

#include "app/ui/browser/EmptyStateView.h"

namespace corvane {

// The detail area of a window without any phone: how to connect one.
class NoDeviceView : public EmptyStateView {
    Q_OBJECT

public:
    explicit NoDeviceView(QWidget *parent = nullptr);

private:
    // One numbered step; the text is ours and may mark words bold.
    static QWidget *step(int number, const QString &text);
};

} // namespace corvane
