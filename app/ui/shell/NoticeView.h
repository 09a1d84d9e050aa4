#pragma once

#include <QStringList>
#include <QWidget>

#include "app/platform/Notice.h"

#include <functional>
#include <vector>

namespace corvane {

// The inside of a notice: the application icon (with a warning badge for the warning
// style), the title, the message and rows in a scroll area that grows up to a height
// limit, an optional tick box and the buttons, button 0 the default. Every text is shown
// as plain text.
class NoticeView : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString title;
        QString message;
        std::vector<Notice::Row> rows;
        QStringList buttons;
        Notice::Style style = Notice::Style::info;
        Notice::Checkbox *checkbox = nullptr; // may be null
    };

    // `onButton` gets the pressed button's index.
    NoticeView(const Content &content, int width, int maxHeight, std::function<void(int)> onButton);

private:
    QWidget *rowList(const std::vector<Notice::Row> &rows);
    QWidget *buttonRow(const QStringList &buttons, int availableWidth);
    QWidget *button(int index, const QString &title);

    std::function<void(int)> onButton;
};

} // namespace corvane
