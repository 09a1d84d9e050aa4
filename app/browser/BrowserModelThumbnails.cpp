// The pictures the file views draw for phone objects.
#include "app/browser/BrowserModel.h"

#include "app/browser/DocumentPreview.h"
#include "app/browser/ScaledPicture.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Awaited.h"
#include "app/platform/Cancellation.h"
#include "app/platform/DeviceCall.h"

#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/SerialQueue.h"

namespace corvane {

using mtpkit::MTPDevice;
using mtpkit::MTPObject;

namespace {

// The most pixels a thumbnail is decoded at, each way.
QSize thumbnailBound() {
    // Adding one half before the truncating cast rounds to the nearest whole pixel: 100.6 becomes
    // 101, not 100.
    const int side = static_cast<int>(BrowserModel::thumbnailSide * DocumentPreview::scale() + 0.5);
    return {side, side};
}

} // namespace

// Made at the first request, then shared: thumbnail decoding and document drawing both run on this
// one queue.
std::shared_ptr<mtpkit::SerialQueue> BrowserModel::pictureQueue() {
    if (!pictureQueue_)
        pictureQueue_ = std::make_shared<mtpkit::SerialQueue>("Corvane.Pictures");
    return pictureQueue_;
}

// The result is recorded under the object's handle, not returned. The object comes by value
// because the coroutine still needs it after it first suspends.
QCoro::Task<> BrowserModel::thumbnail(MTPObject object, std::stop_token stop) {
    const std::uint32_t handle = object.handle;
    // Only finished handles stop a request here. One still under way is in neither container, so a
    // second request for it goes ahead and storeThumbnail() sorts out the double.
    if (thumbnails_.contains(handle) || failedThumbnails_.contains(handle))
        co_return;
    if (!object.mayHaveThumbnail()) {
        if (DocumentPreview::applies(object))
            co_await documentPreview(std::move(object), std::move(stop));
        co_return;
    }
    // The model can be destroyed while this coroutine is suspended. The guard is taken before the
    // first wait, and no member may be touched after a wait until it has been checked.
    QPointer<BrowserModel> self(this);
    Awaited<std::vector<std::uint8_t>> bytes = co_await awaited(deviceCall(
        device_.mtp(), stop, [handle](MTPDevice &mtp) { return mtp.thumbnail(handle, thumbnailBytesRead); }));
    if (!self)
        co_return;
    if (bytes.failed()) {
        thumbnailFailed(handle, bytes.error());
        co_return;
    }
    Awaited<QImage> image = co_await awaited(
        ScaledPicture::decode(pictureQueue(), std::move(bytes.value()), thumbnailBound(), stop));
    if (!self)
        co_return;
    // A decode can also end without an error and without a picture. A null image counts as a
    // failure, so the handle is not asked for again.
    if (image.failed())
        thumbnailFailed(handle, image.error());
    else if (image.value().isNull())
        failedThumbnails_.insert(handle);
    else
        storeThumbnail(handle, std::move(image.value()), false);
}

QCoro::Task<> BrowserModel::documentPreview(MTPObject object, std::stop_token stop) {
    QPointer<BrowserModel> self(this);
    // Read first, because the object is moved away in the next statement and the handle is needed
    // after the wait.
    const std::uint32_t handle = object.handle;
    Awaited<QImage> image = co_await awaited(DocumentPreview::make(
        std::move(object), device_.mtp(), device_.historyKey(), pictureQueue(), std::move(stop)));
    if (!self)
        co_return;
    if (image.failed())
        thumbnailFailed(handle, image.error());
    else
        storeThumbnail(handle, std::move(image.value()), true);
}

// A cancelled picture is asked for again when its row shows next; one that failed is not.
void BrowserModel::thumbnailFailed(std::uint32_t handle, const std::exception_ptr &error) {
    if (!isCancellation(error))
        failedThumbnails_.insert(handle);
}

// Keeps thumbnailBytes_ equal to the summed sizes of the pictures in thumbnails_, so each insert,
// erase and clear here adjusts both.
void BrowserModel::storeThumbnail(std::uint32_t handle, QImage image, bool isDocument) {
    const auto bytesOf = [](const QImage &picture) {
        return static_cast<std::size_t>(picture.sizeInBytes());
    };
    // Two requests for one object at once: the later picture replaces the earlier.
    if (const auto earlier = thumbnails_.find(handle); earlier != thumbnails_.end()) {
        // Taken off before the limits are tested, so a replaced picture is not counted twice.
        thumbnailBytes_ -= bytesOf(earlier->second);
        thumbnails_.erase(earlier);
    }
    // A full cache is emptied whole instead of dropping single pictures. The new picture is stored
    // afterwards even if it alone exceeds the byte limit.
    if (thumbnails_.size() > thumbnailLimit || thumbnailBytes_ + bytesOf(image) > thumbnailCacheBytes) {
        thumbnails_.clear();
        thumbnailBytes_ = 0;
        if (isDocument && !documentPreviews_.empty()) {
            documentPreviews_.clear();
            emit documentPreviewsChanged();
        }
    }
    if (isDocument && documentPreviews_.insert(handle).second)
        emit documentPreviewsChanged();
    // The size must be read before the move below, which leaves `image` without its pixels.
    thumbnailBytes_ += bytesOf(image);
    thumbnails_[handle] = std::move(image);
    emit thumbnailsChanged();
}

} // namespace corvane
