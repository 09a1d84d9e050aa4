/*
 * Serves a drop target's request for file URLs by downloading the dragged phone objects at that
 * moment. retrieveData calls fetched and keeps its list for later requests; fetched starts one
 * download coroutine per object and waits in a nested event loop until the shared Fetch has
 * counted down to zero. Other events run in that loop, and both this object and the browser may be
 * destroyed there, so what the coroutines need is copied, shared or watched by a QPointer.
 */
#include "app/ui/files/PhoneFilesMimeData.h"

#include <QEventLoop>
#include <QLoggingCategory>

#include "app/browser/BrowserModel.h"
#include "app/browser/PrivateCaches.h"
#include "app/platform/Awaited.h"
#include "app/platform/Describe.h"
#include "app/transfers/TransferManager.h"
#include "app/ui/files/DragOutController.h"

namespace corvane {

Q_LOGGING_CATEGORY(logDragOut, "corvane.dragout")

using mtpkit::MTPObject;

namespace {

const QString uriList = QStringLiteral("text/uri-list");

// A drop names only what was made in its own folder: a file, or a folder made for a phone
// folder, never a link.
bool isMadeIn(const std::filesystem::path &made, const std::filesystem::path &folder) {
    // symlink_status looks at the entry itself, not at a link's target. A missing or unreadable
    // entry yields a type that fails the test below, so the error code needs no look.
    std::error_code ignored;
    const std::filesystem::file_type type = std::filesystem::symlink_status(made, ignored).type();
    return made.parent_path() == folder &&
           (type == std::filesystem::file_type::regular || type == std::filesystem::file_type::directory);
}

} // namespace

PhoneFilesMimeData::PhoneFilesMimeData(BrowserModel &browser, std::vector<MTPObject> objects)
    : browser(&browser), objects(std::move(objects)) {}

QStringList PhoneFilesMimeData::formats() const {
    return {QString::fromLatin1(DragOutController::markerType), uriList};
}

bool PhoneFilesMimeData::hasFormat(const QString &mimeType) const { return formats().contains(mimeType); }

QVariant PhoneFilesMimeData::retrieveData(const QString &mimeType, QMetaType type) const {
    if (mimeType == QLatin1String(DragOutController::markerType))
        return QByteArray();
    if (mimeType != uriList)
        return QMimeData::retrieveData(mimeType, type);
    if (!delivered) {
        // Fetching runs a loop of its own, in which the drag may end and take this along.
        const QPointer<const PhoneFilesMimeData> alive(this);
        QList<QUrl> urls = fetched();
        if (!alive)
            return QVariant(QVariantList(urls.begin(), urls.end()));
        // An empty list is kept as well: after a fetch that brought nothing, a second request gets
        // the same empty answer and starts no new downloads.
        delivered = std::move(urls);
    }
    QVariantList list;
    for (const QUrl &url : *delivered)
        list.append(url);
    return list;
}

QList<QUrl> PhoneFilesMimeData::fetched() const {
    if (!browser) {
        qCDebug(logDragOut) << "the browser is gone; nothing to drop";
        return {};
    }
    std::filesystem::path folder;
    try {
        folder = PrivateCaches::freshFolder(PrivateCaches::folder("Drag Out") / "drop-XXXXXX");
    } catch (...) {
        qCWarning(logDragOut).noquote()
            << "No private folder to drop phone files from:" << describe(std::current_exception());
        return {};
    }
    auto fetch = std::make_shared<Fetch>();
    fetch->files.resize(objects.size());
    // The full count is set before the first download starts. With three objects, one that
    // finishes at once leaves 2, so zero is reached only after the last.
    fetch->pending = static_cast<int>(objects.size());
    QEventLoop loop;
    fetch->loop = &loop;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        qCDebug(logDragOut).noquote()
            << "drop accepted; downloading" << QString::fromStdString(objects[i].name);
        download(fetch, i, browser, objects[i], folder);
    }
    // With no objects, or when the downloads all ended without waiting, quit has had no loop to
    // stop, and entering it now would wait forever.
    if (fetch->pending > 0)
        loop.exec();
    // This object may be gone once the loop has run, so only locals are read from here on.
    QList<QUrl> list;
    for (const std::optional<std::filesystem::path> &file : fetch->files)
        if (file && isMadeIn(*file, folder))
            list.append(QUrl::fromLocalFile(QString::fromStdString(file->native())));
    return list;
}

QCoro::Task<> PhoneFilesMimeData::download(std::shared_ptr<Fetch> fetch, std::size_t index,
                                           QPointer<BrowserModel> browser, MTPObject object,
                                           std::filesystem::path folder) {
    if (browser) {
        const QString phoneFolder = browser->phoneFolder(&object);
        auto arrived =
            co_await awaited(browser->transfers().download(object, browser->device(), folder, phoneFolder));
        // The transfer list tells the user what went wrong with it.
        if (arrived.failed())
            qCDebug(logDragOut).noquote() << "a dropped object did not arrive:" << describe(arrived.error());
        else
            fetch->files[index] = std::move(arrived.value());
    }
    // Reached on success, on failure and without a browser alike; an outcome that skipped the
    // countdown would leave fetched waiting.
    if (--fetch->pending == 0 && fetch->loop)
        fetch->loop->quit();
}

} // namespace corvane
