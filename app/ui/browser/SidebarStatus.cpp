/*
 * Translates a phone's connection state into what the sidebar shows for it: a line of text, a
 * symbol, a further explanation and perhaps a button. A ready phone has no status, so callers must
 * handle an empty result.
 */
#include "app/ui/browser/SidebarStatus.h"

#include "app/platform/Convert.h"

namespace corvane {

std::optional<SidebarStatus> SidebarStatus::of(const ConnectedDevice::State &state) {
    using Kind = ConnectedDevice::State::Kind;
    switch (state.kind) {
    case Kind::connecting:
        return SidebarStatus{QStringLiteral("Connecting…"), {}, false, {}, Button::none, {}};
    case Kind::locked:
        return SidebarStatus{
            QStringLiteral("Unlock phone to continue"), QStringLiteral("lock"), false, {}, Button::none, {}};
    case Kind::inUse: {
        // The name is used for both the text and the button, with a general wording when the owner
        // isn't known.
        const QString owner =
            state.owner ? Convert::toQString(state.owner->displayName()) : QStringLiteral("another app");
        SidebarStatus status{QStringLiteral("In use by ") + owner,
                             QStringLiteral("lock.trianglebadge.exclamationmark"),
                             true,
                             QStringLiteral("Quit it to connect."),
                             Button::none,
                             {}};
        // The button appears only when the owner's process is known; a name alone gives the text
        // without a button.
        if (state.owner && state.owner->pid) {
            status.button = Button::quitOwner;
            status.buttonTitle = QStringLiteral("Quit ") + owner;
        }
        return status;
    }
    case Kind::failed:
        return SidebarStatus{QStringLiteral("Not connected"),
                             QStringLiteral("exclamationmark.triangle"),
                             true,
                             state.message,
                             Button::tryAgain,
                             QStringLiteral("Try Again")};
    case Kind::ready:
        return std::nullopt;
    }
    // Reached only by a value outside the cases above. With no default case, compilers can warn
    // when a new kind is left out.
    return std::nullopt;
}

} // namespace corvane
