/*
 * Shows why a phone isn't ready and offers the ways forward. Changes of state or name run
 * rebuild(), which asks DeviceStatusContent::of what to show and replaces the single content
 * widget. The buttons don't redraw the view themselves: one asks the owner to quit, the other
 * starts a retry, and the redraw comes from the phone's own signals.
 */
#include "app/ui/status/DeviceStatusView.h"
#include "app/ui/kit/BusyIndicator.h"
#include "app/ui/kit/PanelText.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/ShownName.h"
#include "app/platform/Awaited.h"
#include "app/platform/DeveloperLog.h"
#include "app/ui/browser/EmptyStateView.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/status/DeviceStatusContent.h"

#include "MTPKit/usb/ProcessHandle.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <csignal>

namespace corvane {

namespace {

QWidget *connectingView(const QString &title) {
    auto *view = new QWidget;
    auto *column = new QVBoxLayout(view);
    column->addStretch(1);
    column->addWidget(new BusyIndicator(BusyIndicator::Size::regular), 0, Qt::AlignHCenter);
    auto *label = PlainText::label(title);
    label->setAlignment(Qt::AlignHCenter);
    column->addWidget(label, 0, Qt::AlignHCenter);
    column->addStretch(1);
    return view;
}

} // namespace

DeviceStatusView::DeviceStatusView(ConnectedDevice *device, QWidget *parent, QuitOwner quitOwner)
    : QWidget(parent), device(device), quitOwner(std::move(quitOwner)), layout(new QVBoxLayout(this)) {
    layout->setContentsMargins(0, 0, 0, 0);
    for (auto changed :
         {&ConnectedDevice::stateChanged, &ConnectedDevice::nameChanged, &ConnectedDevice::nicknameChanged})
        connect(device, changed, this, &DeviceStatusView::rebuild);
    rebuild();
}

void DeviceStatusView::rebuild() {
    delete content;
    // Cleared before the early returns below. A ready or vanished phone leaves the view empty, and
    // a pointer left behind would be deleted a second time by the next rebuild.
    content = nullptr;
    if (!device)
        return;
    const DeviceStatusContent shown = DeviceStatusContent::of(device->state(), shownName(*device));
    switch (shown.kind) {
    case DeviceStatusContent::Kind::nothing:
        return;
    case DeviceStatusContent::Kind::connecting:
        content = connectingView(shown.title);
        break;
    case DeviceStatusContent::Kind::unavailable: {
        auto *view = new EmptyStateView(shown.symbol, shown.title);
        view->setDescription(shown.description,
                             shown.descriptionIsMarkdown ? Qt::MarkdownText : Qt::PlainText);
        auto *actions = new QWidget;
        auto *row = new QHBoxLayout(actions);
        row->setContentsMargins(0, 0, 0, 0);
        if (shown.showsProgress)
            row->addWidget(new BusyIndicator(BusyIndicator::Size::small));
        if (shown.quitTitle) {
            // Qt reads an ampersand in button text as the shortcut mark, and an owner's name may
            // hold one.
            auto *quit = new QPushButton(PanelText::literally(*shown.quitTitle));
            quit->setDefault(true);
            connect(quit, &QPushButton::clicked, this, &DeviceStatusView::quitOwnerNow);
            row->addWidget(quit);
        }
        if (shown.offersTryAgain) {
            auto *retry = new QPushButton(QStringLiteral("Try Again"));
            retry->setAutoDefault(false);
            connect(retry, &QPushButton::clicked, this, &DeviceStatusView::tryAgain);
            row->addWidget(retry);
        }
        view->addActions(actions);
        content = view;
        break;
    }
    }
    layout->addWidget(content);
}

void DeviceStatusView::quitOwnerNow() {
    if (!device)
        return;
    // The state is read again: the phone may have been let go since the view was drawn.
    const ConnectedDevice::State &state = device->state();
    if (state.kind == ConnectedDevice::State::Kind::inUse && state.owner && state.owner->pid)
        quitOwner(*state.owner);
}

void DeviceStatusView::tryAgain() {
    if (!device)
        return;
    // Each press runs its own retry; the phone's state changes redraw this view.
    [](QPointer<ConnectedDevice> phone) -> QCoro::Task<> {
        // The lambda captures nothing: its closure is gone once the call statement ends, while the
        // parameter lives on in the coroutine. It doesn't touch this view either, which may be
        // closed during the retry. A failure is only logged.
        if ((co_await awaited(phone->retry())).failed())
            qCWarning(logWindows).noquote() << "Try Again ended with an error";
    }(device);
}

void DeviceStatusView::askToQuit(const mtpkit::USBOwner &owner) {
    if (!owner.pid)
        return;
    // When open gives no process, no signal is sent. SIGTERM is a request that a program may
    // handle or ignore, so the phone can stay in use afterwards, and this view with it until the
    // state changes.
    if (const std::optional<mtpkit::ProcessHandle> process =
            mtpkit::ProcessHandle::open(*owner.pid, owner.name))
        process->signal(SIGTERM);
}

} // namespace corvane
