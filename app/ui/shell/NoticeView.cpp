/*
 * Lays out a notice from top to bottom in the constructor and reports button presses through a
 * callback. The width is fixed: the inner width derived from it sets the height of the scrolled
 * message and rows, and decides whether the buttons fit side by side. Icons are painted into
 * pixmaps at the widget's pixel ratio while the view is built. The content is read only during
 * construction, but the tick box goes on writing its state through the pointer it was given.
 */
#include "app/ui/shell/NoticeView.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QVBoxLayout>

#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/shell/AppIcon.h"

namespace corvane {

namespace {

constexpr int iconSize = 64;
constexpr int badgeSize = 22;
constexpr int badgeOffset = 4;
constexpr int rowIconSize = 24;
constexpr int rowSymbolSize = 14;
// Equals a row's left margin, icon and spacing, 10 + 24 + 10 = 44, so that dividers start where
// the row texts do; change it together with those values in rowList().
constexpr int dividerIndent = 44;
constexpr int buttonSpacing = 8;
constexpr int horizontalPadding = 16;
constexpr int scrollHeightReserve = 230;
constexpr int lowestScrollHeight = 60;

const QColor orange(255, 149, 0);
const QColor green(52, 199, 89);

// Makes a transparent pixmap that is painted in widget units: 24 by 24 at a ratio of 2 holds 48 by
// 48 pixels. The fill is needed because a new QPixmap starts with undefined contents.
QPixmap canvas(int width, int height, const QWidget *widget) {
    const qreal ratio = widget->devicePixelRatioF();
    QPixmap result(QSize(width, height) * ratio);
    result.setDevicePixelRatio(ratio);
    result.fill(Qt::transparent);
    return result;
}

// The application icon, for the warning style with a warning badge over its bottom
// trailing corner.
QPixmap noticeIcon(Notice::Style style, const QWidget *widget) {
    if (style == Notice::Style::info)
        return AppIcon::pixmap(iconSize, widget);
    QPixmap result = canvas(iconSize + badgeOffset, iconSize + badgeOffset, widget);
    QPainter painter(&result);
    painter.drawPixmap(0, 0, AppIcon::pixmap(iconSize, widget));
    const QIcon badge = widget->style()->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, widget);
    // The badge starts at 64 + 4 - 22 = 46 and ends at 68, the canvas edge, so it covers 18 units
    // of the icon's corner and sticks out by 4.
    const int at = iconSize + badgeOffset - badgeSize;
    painter.drawPixmap(at, at, badge.pixmap(QSize(badgeSize, badgeSize), widget->devicePixelRatioF()));
    return result;
}

// A warning row shows a white warning sign on orange, a done row a white tick on green,
// any other row its own symbol in the accent colour on a pale square of it.
QPixmap rowIcon(const Notice::Row &row, const QWidget *widget) {
    QPixmap result = canvas(rowIconSize, rowIconSize, widget);
    QPainter painter(&result);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool solid = row.warning || row.done;
    // The warning flag is tested before done, here and for the symbol below, so a row with both
    // set is a warning in colour and sign alike.
    QColor tint = row.warning ? orange : row.done ? green : widget->palette().color(QPalette::Highlight);
    QColor fill = tint;
    if (!solid)
        fill.setAlphaF(0.15);
    QPainterPath square;
    square.addRoundedRect(QRectF(0, 0, rowIconSize, rowIconSize), 6, 6);
    painter.fillPath(square, fill);
    const QString name = row.warning ? QStringLiteral("exclamationmark.triangle.fill")
                         : row.done  ? QStringLiteral("checkmark")
                                     : row.symbol;
    const QPixmap symbol = Symbol::pixmap(name, rowSymbolSize, solid ? QColor(Qt::white) : tint);
    const int at = (rowIconSize - rowSymbolSize) / 2;
    painter.drawPixmap(at, at, symbol);
    return result;
}

// The rows on a pale rounded background.
class RowBlock : public QWidget {
protected:
    void paintEvent(QPaintEvent *) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = palette().color(QPalette::WindowText);
        fill.setAlphaF(0.07);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, fill);
    }
};

QWidget *divider() {
    auto *holder = new QWidget;
    auto *layout = new QHBoxLayout(holder);
    layout->setContentsMargins(dividerIndent, 0, 0, 0);
    auto *line = new QFrame;
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    QColor colour = palette.color(QPalette::WindowText);
    colour.setAlphaF(0.15);
    // A plain QFrame line is drawn in the WindowText colour, so fading that role fades the line.
    palette.setColor(QPalette::WindowText, colour);
    line->setPalette(palette);
    layout->addWidget(line);
    return holder;
}

} // namespace

NoticeView::NoticeView(const Content &content, int width, int maxHeight, std::function<void(int)> onButton)
    : onButton(std::move(onButton)) {
    auto *stack = new QVBoxLayout(this);
    stack->setSpacing(12);
    stack->setContentsMargins(horizontalPadding, 20, horizontalPadding, 16);

    auto *icon = new QLabel;
    icon->setPixmap(noticeIcon(content.style, this));
    stack->addWidget(icon, 0, Qt::AlignHCenter);

    QLabel *title =
        PanelText::label(content.title, PanelText::sized(font(), 13, QFont::Bold), Qt::AlignHCenter);
    title->setObjectName(QStringLiteral("title"));
    stack->addWidget(title);

    // Uses the same padding as the stack's side margins, so a width of 300 gives 268; with a
    // mismatch the wrapped text would be measured at a width it does not get.
    const int innerWidth = width - 2 * horizontalPadding;
    auto *scrolled = new QWidget;
    auto *scrolledStack = new QVBoxLayout(scrolled);
    scrolledStack->setContentsMargins(0, 0, 0, 0);
    scrolledStack->setSpacing(10);
    QLabel *message = PanelText::label(content.message, PanelText::sized(font(), 11), Qt::AlignHCenter);
    message->setObjectName(QStringLiteral("message"));
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    scrolledStack->addWidget(message);
    if (!content.rows.empty())
        scrolledStack->addWidget(rowList(content.rows));
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(scrolled);
    scroll->viewport()->setAutoFillBackground(false);
    // setWidget() turns background filling on for its widget, so it has to be turned off after
    // that call.
    scrolled->setAutoFillBackground(false);
    // Wrapped labels have no single height, so the layout is asked for its height at the inner
    // width; the size hint serves when nothing in it depends on the width.
    const int contentHeight = scrolledStack->hasHeightForWidth()
                                  ? scrolledStack->totalHeightForWidth(innerWidth)
                                  : scrolled->sizeHint().height();
    // As tall as the content, up to a limit that leaves room for the rest of the notice. With
    // maxHeight 600 the limit is 370: content of 120 gets 120, and content of 500 scrolls within
    // 370. With maxHeight 250 the difference is only 20, so the limit becomes 60.
    scroll->setFixedHeight(
        std::min(contentHeight, std::max(maxHeight - scrollHeightReserve, lowestScrollHeight)));
    stack->addWidget(scroll);

    if (content.checkbox != nullptr) {
        auto *tick = new QCheckBox(PanelText::literally(content.checkbox->title));
        tick->setFont(PanelText::sized(font(), 11));
        // The pointer is copied so that the lambda does not refer to content, which need not
        // outlive the constructor; the Checkbox itself must live as long as the box can be
        // toggled.
        Notice::Checkbox *checkbox = content.checkbox;
        connect(tick, &QCheckBox::toggled, this, [checkbox](bool checked) { checkbox->isOn = checked; });
        stack->addWidget(tick, 0, Qt::AlignHCenter);
    }

    stack->addSpacing(6);
    stack->addWidget(buttonRow(content.buttons, innerWidth));
    setFixedWidth(width);
}

QWidget *NoticeView::rowList(const std::vector<Notice::Row> &rows) {
    auto *block = new RowBlock;
    block->setObjectName(QStringLiteral("rows"));
    auto *stack = new QVBoxLayout(block);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const Notice::Row &row = rows[index];
        // Dividers go between rows, so three rows get two.
        if (index > 0)
            stack->addWidget(divider());
        auto *line = new QHBoxLayout;
        line->setSpacing(10);
        line->setContentsMargins(10, 8, 10, 8);
        auto *icon = new QLabel;
        icon->setObjectName(QStringLiteral("rowIcon"));
        icon->setPixmap(rowIcon(row, this));
        line->addWidget(icon, 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(1);
        QLabel *title =
            PanelText::label(row.title, PanelText::sized(font(), 12, QFont::DemiBold), Qt::AlignLeft);
        title->setTextInteractionFlags(Qt::TextSelectableByMouse);
        texts->addWidget(title);
        QLabel *detail = PanelText::label(row.detail, PanelText::sized(font(), 11), Qt::AlignLeft);
        detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
        PanelText::makeSecondary(detail);
        texts->addWidget(detail);
        // The stretch gives the texts the spare width, which keeps the icon at one edge and the
        // trailing text at the other.
        line->addLayout(texts, 1);
        line->addSpacing(8);
        if (row.trailing) {
            QLabel *trailing = PanelText::label(*row.trailing, PanelText::sized(font(), 11),
                                                Qt::AlignRight | Qt::AlignVCenter);
            trailing->setWordWrap(false);
            PanelText::makeSecondary(trailing);
            trailing->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->addWidget(trailing, 0, Qt::AlignVCenter);
        }
        stack->addLayout(line);
    }
    return block;
}

QWidget *NoticeView::buttonRow(const QStringList &buttons, int availableWidth) {
    std::vector<QWidget *> made;
    // Counts the gaps between buttons: widths of 80, 100 and 120 need 300 + 2 * 8 = 316. The max()
    // keeps an empty list at 0 instead of -8.
    int rowWidth = buttonSpacing * std::max<int>(0, static_cast<int>(buttons.size()) - 1);
    for (int index = 0; index < buttons.size(); ++index) {
        made.push_back(button(index, buttons[index]));
        rowWidth += made.back()->sizeHint().width();
    }
    auto *holder = new QWidget;
    holder->setObjectName(QStringLiteral("buttons"));
    if (rowWidth <= availableWidth) {
        auto *row = new QHBoxLayout(holder);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(buttonSpacing);
        // Added in reverse, so button 0 ends the row, on the right in a left-to-right layout; in a
        // column it comes first, at the top.
        for (auto button = made.rbegin(); button != made.rend(); ++button)
            row->addWidget(*button, 1);
    } else {
        auto *column = new QVBoxLayout(holder);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(buttonSpacing);
        for (QWidget *button : made)
            column->addWidget(button);
    }
    return holder;
}

QWidget *NoticeView::button(int index, const QString &title) {
    auto *result = new QPushButton(PanelText::literally(title));
    // Push buttons in a dialog are auto-default and would take over the default role when focused;
    // with that off, button 0 keeps it.
    result->setAutoDefault(false);
    result->setDefault(index == 0);
    result->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    result->setMinimumHeight(28);
    // Reports the index in the caller's list, whatever place buttonRow() gives the button.
    connect(result, &QPushButton::clicked, this, [this, index] { onButton(index); });
    return result;
}

} // namespace corvane
