#include "app/ui/kit/ToolSheet.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

#include "app/autocopy/AppModelLink.h"
#include "app/phones/ConnectedDevice.h"
#include "app/phones/ShownName.h"
#include "app/platform/Clock.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/MainActor.h"
#include "app/platform/Notice.h"
#include "app/platform/NoticePresenter.h"
#include "app/ui/kit/SheetScrollArea.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr int margin = 20;
constexpr int spacing = 14;

// How often a notice about a phone that left looks whether it is back.
constexpr mtpkit::Seconds returnCheck{1.0};

// The notice that a phone's sheet closed with it says what no longer holds once the phone
// is back: it goes then, unless the person closed it first.
QCoro::Task<> closeWhenBack(QString title, QString key, std::shared_ptr<bool> open) {
    try {
        while (*open) {
            co_await Clock::shared().sleep(returnCheck);
            const AppModelLink *app = AppModelLink::model();
            if (!*open || app == nullptr)
                co_return;
            if (app->readyDevice(key) != nullptr) {
                Notice::presenter().close(title);
                co_return;
            }
        }
    } catch (...) {
        qCWarning(logWindows).noquote()
            << "Following a phone's return ended:" << describe(std::current_exception());
    }
}

} // namespace

ToolSheet::ToolSheet(int width, QWidget *header, QWidget *parent)
    : QDialog(parent), column(new QVBoxLayout), pinned(new QVBoxLayout), footer(new QHBoxLayout) {
    setWindowModality(Qt::WindowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(width);
    auto *content = new QWidget;
    content->setLayout(column);
    column->setContentsMargins(margin, margin, margin, 0);
    column->setSpacing(spacing);
    column->addWidget(header);
    column->addStretch(1);
    scroller = new SheetScrollArea(content, [this] { return scrollRoom(); });
    auto *whole = new QVBoxLayout(this);
    whole->setContentsMargins(0, 0, 0, margin);
    whole->setSpacing(spacing);
    whole->addWidget(scroller, 1);
    pinned->setContentsMargins(margin, 0, margin, 0);
    pinned->setSpacing(spacing);
    whole->addLayout(pinned);
    footer->setContentsMargins(margin, 0, margin, 0);
    footer->addStretch(1);
    whole->addLayout(footer);
}

ToolSheet::~ToolSheet() {
    // Still open as it goes: its window took it away with the phone's view, not the person.
    if (!phoneID || !isVisible() || QCoreApplication::closingDown())
        return;
    // The same phone may be back under another registry ID, its sheet's model with it.
    const AppModelLink *app = AppModelLink::model();
    if (app == nullptr || app->device(*phoneID) != nullptr || app->readyDevice(phoneKey) != nullptr)
        return;
    // On the next turn: the notice must not find this sheet, still shown as it goes, to
    // stand over.
    MainActor::post([title = phoneName + QStringLiteral(" is disconnected"),
                     message = tool + QStringLiteral(" closed. Plug the phone in, then open ") + tool +
                               QStringLiteral(" again."),
                     key = phoneKey] {
        const Notice::AboutPhone about(key);
        auto open = std::make_shared<bool>(true);
        Notice::presenter().post(title, message, {}, {QStringLiteral("OK")}, Notice::Style::info,
                                 [open](int) { *open = false; });
        closeWhenBack(title, key, open);
    });
}

void ToolSheet::closesWithPhone(const ConnectedDevice &phone, const QString &toolName) {
    phoneID = phone.id();
    phoneKey = phone.historyKey();
    phoneName = shownName(phone);
    tool = toolName;
}

bool ToolSheet::event(QEvent *event) {
    const bool handled = QDialog::event(event);
    // The layout has just raised the sheet to its minimum height, which counts each
    // wrapping text at a guessed width, not at the one it has here: a note that came in
    // after the sheet was shown would be squeezed into fewer lines than it needs.
    if (event->type() == QEvent::LayoutRequest && layout()->hasHeightForWidth()) {
        const int needed = heightForWidth(width());
        if (needed > height())
            resize(width(), needed);
    }
    if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Show)
        keepOnScreen();
    return handled;
}

void ToolSheet::addContent(QWidget *widget) { column->insertWidget(column->count() - 1, widget); }

void ToolSheet::addPinned(QWidget *widget) { pinned->addWidget(widget); }

void ToolSheet::setContentSpacing(int spacing) { column->setSpacing(spacing); }

QPushButton *ToolSheet::addButton(const QString &title, bool isDefault) {
    auto *button = new QPushButton(title);
    button->setAutoDefault(false);
    button->setDefault(isDefault);
    footer->addWidget(button);
    return button;
}

int ToolSheet::scrollRoom() const {
    const QWidget *over = parentWidget() != nullptr ? parentWidget() : this;
    const QScreen *shownOn = over->screen();
    if (shownOn == nullptr)
        return QWIDGETSIZE_MAX;
    const int titleBar = frameGeometry().height() - height();
    const int buttons = footer->sizeHint().height() + spacing + margin;
    const int pinnedHeight =
        pinned->isEmpty() ? 0
                          : spacing + (pinned->hasHeightForWidth() ? pinned->totalHeightForWidth(width())
                                                                   : pinned->sizeHint().height());
    return std::max(0, shownOn->availableGeometry().height() - titleBar - buttons - pinnedHeight);
}

void ToolSheet::keepOnScreen() {
    const QScreen *shownOn = screen();
    if (!isVisible() || shownOn == nullptr)
        return;
    const QRect available = shownOn->availableGeometry();
    if (const int over = frameGeometry().height() - available.height(); over > 0)
        resize(width(), height() - over);
    const QRect frame = frameGeometry();
    if (frame.bottom() > available.bottom())
        move(x(), std::max(available.top(), y() - (frame.bottom() - available.bottom())));
}

} // namespace corvane
