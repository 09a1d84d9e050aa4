#pragma once

#include "app/ui/kit/AnchoredPanel.h"
#include "app/ui/shell/NoticeView.h"

#include <QMetaObject>

#include <functional>
#include <vector>

namespace corvane {

// The window of one notice. Escape answers it without a button. Shown while another
// application is in front, it stays above other windows and asks for the user's
// attention until Corvane is active or the panel is.
class NoticePanel : public AnchoredPanel {
    Q_OBJECT

public:
    // `onButton` gets a button's index, or -1 for Escape.
    NoticePanel(const NoticeView::Content &content, int width, int maxHeight,
                std::function<void(int)> onButton);
    ~NoticePanel() override;

    // Call once shown: floats the panel while the application is not active.
    void floatWhileInactive();
    bool isFloating() const;

public slots:
    void reject() override;

protected:
    bool event(QEvent *event) override;

private:
    void settleWhenActive();

    std::function<void(int)> onButton;
    QMetaObject::Connection applicationState;
};

} // namespace corvane
