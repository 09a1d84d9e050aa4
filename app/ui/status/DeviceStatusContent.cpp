/*
 * Maps a phone's connection state to the texts and buttons of its status view. It builds no
 * widgets; DeviceStatusView reads the result and draws it. Fields a state doesn't set keep their
 * defaults, so a ready phone yields the kind nothing with empty texts.
 */
#include "app/ui/status/DeviceStatusContent.h"

#include "app/platform/Convert.h"

namespace corvane {

DeviceStatusContent DeviceStatusContent::of(const ConnectedDevice::State &state, const QString &shownName) {
    using Kind = ConnectedDevice::State::Kind;
    DeviceStatusContent content;
    switch (state.kind) {
    case Kind::ready:
        break;
    case Kind::connecting:
        content.kind = DeviceStatusContent::Kind::connecting;
        content.title = QStringLiteral("Connecting to ") + shownName + QStringLiteral("…");
        break;
    case Kind::locked:
        content.kind = DeviceStatusContent::Kind::unavailable;
        content.title = QStringLiteral("Unlock ") + shownName;
        content.symbol = QStringLiteral("lock.iphone");
        content.description = QStringLiteral("The phone is connected but isn't sharing its files yet. Unlock "
                                             "it, and if asked, allow access to "
                                             "phone data. Make sure the USB mode is **File transfer**.");
        // The text above is fixed and the phone's name stays in the title, so no name is read as
        // Markdown here.
        content.descriptionIsMarkdown = true;
        content.showsProgress = true;
        break;
    case Kind::inUse: {
        // A known owner is named in the title and the advice. Without one the title starts with
        // "Another app", and the advice mentions the file manager as well.
        const std::optional<QString> owner =
            state.owner ? std::optional(Convert::toQString(state.owner->displayName())) : std::nullopt;
        content.kind = DeviceStatusContent::Kind::unavailable;
        content.title =
            owner.value_or(QStringLiteral("Another app")) + QStringLiteral(" is using ") + shownName;
        content.symbol = QStringLiteral("lock.trianglebadge.exclamationmark");
        content.description =
            QStringLiteral("Only one app can access the phone at a time. Quit ") +
            owner.value_or(QStringLiteral("the other app (or close the phone in your file manager)")) +
            QStringLiteral(" and Corvane will connect automatically.");
        // Quitting needs a process ID, so an owner known by name alone leaves only Try Again.
        // owner holds a value whenever state.owner does, which is what lets it be read here.
        if (state.owner && state.owner->pid)
            content.quitTitle = QStringLiteral("Quit ") + *owner;
        content.offersTryAgain = true;
        break;
    }
    case Kind::failed:
        content.kind = DeviceStatusContent::Kind::unavailable;
        content.title = QStringLiteral("Couldn't connect to ") + shownName;
        content.symbol = QStringLiteral("exclamationmark.triangle");
        content.description = state.message;
        content.offersTryAgain = true;
        break;
    }
    return content;
}

} // namespace corvane
