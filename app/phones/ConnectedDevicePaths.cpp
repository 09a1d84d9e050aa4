/*
 * Turns slash-separated phone paths into objects by walking down one folder at a time from a
 * storage's root. startOf() matches the first component to a storage; locate() then follows the
 * remaining names through childIn(), which lists a folder only when the caller's FolderListings
 * has no answer, while makeFolders() lists each folder afresh and creates what is missing. Each
 * walk joins the phone's lifetime and the caller's token in one EitherStop and checks it after a
 * listing or creation, so a stop ends it with the cancellation error. The walks keep their own
 * pointer to the device and no longer need the ConnectedDevice once they have suspended.
 */
#include "app/phones/ConnectedDevice.h"

#include <QStringList>

#include "app/phones/PhonePathError.h"
#include "app/platform/Convert.h"
#include "app/platform/DeviceCall.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/runtime/CancellationError.h"

#include <algorithm>
#include <stop_token>

namespace corvane {

using mtpkit::MTPDevice;
using mtpkit::MTPObject;

namespace {

// A stop requested when either of two is: the phone's lifetime and the caller's own.
class EitherStop {
public:
    // A token that is already stopped runs its callback right here in the constructor, so a
    // check() straight afterwards catches a phone disconnected earlier.
    EitherStop(std::stop_token first, std::stop_token second)
        : onFirst(std::move(first), Relay{source}), onSecond(std::move(second), Relay{source}) {}

    std::stop_token token() const { return source.get_token(); }
    // Throws the cancellation error once either was stopped.
    void check() const {
        if (source.stop_requested())
            throw mtpkit::CancellationError();
    }

private:
    struct Relay {
        // A copy of a stop_source shares its stop state, so stopping this one stops the token
        // handed out by token().
        std::stop_source target;
        void operator()() noexcept { target.request_stop(); }
    };

    // Must stay declared before the two callbacks: their initialisers copy it, and members are
    // built in declaration order.
    std::stop_source source;
    std::stop_callback<Relay> onFirst;
    std::stop_callback<Relay> onSecond;
};

// Everything is taken by value, so it lives in the coroutine's frame while the call is under way.
QCoro::Task<std::vector<MTPObject>> childrenOf(std::shared_ptr<MTPDevice> mtp, std::stop_token stop,
                                               std::uint32_t storage, std::uint32_t parent) {
    co_return co_await deviceCall(std::move(mtp), std::move(stop), [storage, parent](MTPDevice &device) {
        return device.children(storage, parent);
    });
}

// The folder's first child of that name, from `listings` when it answers for the name, else
// from the folder listed now, which `listings` keeps.
QCoro::Task<std::optional<MTPObject>> childIn(std::shared_ptr<MTPDevice> mtp, const EitherStop &stopped,
                                              FolderListings::Folder folder, std::string name,
                                              FolderListings &listings) {
    if (!listings.answers(folder, name)) {
        // A folder is a pair: the storage's id, then the handle of the parent object.
        const std::vector<MTPObject> children =
            co_await childrenOf(std::move(mtp), stopped.token(), folder.first, folder.second);
        // Checked before keeping, so nothing is stored in the listings after a stop.
        stopped.check();
        listings.keep(folder, children);
    }
    co_return listings.named(folder, name);
}

} // namespace

// Only the storage list is read from the phone object; the walk that follows needs
// nothing of it but its device, so it does not depend on the object staying alive.
ConnectedDevice::PathStart ConnectedDevice::startOf(const QString &path) const {
    // Empty parts are skipped: "/Internal//Music/" gives "Internal" and "Music", while "/" gives
    // nothing and is not found.
    const QStringList components = path.split('/', Qt::SkipEmptyParts);
    if (components.isEmpty())
        throw PhonePathError::notFound(path);
    // The match is exact, including case, and the first storage wins if two show the same name.
    const auto storage = std::find_if(storages_.begin(), storages_.end(), [&](const mtpkit::MTPStorage &s) {
        return Convert::toQString(s.displayName()) == components.front();
    });
    if (storage == storages_.end())
        throw PhonePathError::notFound(path);
    // A path that names only the storage leaves no names, so the walk ends at its root.
    return {*storage, std::vector<QString>(components.begin() + 1, components.end())};
}

QCoro::Task<ConnectedDevice::Location> ConnectedDevice::locate(QString path, std::stop_token stop) {
    // Lives in this coroutine's frame until the inner look-up has finished, as that one requires.
    FolderListings listings;
    co_return co_await locate(std::move(path), listings, std::move(stop));
}

QCoro::Task<ConnectedDevice::Location> ConnectedDevice::locate(QString path, FolderListings &listings,
                                                               std::stop_token stop) {
    const EitherStop stopped(lifetime.get_token(), std::move(stop));
    stopped.check();
    const PathStart start = startOf(path);
    const std::shared_ptr<MTPDevice> mtp = mtp_;
    // For "Internal/Music/a.mp3" the handle goes from the root to that of Music, then to that of
    // a.mp3, whose object is returned. With no names after the storage, the root handle and no
    // object remain.
    Location location{start.storage, mtpkit::MTPRootHandle, std::nullopt};
    for (const QString &name : start.names) {
        std::optional<MTPObject> found = co_await childIn(mtp, stopped, {start.storage.id, location.handle},
                                                          Convert::toStdString(name), listings);
        if (!found)
            throw PhonePathError::notFound(path);
        // Read before the next line moves the object away.
        location.handle = found->handle;
        location.object = std::move(found);
    }
    co_return location;
}

QCoro::Task<std::optional<MTPObject>> ConnectedDevice::child(FolderListings::Folder folder, std::string name,
                                                             FolderListings &listings, std::stop_token stop) {
    const EitherStop stopped(lifetime.get_token(), std::move(stop));
    stopped.check();
    // Starts from a known folder, so the storage list is not consulted.
    co_return co_await childIn(mtp_, stopped, folder, std::move(name), listings);
}

QCoro::Task<std::uint32_t> ConnectedDevice::makeFolders(QString path, std::stop_token stop) {
    const EitherStop stopped(lifetime.get_token(), std::move(stop));
    stopped.check();
    const PathStart start = startOf(path);
    const std::shared_ptr<MTPDevice> mtp = mtp_;
    const std::uint32_t storage = start.storage.id;
    std::uint32_t parent = mtpkit::MTPRootHandle;
    for (const QString &name : start.names) {
        // Listed from the phone each time, with no FolderListings involved.
        const std::vector<MTPObject> children = co_await childrenOf(mtp, stopped.token(), storage, parent);
        stopped.check();
        // Ignoring case means "music" reuses an existing "Music" instead of creating a second
        // folder beside it.
        const auto found = std::find_if(children.begin(), children.end(), [&](const MTPObject &child) {
            return QString::compare(Convert::toQString(child.name), name, Qt::CaseInsensitive) == 0;
        });
        if (found == children.end()) {
            // The new folder's handle becomes the parent for the next name. Folders created before
            // a later error or stop are not removed.
            parent = co_await deviceCall(
                mtp, stopped.token(),
                [storage, parent, folder = Convert::toStdString(name)](MTPDevice &device) {
                    return device.createFolder(storage, parent, folder);
                });
            stopped.check();
        } else if (found->isFolder()) {
            parent = found->handle;
        } else {
            // The name is taken by something that is not a folder, so the path cannot continue
            // through it.
            throw PhonePathError::notFound(path);
        }
    }
    // Still the root handle when the path names only a storage.
    co_return parent;
}

} // namespace corvane
