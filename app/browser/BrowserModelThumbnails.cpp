// The pictures the file views draw for phone objects.
#include "app/browser/BrowserModel.h"

#include <QBuffer>
#include <QImageReader>

#include "app/browser/DocumentPreview.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Cancellation.h"
#include "app/platform/DeviceCall.h"

#include "MTPKit/MTPDevice.h"

namespace corvane {

using mtpkit::MTPDevice;
using mtpkit::MTPObject;

namespace {

// A null image for bytes that are no picture. The reader's allocation limit stays, so a
// thumbnail that claims huge dimensions is refused rather than allocated.
QImage decoded(const std::vector<std::uint8_t> &bytes) {
    QByteArray data(reinterpret_cast<const char *>(bytes.data()), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.read();
}

} // namespace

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
    std::vector<std::uint8_t> bytes;
    std::exception_ptr failure;
    try {
        bytes = co_await deviceCall(device_.mtp(), stop,
                                    [handle](MTPDevice &mtp) { return mtp.thumbnail(handle); });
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
    QImage image = decoded(bytes);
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
                                               std::move(stop));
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
    if (thumbnails_.size() > thumbnailLimit) {
        thumbnails_.clear();
        if (isDocument && !documentPreviews_.empty()) {
            documentPreviews_.clear();
            emit documentPreviewsChanged();
        }
    }
    if (isDocument && documentPreviews_.insert(handle).second)
        emit documentPreviewsChanged();
    thumbnails_[handle] = std::move(image);
    emit thumbnailsChanged();
}

} // namespace corvane
