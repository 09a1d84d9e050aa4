#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>
#include <QString>

#include "app/browser/CollatedListing.h"
#include "app/browser/NameCheck.h"
#include "app/browser/SortComparator.h"
#include "app/platform/StoredTask.h"

#include "MTPKit/codec/Date.h"
#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPStorage.h"

#include <qcoro/qcorotask.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <unordered_map>
#include <vector>

namespace mtpkit {
class MTPDevice;
class SerialQueue;
} // namespace mtpkit

namespace corvane {

class ConnectedDevice;
class TransferManager;

// The model behind every file view of one storage of one phone: the folder shown and the
// way back and forward, its listing and a cache of listings for the column view, the
// selection, sorting, the live filter and the search through subfolders. Main thread
// only. Phone work is awaited on the phone's own queue, and an answer is applied only
// while it still concerns what is shown: a late listing never replaces a newer one.
//
// The phone and the transfer manager outlive the browser (the app model drops browsers
// with their phone). Its coroutines hold it weakly and end quietly once it is gone.
class BrowserModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(mtpkit::MTPStorage storage READ storage NOTIFY storageChanged)
    Q_PROPERTY(corvane::BrowserModel::Path path READ path NOTIFY pathChanged)
    Q_PROPERTY(corvane::BrowserModel::History backStack READ backStack NOTIFY backStackChanged)
    Q_PROPERTY(corvane::BrowserModel::History forwardStack READ forwardStack NOTIFY forwardStackChanged)
    Q_PROPERTY(std::vector<mtpkit::MTPObject> items READ items NOTIFY itemsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage WRITE setErrorMessage NOTIFY
                   errorMessageChanged)
    Q_PROPERTY(
        corvane::BrowserModel::Selection selection READ selection WRITE setSelection NOTIFY selectionChanged)
    Q_PROPERTY(corvane::SortOrder sortOrder READ sortOrder WRITE setSortOrder NOTIFY sortOrderChanged)
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchTextChanged)
    Q_PROPERTY(corvane::BrowserModel::SearchScope searchScope READ searchScope WRITE setSearchScope NOTIFY
                   searchScopeChanged)
    Q_PROPERTY(std::optional<std::vector<mtpkit::MTPObject>> searchResults READ searchResults NOTIFY
                   searchResultsChanged)
    Q_PROPERTY(corvane::BrowserModel::SearchLocations searchLocations READ searchLocations NOTIFY
                   searchLocationsChanged)
    Q_PROPERTY(bool isSearching READ isSearching NOTIFY isSearchingChanged)
    Q_PROPERTY(corvane::BrowserModel::Listings listings READ listings NOTIFY listingsChanged)
    Q_PROPERTY(corvane::BrowserModel::Thumbnails thumbnails READ thumbnails NOTIFY thumbnailsChanged)
    Q_PROPERTY(corvane::BrowserModel::Selection documentPreviews READ documentPreviews NOTIFY
                   documentPreviewsChanged)

public:
    // One folder on the path from the storage's root.
    struct Location {
        std::uint32_t handle = 0;
        QString name; // as the phone lists it
        bool operator==(const Location &) const = default;
    };
    using Path = std::vector<Location>; // empty: the storage's root
    using History = std::vector<Path>;  // most recent last
    using Selection = std::set<std::uint32_t>;
    // Each search result's folder below the storage's root: "/" for the root itself.
    using SearchLocations = std::map<std::uint32_t, QString>;
    // Folder handle (the root's is MTPRootHandle) to that folder's listing.
    using Listings = std::unordered_map<std::uint32_t, std::vector<mtpkit::MTPObject>>;
    // Object handle to its picture: the phone's thumbnail or a document preview.
    using Thumbnails = std::unordered_map<std::uint32_t, QImage>;

    enum class SearchScope { folder, subfolders };

    // A subfolder search stops listing folders once it has found this many objects.
    static constexpr std::size_t searchLimit = 5000;
    // Far deeper than any real folder tree; a phone that reports ever new parents, or a
    // cycle of parents, cannot hold the walk up to a search result's folder any longer.
    static constexpr std::size_t parentWalkLimit = 1024;
    static constexpr mtpkit::Seconds uploadRefreshDelay{3.0};
    // Deleted objects leave the views at most this often,
    static constexpr mtpkit::Seconds deletedBatchEvery{0.1};
    // once they are this share of the listing (a batch costs a pass over its rows)
    static constexpr std::size_t deletedBatchShare = 4;
    // or at the latest this long after the batch before.
    static constexpr mtpkit::Seconds deletedBatchLongest{1.0};
    // How often an opened file's transfer is looked at until it has ended.
    static constexpr mtpkit::Seconds openPollInterval{0.3};
    // Past this many pictures the whole cache is emptied before the next is stored.
    static constexpr std::size_t thumbnailLimit = 2000;
    // Nor may the pictures' pixels take more than this many bytes together.
    static constexpr std::size_t thumbnailCacheBytes = std::size_t{128} << 20;
    // The most of a phone's thumbnail that is read; a phone that sends its full photo as
    // the thumbnail gets none.
    static constexpr std::size_t thumbnailBytesRead = std::size_t{2} << 20;
    // The largest a thumbnail is drawn (the column view's preview), in device-independent
    // pixels each way: pictures are decoded no larger than this at the screen's scale.
    static constexpr int thumbnailSide = 160;

    BrowserModel(ConnectedDevice &device, mtpkit::MTPStorage storage, TransferManager &transfers,
                 QObject *parent = nullptr);

    ConnectedDevice &device() const { return device_; }
    TransferManager &transfers() const { return transfers_; }

    const mtpkit::MTPStorage &storage() const { return storage_; }
    const Path &path() const { return path_; }
    const History &backStack() const { return backStack_; }
    const History &forwardStack() const { return forwardStack_; }
    const std::vector<mtpkit::MTPObject> &items() const { return items_.objects(); }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString> &errorMessage() const { return errorMessage_; }
    const Selection &selection() const { return selection_; }
    const SortOrder &sortOrder() const { return sortOrder_; }
    const QString &searchText() const { return searchText_; }
    SearchScope searchScope() const { return searchScope_; }
    std::optional<std::vector<mtpkit::MTPObject>> searchResults() const;
    const SearchLocations &searchLocations() const { return searchLocations_; }
    bool isSearching() const { return isSearching_; }
    const Listings &listings() const { return listings_; }
    const Thumbnails &thumbnails() const { return thumbnails_; }
    const Selection &failedThumbnails() const { return failedThumbnails_; }
    // The handles whose picture in thumbnails() is a document preview.
    const Selection &documentPreviews() const { return documentPreviews_; }
    // The bytes of the pixels in thumbnails().
    std::size_t thumbnailBytes() const { return thumbnailBytes_; }
    // The thread that decodes this browser's thumbnails, made on first use.
    std::shared_ptr<mtpkit::SerialQueue> pictureQueue();

    // The view dismisses the message.
    void setErrorMessage(std::optional<QString> message);
    void setSelection(Selection selection);
    void setSortOrder(SortOrder order);
    // An empty text ends the subfolder search, even when the text was empty already.
    void setSearchText(QString text);
    void setSearchScope(SearchScope scope);

    // --- Navigation ---

    // Lists the shown folder again; the old listing stays until the new one arrives.
    void reload();
    // Lists the shown folder when nothing is listed, loading or failed yet.
    void loadIfNeeded();
    // Lists a folder for the column view unless its listing is cached. Never fails.
    QCoro::Task<> loadListing(std::uint32_t handle);
    // Goes to the ancestor that keeps the first `depth` folders of the path (0: the root).
    void go(std::size_t depth);
    void goBack();
    void goForward();
    void goUp();
    // Enters a folder; a folder found by a subfolder search is entered with its path.
    void open(const mtpkit::MTPObject &object);
    // Goes to the deepest folder of these names below the root that still exists.
    QCoro::Task<> restore(std::vector<QString> folders);
    // Remembers the shown folder when the user asked for that.
    void saveLocation();
    // A finished upload into `handle` (0 or MTPRootHandle: the root) shows in the shown
    // folder, once for a burst of uploads: the objects the uploads made join its listing as
    // they describe them, and only an upload that could not say what it made lists the
    // folder again. A run of thousands of uploads never reads the folder over and over.
    void uploadFinished(std::uint32_t handle, std::optional<mtpkit::MTPObject> made = std::nullopt);
    // The shown folder's name, or the storage's at its root.
    QString currentTitle() const;
    // The folder of an object as transfers record it: the storage's name and the folder
    // names below it, joined by "/". Without an object, the shown folder.
    QString phoneFolder(const mtpkit::MTPObject *object = nullptr) const;

    // --- Display and search ---

    // What the icon and list views show: the search results, or the listing filtered by
    // the search text, arranged.
    std::vector<mtpkit::MTPObject> displayedItems(bool showHidden) const;
    // Hidden names dropped unless shown, sorted by the sort order, folders first.
    std::vector<mtpkit::MTPObject> arranged(const std::vector<mtpkit::MTPObject> &objects,
                                            bool showHidden) const;
    // The selected objects of the search results or the listing, in that list's order.
    std::vector<mtpkit::MTPObject> selectedObjects() const;
    // Starts (or starts again) the subfolder search for the search text, or ends it.
    void runSearch();
    void cancelSearch();

    // --- Thumbnails ---

    // Fetches the object's picture once: the phone's thumbnail of a picture or a video, or
    // a preview of a small document. A failure is remembered and never asked again; a
    // request stopped through `stop` is asked again when the object is shown again.
    QCoro::Task<> thumbnail(mtpkit::MTPObject object, std::stop_token stop = {});

    // --- File operations ---

    // Opens a phone file in the desktop's application for it: its copy at once when one
    // was made before, else once the transfer queue has copied it.
    void openFile(const mtpkit::MTPObject &object);

    // Queues the objects' downloads into a folder of this computer; files and folders alike.
    void download(const std::vector<mtpkit::MTPObject> &objects, const std::filesystem::path &folder);
    // Queues uploads of files and folders of this computer into the shown folder, each
    // under a name the folder does not hold yet.
    void upload(const std::vector<std::filesystem::path> &files);
    // Uploads the files of this computer on the clipboard.
    void pasteFromClipboard();
    // How many files of this computer the clipboard holds; only local file URLs count.
    static int clipboardFileCount();

    // What a new folder named `typed` would be called in the shown folder, or why the
    // phone would refuse it.
    NameCheck checkNewFolderName(const QString &typed) const;
    // The same for renaming `object` to `typed`. The phone's storage ignores case, so a
    // name another object of the shown folder has, in any letter case, is refused.
    NameCheck checkNewName(const mtpkit::MTPObject &object, const QString &typed) const;

    // Makes a folder in the shown folder, under a free name, and selects it.
    QCoro::Task<> createFolder(QString name);

    // Renames an object on the phone to the name as typed, without blanks around it and
    // cleaned as every name we give is; a name the phone would refuse is refused in words.
    QCoro::Task<> rename(mtpkit::MTPObject object, QString name);
    // Deletes the objects one after the other, up to the first that fails, then lists the
    // shown folder again.
    QCoro::Task<> deleteObjects(std::vector<mtpkit::MTPObject> objects);

signals:
    void storageChanged();
    void pathChanged();
    void backStackChanged();
    void forwardStackChanged();
    void itemsChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void selectionChanged();
    void sortOrderChanged();
    void searchTextChanged();
    void searchScopeChanged();
    void searchResultsChanged();
    void searchLocationsChanged();
    void isSearchingChanged();
    void listingsChanged();
    void thumbnailsChanged();
    void documentPreviewsChanged();

private:
    // What a subfolder search took when it started.
    struct Search {
        QString text;
        std::uint32_t start = 0;
        QString startPath; // the start folder's names joined by "/"; empty at the root
        std::uint32_t storageID = 0;
    };

    void setStorage(mtpkit::MTPStorage storage);
    void setPath(Path path);
    void setBackStack(History history);
    void setForwardStack(History history);
    void setItems(CollatedListing listing);
    void setIsLoading(bool loading);
    void setSearchResults(std::optional<CollatedListing> results);
    void setSearchLocations(SearchLocations locations);
    void setIsSearching(bool searching);
    void setListing(std::uint32_t handle, std::vector<mtpkit::MTPObject> listing);
    QCoro::Task<> documentPreview(mtpkit::MTPObject object, std::stop_token stop);
    void storeThumbnail(std::uint32_t handle, QImage image, bool isDocument);
    void thumbnailFailed(std::uint32_t handle, const std::exception_ptr &error);
    // Drops deleted objects from the listing, the search results and the selection, each
    // in one pass.
    void forget(const Selection &handles);
    // Whether the objects deleted since the last batch left the views now: rows go as they
    // are deleted, yet each batch takes a fair share of the rows, so that the passes over
    // the listing and the views' rows grow with what is deleted, not with its square.
    bool deletedBatchDue(std::size_t deleted, mtpkit::MonotonicTime since) const;
    // The names of the shown folder.
    std::set<QString> listedNames() const;
    // The listed name, other than `except`'s, that is `name` to the phone (in any letter case).
    std::optional<QString> listedTwin(const QString &name, std::optional<std::uint32_t> except) const;

    // The handle of the shown folder; MTPRootHandle at the root.
    std::uint32_t currentHandle() const;
    void go(Path path);
    void stepThroughHistory(bool back);
    void show(Path path);
    QCoro::Task<> listShownFolder(std::stop_token stop, std::uint32_t parent, std::uint32_t storageID);
    static QCoro::Task<> refreshStorage(QPointer<BrowserModel> browser,
                                        std::shared_ptr<mtpkit::MTPDevice> mtp, std::uint32_t storageID);
    QCoro::Task<> refreshAfterUpload(std::stop_token stop);
    // Puts the objects uploads made into the shown folder's listing, in place of those
    // they replaced.
    void showUploaded(std::vector<mtpkit::MTPObject> made);
    QCoro::Task<> navigate(mtpkit::MTPObject folder);
    QCoro::Task<> walk(std::stop_token stop, Search search);
    QCoro::Task<> openWhenCopied(std::uint32_t handle, std::filesystem::path file);
    // The files of this computer on the clipboard, in its order; links to anything else
    // that another program put there are left out.
    static std::vector<std::filesystem::path> clipboardFiles();

    ConnectedDevice &device_;
    mtpkit::MTPStorage storage_;
    TransferManager &transfers_;
    Path path_;
    History backStack_;
    History forwardStack_;
    CollatedListing items_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
    Selection selection_;
    SortOrder sortOrder_ = {{SortComparator::Key::name, SortComparator::Order::ascending}};
    QString searchText_;
    SearchScope searchScope_ = SearchScope::folder;
    std::optional<CollatedListing> searchResults_;
    SearchLocations searchLocations_;
    bool isSearching_ = false;
    StoredTask loadTask;
    StoredTask searchTask;
    StoredTask refreshDebounce;
    bool refreshPending = false;
    // What the uploads of a burst made in the shown folder, and whether one of them could
    // not say.
    std::vector<mtpkit::MTPObject> uploadedObjects;
    bool uploadUnknown = false;
    Listings listings_;
    Thumbnails thumbnails_;
    Selection failedThumbnails_;
    Selection documentPreviews_;
    std::size_t thumbnailBytes_ = 0;
    std::shared_ptr<mtpkit::SerialQueue> pictureQueue_;
};

} // namespace corvane
