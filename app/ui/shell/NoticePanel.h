#pragma once

#include "app/ui/kit/AnchoredPanel.h"
#include "app/ui/shell/NoticeView.h"

#include <QMetaObject>

#include <functional>
#include <vector>

namespace corvane {

// The window of one notice. Escape answers it without a button. Shown while another
// application is in front, or while another of Corvane's windows than the one it is shown
// over is active (the Settings window, say), it stays above other windows until it could
// no longer be covered: Corvane is active with the panel or the window under it in front.
// Shown while another application is in front, it also asks for the user's attention.
class NoticePanel : public AnchoredPanel {
    Q_OBJECT

public:
    // `onButton` gets a button's index, or -1 for Escape.
    NoticePanel(const NoticeView::Content &content, int width, int maxHeight,
                std::function<void(int)> onButton);
    ~NoticePanel() override;

    // Call once shown: floats the panel while another window may cover it.
    void floatWhileCovered();
    bool isFloating() const;

public slots:
    void reject() override;

protected:
    bool event(QEvent *event) override;

private:
    // Whether a window may stand over the panel: another application's, or another of ours
    // that is active while the panel is not.
    bool mayBeCovered() const;
    void settleWhenInFront();

    std::function<void(int)> onButton;
    QMetaObject::Connection applicationState;
    QMetaObject::Connection focusWindow;
};

} // namespace corvane
