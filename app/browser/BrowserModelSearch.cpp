// What the views show of a browser, and the search through subfolders.
#include "app/browser/BrowserModel.h"

#include "app/phones/ConnectedDevice.h"
#include "app/platform/Awaited.h"
#include "app/platform/Convert.h"
#include "app/platform/DeviceCall.h"
#include "app/transfers/LocalName.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/device/MTPDevice.h"

#include <deque>
#include <unordered_set>
#include <utility>

namespace corvane {

using mtpkit::MTPDevice;
using mtpkit::MTPObject;

// Supplies the rows the views show and runs the search through subfolders. runSearch records the
// text, start folder and storage, puts an empty result list in place and starts walk, which adds
// matches folder by folder. While searchResults_ holds a list, even an empty one, displayedItems
// and selectedObjects read it instead of the folder's listing; cancelSearch removes it.
std::optional<std::vector<MTPObject>> BrowserModel::searchResults() const {
    if (!searchResults_)
        return std::nullopt;
    return searchResults_->objects();
}

void BrowserModel::setSearchResults(std::optional<CollatedListing> results) {
    // Must be worked out before the move below empties `results`. The first test ensures that when
    // `results` has a list, searchResults_ has one to compare it with.
    const bool same = results.has_value() == searchResults_.has_value() &&
                      (!results || results->objects() == searchResults_->objects());
    searchResults_ = std::move(results);
    if (!same)
        emit searchResultsChanged();
}

void BrowserModel::setSearchLocations(SearchLocations locations) {
    if (locations == searchLocations_)
        return;
    searchLocations_ = std::move(locations);
    emit searchLocationsChanged();
}

void BrowserModel::setIsSearching(bool searching) {
    if (searching == isSearching_)
        return;
    isSearching_ = searching;
    emit isSearchingChanged();
}

std::vector<MTPObject> BrowserModel::displayedItems(bool showHidden) const {
    // The search text isn't passed on here, because walk has already matched the names against it.
    if (searchResults_)
        return searchResults_->arranged(sortOrder_, showHidden);
    return items_.arranged(sortOrder_, showHidden, searchText_);
}

std::vector<MTPObject> BrowserModel::arranged(const std::vector<MTPObject> &objects, bool showHidden) const {
    return CollatedListing(objects).arranged(sortOrder_, showHidden);
}

std::vector<MTPObject> BrowserModel::selectedObjects() const {
    std::vector<MTPObject> selected;
    for (const MTPObject &object : searchResults_ ? searchResults_->objects() : items_.objects())
        if (selection_.contains(object.handle))
            selected.push_back(object);
    return selected;
}

void BrowserModel::runSearch() {
    if (searchScope_ != SearchScope::subfolders || searchText_.isEmpty()) {
        cancelSearch();
        return;
    }
    // The former walk is cancelled before the results are emptied, so that its matches don't end
    // up among the new ones.
    searchTask.cancel();
    QStringList names;
    for (const Location &entry : path_)
        names.append(entry.name);
    Search search{searchText_, currentHandle(), names.join('/'), storage_.id};
    // An empty list, not none: walk's loop runs only while a list exists, and the views switch to
    // the results at once.
    setSearchResults(CollatedListing());
    setSearchLocations({});
    setIsSearching(true);
    searchTask.start(
        [this, search = std::move(search)](std::stop_token stop) { return walk(std::move(stop), search); });
}

void BrowserModel::cancelSearch() {
    searchTask.cancel();
    // Cleared here because a stopped walk returns without touching the flag.
    setIsSearching(false);
    if (searchResults_) {
        setSearchResults(std::nullopt);
        setSearchLocations({});
    }
}

// Breadth first, one folder listing at a time, so results grow folder by folder while the
// user goes on browsing. A folder is listed once even when the phone lists it again
// below itself: a tree with a cycle would otherwise be walked for ever, since only
// matches count towards the limit.
QCoro::Task<> BrowserModel::walk(std::stop_token stop, Search search) {
    QPointer<BrowserModel> self(this);
    const std::shared_ptr<MTPDevice> mtp = device_.mtp();
    struct Folder {
        std::uint32_t handle;
        QString path;
    };
    const QString wanted = LocalName::caseless(search.text);
    std::deque<Folder> queue = {{search.start, search.startPath}};
    std::unordered_set<std::uint32_t> queued = {search.start};
    // The limit is tested between folders, not between matches: with 4999 found, a folder with 300
    // more still adds them all, giving 5299.
    while (!queue.empty() && !stop.stop_requested() && searchResults_ &&
           searchResults_->objects().size() < searchLimit) {
        const Folder folder = std::move(queue.front());
        queue.pop_front();
        const Awaited<std::vector<MTPObject>> listed = co_await awaited(
            deviceCall(mtp, stop, [storageID = search.storageID, handle = folder.handle](MTPDevice &device) {
                return device.children(storageID, handle);
            }));
        // The browser may be gone or another search begun during the wait, so this listing is
        // dropped before any member is used.
        if (!self || stop.stop_requested())
            co_return;
        // A folder that cannot be listed is left out, with everything below it.
        if (listed.failed())
            continue;
        const std::vector<MTPObject> &listing = listed.value();
        const QString location = folder.path.isEmpty() ? QStringLiteral("/") : folder.path;
        std::vector<MTPObject> matches;
        for (const MTPObject &object : listing) {
            const QString name = Convert::toQString(object.name);
            // Folders whose names start with a dot aren't entered, though their own names can
            // still match below. A handle queued before makes insert report false. Paths grow by
            // name: "Camera" inside "DCIM" is queued as "DCIM/Camera", while a folder at the root
            // has its bare name.
            if (object.isFolder() && !name.startsWith('.') && queued.insert(object.handle).second)
                queue.push_back({object.handle, folder.path.isEmpty() ? name : folder.path + '/' + name});
            if (LocalName::caseless(name).contains(wanted)) {
                matches.push_back(object);
                const auto [entry, added] = searchLocations_.try_emplace(object.handle, location);
                // An object met again in a different folder keeps one entry, which then names the
                // later folder.
                if (added || entry->second != location) {
                    entry->second = location;
                    emit searchLocationsChanged();
                }
            }
        }
        if (!matches.empty()) {
            searchResults_->append(matches);
            emit searchResultsChanged();
        }
    }
    // A stopped walk leaves the flag alone, since it may already belong to the search that
    // replaced it.
    if (self && !stop.stop_requested())
        setIsSearching(false);
}

} // namespace corvane
