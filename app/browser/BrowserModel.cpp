/*
 * Keeps the state of a browser over one storage of a connected phone, and emits a signal when a
 * part of it changes. Links, history steps and restored locations all end in show(), which empties
 * the view and calls reload() to list the folder on the phone's queue. Finished uploads are
 * gathered for a short while, then merged into the items or answered with a reload. The coroutines
 * can outlive the model, so each holds a QPointer and checks it after a wait before touching any
 * member.
 */
#include "app/browser/BrowserModel.h"

#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/platform/Awaited.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Describe.h"
#include "app/platform/DeviceCall.h"
#include "app/transfers/LocalName.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/device/MTPDevice.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

namespace corvane {

using mtpkit::MTPDevice;
using mtpkit::MTPObject;
using mtpkit::MTPRootHandle;

namespace {

const QString rememberLocationKey = QStringLiteral("rememberBrowserLocation");

// Phone names may be canonically equivalent without being the same code points.
bool sameName(const QString &a, const QString &b) {
    // The plain comparison settles equal names without normalising. An "é" stored as one code
    // point and an "e" followed by U+0301 differ there, but match in form C.
    return a == b || a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// The field is assigned before the signal goes out, so a slot that reads the model back sees the
// new value. An equal value emits nothing.
template <class T, class Signal> void store(BrowserModel *model, T &field, T value, Signal changed) {
    if (field == value)
        return;
    field = std::move(value);
    emit(model->*changed)();
}

} // namespace

BrowserModel::BrowserModel(ConnectedDevice &device, mtpkit::MTPStorage storage, TransferManager &transfers,
                           QObject *parent)
    : QObject(parent), device_(device), storage_(std::move(storage)), transfers_(transfers) {}

// --- Observed fields ---

void BrowserModel::setStorage(mtpkit::MTPStorage storage) {
    store(this, storage_, std::move(storage), &BrowserModel::storageChanged);
}

void BrowserModel::setPath(Path path) { store(this, path_, std::move(path), &BrowserModel::pathChanged); }

void BrowserModel::setBackStack(History history) {
    store(this, backStack_, std::move(history), &BrowserModel::backStackChanged);
}

void BrowserModel::setForwardStack(History history) {
    store(this, forwardStack_, std::move(history), &BrowserModel::forwardStackChanged);
}

void BrowserModel::setItems(CollatedListing listing) {
    // Only the objects are compared: a listing with equal objects leaves the held one in place,
    // without a signal.
    if (items_.objects() == listing.objects())
        return;
    items_ = std::move(listing);
    emit itemsChanged();
}

void BrowserModel::setIsLoading(bool loading) {
    store(this, isLoading_, loading, &BrowserModel::isLoadingChanged);
}

void BrowserModel::setErrorMessage(std::optional<QString> message) {
    store(this, errorMessage_, std::move(message), &BrowserModel::errorMessageChanged);
}

void BrowserModel::setSelection(Selection selection) {
    store(this, selection_, std::move(selection), &BrowserModel::selectionChanged);
}

void BrowserModel::setSortOrder(SortOrder order) {
    store(this, sortOrder_, std::move(order), &BrowserModel::sortOrderChanged);
}

void BrowserModel::setSearchText(QString text) {
    store(this, searchText_, std::move(text), &BrowserModel::searchTextChanged);
    // Stands outside store(), so an empty text ends the search even if the text was empty before.
    if (searchText_.isEmpty())
        cancelSearch();
}

void BrowserModel::setSearchScope(SearchScope scope) {
    store(this, searchScope_, scope, &BrowserModel::searchScopeChanged);
}

void BrowserModel::setListing(std::uint32_t handle, std::vector<MTPObject> listing) {
    const auto found = listings_.find(handle);
    // A handle not yet known is stored even with an empty listing, because loadListing() asks only
    // whether the key exists.
    if (found != listings_.end() && found->second == listing)
        return;
    listings_[handle] = std::move(listing);
    emit listingsChanged();
}

// --- Listing ---

std::uint32_t BrowserModel::currentHandle() const {
    return path_.empty() ? MTPRootHandle : path_.back().handle;
}

void BrowserModel::reload() {
    loadTask.cancel();
    // Folder and storage are fixed here, since the path may change while the phone answers;
    // listShownFolder() compares this parent with the current one before it stores anything.
    const std::uint32_t parent = currentHandle();
    const std::uint32_t storageID = storage_.id;
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    loadTask.start([this, parent, storageID](std::stop_token stop) {
        return listShownFolder(std::move(stop), parent, storageID);
    });
    // Runs apart from loadTask, so cancelling the listing does not stop it. A QCoro task starts at
    // once and goes on after its returned object is dropped.
    refreshStorage(this, device_.mtp(), storageID);
}

QCoro::Task<> BrowserModel::listShownFolder(std::stop_token stop, std::uint32_t parent,
                                            std::uint32_t storageID) {
    QPointer<BrowserModel> self(this);
    // A folder of 100,000 objects takes tens of milliseconds to collate and sort: done on
    // the phone's queue after the listing, so that the main thread only takes it over.
    struct Listed {
        std::vector<MTPObject> objects;
        CollatedListing collated;
    };
    // The lambda runs off the main thread, so it gets copies of the ids and the sort order and
    // never reads the model.
    Awaited<Listed> listed = co_await awaited(
        deviceCall(device_.mtp(), stop, [storageID, parent, order = sortOrder_](MTPDevice &mtp) {
            std::vector<MTPObject> objects = mtp.children(storageID, parent);
            CollatedListing collated(objects);
            collated.prepareOrder(order);
            return Listed{std::move(objects), std::move(collated)};
        }));
    // A newer reload, or another folder, owns the browser now.
    if (!self || stop.stop_requested() || currentHandle() != parent)
        co_return;
    // On failure the items and selection stay as they were. A cancelled call leaves no message, so
    // loadIfNeeded() may still try again.
    if (listed.failed()) {
        if (!isCancellation(listed.error()))
            setErrorMessage(describe(listed.error()));
        setIsLoading(false);
        co_return;
    }
    // Handles that are gone from the folder leave the selection: {5, 9} against a listing of 5 and
    // 7 keeps {5}. This has to come before the objects are moved into setListing().
    Selection kept;
    for (const MTPObject &object : listed.value().objects)
        if (selection_.contains(object.handle))
            kept.insert(object.handle);
    setListing(parent, std::move(listed.value().objects));
    setItems(std::move(listed.value().collated));
    setSelection(std::move(kept));
    setIsLoading(false);
}

QCoro::Task<> BrowserModel::refreshStorage(QPointer<BrowserModel> browser, std::shared_ptr<MTPDevice> mtp,
                                           std::uint32_t storageID) {
    Awaited<mtpkit::MTPStorage> storage = co_await awaited(deviceCall(
        std::move(mtp), {}, [storageID](MTPDevice &device) { return device.storageInfo(storageID); }));
    // Unread, the storage shown stays as it was; the listing reports what matters.
    if (browser && !storage.failed())
        browser->setStorage(std::move(storage.value()));
}

void BrowserModel::loadIfNeeded() {
    // An error message holds this back, so a failed listing is not repeated until reload() is
    // called directly, which clears the message.
    if (items_.objects().empty() && !isLoading_ && !errorMessage_)
        reload();
}

QCoro::Task<> BrowserModel::loadListing(std::uint32_t handle) {
    // A listing once stored is not asked for again here. A failed one stores no key, so the next
    // call tries anew.
    if (listings_.contains(handle))
        co_return;
    QPointer<BrowserModel> self(this);
    const std::uint32_t storageID = storage_.id;
    Awaited<std::vector<MTPObject>> listing = co_await awaited(deviceCall(
        device_.mtp(), {}, [storageID, handle](MTPDevice &mtp) { return mtp.children(storageID, handle); }));
    // A column that cannot be listed stays empty.
    if (self && !listing.failed())
        setListing(handle, std::move(listing.value()));
}

// --- Navigation ---

void BrowserModel::show(Path path) {
    // The folder shown next is listed afresh: what uploads made in this one is not its.
    uploadedObjects.clear();
    uploadUnknown = false;
    // The path is set first because reload() lists currentHandle() and saveLocation() writes
    // path_. Emptying the items keeps the old folder's objects from standing under the new path
    // while the phone is read.
    setPath(std::move(path));
    setItems(CollatedListing());
    setSelection({});
    cancelSearch();
    reload();
    saveLocation();
}

void BrowserModel::go(Path path) {
    // Going to the folder already shown adds no history and lists nothing. Otherwise the path
    // being left must be pushed before show() replaces it: from A to A/B, the back stack gains A
    // and the forward stack is emptied.
    if (path == path_)
        return;
    History back = backStack_;
    back.push_back(path_);
    setBackStack(std::move(back));
    setForwardStack({});
    show(std::move(path));
}

void BrowserModel::go(std::size_t depth) {
    // The depth is the number of folders kept: in A/B/C, 1 shows A and 0 the storage's root. A
    // depth of 3 or more does nothing.
    if (depth < path_.size())
        go(Path(path_.begin(), path_.begin() + static_cast<std::ptrdiff_t>(depth)));
}

void BrowserModel::goBack() { stepThroughHistory(true); }

void BrowserModel::goForward() { stepThroughHistory(false); }

// The last path of one stack is shown; the path left goes onto the other stack.
void BrowserModel::stepThroughHistory(bool back) {
    // Works on copies, so that the setters can compare them with the held stacks and signal the
    // change. With A on top of the back stack and A/B shown, going back shows A and puts A/B on
    // the forward stack.
    History from = back ? backStack_ : forwardStack_;
    if (from.empty())
        return;
    Path taken = std::move(from.back());
    from.pop_back();
    History to = back ? forwardStack_ : backStack_;
    to.push_back(path_);
    // Both lines test the same flag, so each local stack is moved exactly once.
    setBackStack(back ? std::move(from) : std::move(to));
    setForwardStack(back ? std::move(to) : std::move(from));
    // Calls show() and not go(), which would empty the forward stack and push the path again.
    show(std::move(taken));
}

void BrowserModel::goUp() {
    if (!path_.empty())
        go(path_.size() - 1);
}

void BrowserModel::open(const MTPObject &object) {
    if (!object.isFolder()) {
        openFile(object);
        return;
    }
    // A search result need not lie in the folder shown, so its path cannot be path_ plus one step;
    // navigate() works it out from the parents.
    if (searchResults_) {
        setSearchText(QString());
        navigate(object);
        return;
    }
    Path path = path_;
    path.push_back({object.handle, Convert::toQString(object.name)});
    go(std::move(path));
}

// A search result knows only its parent: the path to it is read from the phone, upwards.
QCoro::Task<> BrowserModel::navigate(MTPObject folder) {
    // The folder came by value, so it outlasts the caller's object while the phone is asked.
    QPointer<BrowserModel> self(this);
    Path chain = {{folder.handle, Convert::toQString(folder.name)}};
    std::unordered_set<std::uint32_t> seen = {folder.handle};
    std::uint32_t parent = folder.parent;
    const std::shared_ptr<MTPDevice> mtp = device_.mtp();
    // Ends at the root, which a parent may give as 0 or as MTPRootHandle, at a handle met before,
    // so that a loop of parents cannot run forever, or once the chain is one entry over
    // parentWalkLimit.
    while (parent != 0 && parent != MTPRootHandle && !seen.contains(parent) &&
           chain.size() <= parentWalkLimit) {
        const Awaited<MTPObject> above = co_await awaited(
            deviceCall(mtp, {}, [parent](MTPDevice &device) { return device.objectInfo(parent); }));
        // The folders found below an unreadable parent still make up the path that is shown.
        if (above.failed())
            break;
        chain.push_back({parent, Convert::toQString(above.value().name)});
        seen.insert(parent);
        parent = above.value().parent;
        if (!self)
            co_return;
    }
    if (!self)
        co_return;
    // The walk gathered D, C, B from the folder upwards; a path runs from the root down, so it
    // becomes B, C, D.
    std::reverse(chain.begin(), chain.end());
    go(std::move(chain));
}

QCoro::Task<> BrowserModel::restore(std::vector<QString> folders) {
    // Looks up each name as a folder, from the root down, so `folders` must not begin with the
    // storage name that saveLocation() writes. The part that still exists is shown: with DCIM,
    // Camera, Old and no Old left, that is DCIM/Camera. If not even the first is found, nothing
    // changes.
    QPointer<BrowserModel> self(this);
    const std::shared_ptr<MTPDevice> mtp = device_.mtp();
    const std::uint32_t storageID = storage_.id;
    Path built;
    for (const QString &wanted : folders) {
        const std::uint32_t parent = built.empty() ? MTPRootHandle : built.back().handle;
        const Awaited<std::vector<MTPObject>> listed = co_await awaited(deviceCall(
            mtp, {}, [storageID, parent](MTPDevice &device) { return device.children(storageID, parent); }));
        if (listed.failed())
            break;
        if (!self)
            co_return;
        const std::vector<MTPObject> &listing = listed.value();
        const auto found = std::ranges::find_if(listing, [&](const MTPObject &object) {
            return object.isFolder() && sameName(Convert::toQString(object.name), wanted);
        });
        if (found == listing.end())
            break;
        // Takes the phone's own spelling of the name, which may differ from the wanted one in code
        // points.
        built.push_back({found->handle, Convert::toQString(found->name)});
    }
    if (self && !built.empty())
        show(std::move(built));
}

void BrowserModel::saveLocation() {
    // A setting that was never stored counts as off.
    if (!Defaults::shared().boolean(rememberLocationKey).value_or(false))
        return;
    std::vector<QString> location = {Convert::toQString(storage_.displayName())};
    for (const Location &entry : path_)
        location.push_back(entry.name);
    Prefs::setBrowserLocation(location, device_.historyKey());
}

void BrowserModel::uploadFinished(std::uint32_t handle, std::optional<MTPObject> made) {
    // An upload to the root may report handle 0, while currentHandle() gives MTPRootHandle there.
    const bool shown = handle == currentHandle() || (handle == 0 && path_.empty());
    if (!shown)
        return;
    // Without the object there is nothing to merge, so one such upload turns the whole batch into
    // a reload.
    if (made)
        uploadedObjects.push_back(std::move(*made));
    else
        uploadUnknown = true;
    // Later uploads join the wait already running and do not restart it, so a steady stream of
    // files cannot keep putting off the refresh.
    if (refreshPending)
        return;
    refreshPending = true;
    refreshDebounce.start([this](std::stop_token stop) { return refreshAfterUpload(std::move(stop)); });
}

QCoro::Task<> BrowserModel::refreshAfterUpload(std::stop_token stop) {
    QPointer<BrowserModel> self(this);
    co_await Clock::shared().sleep(uploadRefreshDelay, stop);
    if (!self)
        co_return;
    // Reset before the stop check: if a cancelled wait left refreshPending set, uploadFinished()
    // would never start another.
    refreshPending = false;
    std::vector<MTPObject> made = std::exchange(uploadedObjects, {});
    const bool unknown = std::exchange(uploadUnknown, false);
    if (stop.stop_requested())
        co_return;
    if (unknown)
        reload();
    else
        showUploaded(std::move(made));
}

void BrowserModel::showUploaded(std::vector<MTPObject> made) {
    // A replacing upload leaves one object of its name: the new one.
    std::unordered_set<std::uint32_t> handles;
    std::unordered_set<std::string> names;
    for (const MTPObject &object : made) {
        handles.insert(object.handle);
        names.insert(object.name);
    }
    std::vector<MTPObject> kept;
    Selection selected = selection_;
    bool replaced = false;
    for (const MTPObject &object : items_.objects()) {
        // Erasing also crosses off new objects already listed, so `handles` ends up with those
        // still to add. With 4 "a.jpg" and 7 "b.jpg" listed and 9 "a.jpg" made, 4 is dropped, 7 is
        // kept and 9 remains.
        if (handles.erase(object.handle) > 0 || !names.contains(object.name)) {
            kept.push_back(object);
        } else {
            replaced = true;
            selected.erase(object.handle);
        }
    }
    std::vector<MTPObject> fresh;
    for (MTPObject &object : made)
        if (handles.erase(object.handle) > 0)
            fresh.push_back(std::move(object));
    if (fresh.empty() && !replaced)
        return;
    kept.insert(kept.end(), fresh.begin(), fresh.end());
    if (listings_.contains(currentHandle()))
        setListing(currentHandle(), kept);
    // A removed object needs the listing collated anew. Additions alone are appended to the held
    // one, and the signal is emitted by hand because setItems() is bypassed.
    if (replaced) {
        setItems(CollatedListing(std::move(kept)));
        setSelection(std::move(selected));
    } else {
        items_.append(fresh);
        emit itemsChanged();
    }
    refreshStorage(this, device_.mtp(), storage_.id);
}

QString BrowserModel::currentTitle() const {
    return LocalName::shown(path_.empty() ? Convert::toQString(storage_.displayName()) : path_.back().name);
}

QString BrowserModel::phoneFolder(const MTPObject *object) const {
    const QString storageName = Convert::toQString(storage_.displayName());
    if (object && searchResults_) {
        // A location of "/" is the storage itself, and "DCIM/Camera" is joined to the storage
        // name. A result with no known location falls through to the path shown.
        if (const auto found = searchLocations_.find(object->handle); found != searchLocations_.end())
            return found->second == QStringLiteral("/") ? storageName : storageName + '/' + found->second;
    }
    QString text = storageName;
    for (const Location &entry : path_)
        text += '/' + entry.name;
    return text;
}

} // namespace corvane
