// The pictures the file views draw for phone objects.
#include "app/browser/BrowserModel.h"

#include "app/browser/DocumentPreview.h"
#include "app/browser/ScaledPicture.h"
#include "app/phones/ConnectedDevice.h"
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
    const int side = static_cast<int>(BrowserModel::thumbnailSide * DocumentPreview::scale() + 0.5);
    return {side, side};
}

} // namespace

std::shared_ptr<mtpkit::SerialQueue> BrowserModel::pictureQueue() {
    if (!pictureQueue_)
        pictureQueue_ = std::make_shared<mtpkit::SerialQueue>("Corvane.Pictures");
    return pictureQueue_;
}

QCoro::Task<> BrowserModel::thumbnail(MTPObject object, std::stop_token stop) {
    const std::uint32_t handle = object.handle;
    if (thumbnails_.contains(handle) || failedThumbnails_.contains(handle))
        co_return;
    if (!object.mayHaveThumbnail()) {
        if (DocumentPreview::applies(object))
            co_await documentPreview(std::move(object), std::move(stop));
        co_return;
    }
    QPointer<BrowserModel> self(this);
    QImage image;
    std::exception_ptr failure;
    try {
        std::vector<std::uint8_t> bytes = co_await deviceCall(device_.mtp(), stop, [handle](MTPDevice &mtp) {
            return mtp.thumbnail(handle, thumbnailBytesRead);
        });
        if (!self)
            co_return;
        image = co_await ScaledPicture::decode(pictureQueue(), std::move(bytes), thumbnailBound(), stop);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (!isCancellation(failure))
            failedThumbnails_.insert(handle);
        co_return;
    }
    if (image.isNull())
        failedThumbnails_.insert(handle);
    else
        storeThumbnail(handle, std::move(image), false);
}

QCoro::Task<> BrowserModel::documentPreview(MTPObject object, std::stop_token stop) {
    QPointer<BrowserModel> self(this);
    const std::uint32_t handle = object.handle;
    QImage image;
    std::exception_ptr failure;
    try {
        image = co_await DocumentPreview::make(std::move(object), device_.mtp(), device_.historyKey(),
                                               pictureQueue(), std::move(stop));
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self)
        co_return;
    if (failure) {
        if (!isCancellation(failure))
            failedThumbnails_.insert(handle);
        co_return;
    }
    storeThumbnail(handle, std::move(image), true);
}

void BrowserModel::storeThumbnail(std::uint32_t handle, QImage image, bool isDocument) {
    const auto bytesOf = [](const QImage &picture) {
        return static_cast<std::size_t>(picture.sizeInBytes());
    };
    // Two requests for one object at once: the later picture replaces the earlier.
    if (const auto earlier = thumbnails_.find(handle); earlier != thumbnails_.end()) {
        thumbnailBytes_ -= bytesOf(earlier->second);
        thumbnails_.erase(earlier);
    }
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
    thumbnailBytes_ += bytesOf(image);
    thumbnails_[handle] = std::move(image);
    emit thumbnailsChanged();
}

} // namespace corvane
