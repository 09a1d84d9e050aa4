/*
 * Shrinks pictures while they are decoded, so that a large photo need not be expanded in full
 * first. Both queued entries end in the same reading step, one from bytes in memory and one from a
 * file, and that step takes its target size from the fitting rule.
 */
#include "app/browser/ScaledPicture.h"

#include <QBuffer>
#include <QImageReader>

#include "app/browser/PrivateCaches.h"
#include "app/platform/DeviceCall.h"

#include "MTPKit/runtime/SerialQueue.h"

#include <utility>

namespace corvane::ScaledPicture {

QSize fitted(QSize size, QSize bound) {
    if (size.width() <= bound.width() && size.height() <= bound.height())
        return size;
    // Rounding may bring a thin side to 0: 4000x1 within 100x100 scales to 100x0, which becomes
    // 100x1.
    return size.scaled(bound, Qt::KeepAspectRatio).expandedTo(QSize(1, 1));
}

QImage read(QIODevice &source, QSize bound) {
    QImageReader reader(&source);
    reader.setAutoTransform(true);
    // The reader's size and scaled size are those before the orientation is applied.
    const QSize stored = reader.size();
    if (stored.isValid()) {
        // Quarter turns either way carry this flag. A 4000x3000 photo so tagged stands 3000x4000;
        // within 300x300 it shows at 225x300, so the reader is given 300x225.
        const bool turned = reader.transformation().testFlag(QImageIOHandler::TransformationRotate90);
        const QSize upright = turned ? stored.transposed() : stored;
        const QSize shown = fitted(upright, bound);
        if (shown != upright)
            reader.setScaledSize(turned ? shown.transposed() : shown);
    }
    QImage image = reader.read();
    // A kind that cannot tell its size before it is read is shrunk once read.
    if (!image.isNull() && fitted(image.size(), bound) != image.size())
        image = image.scaled(bound, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QCoro::Task<QImage> decode(std::shared_ptr<mtpkit::SerialQueue> queue, std::vector<std::uint8_t> bytes,
                           QSize bound, std::stop_token stop) {
    co_return co_await queueCall(
        std::move(queue), std::move(stop), [bytes = std::move(bytes), bound]() mutable {
            // The byte array below only points into this vector, so it must outlive the buffer; as
            // a local it is freed when the job ends.
            const std::vector<std::uint8_t> taken = std::move(bytes);
            QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char *>(taken.data()),
                                                      static_cast<qsizetype>(taken.size()));
            QBuffer buffer(&data);
            buffer.open(QIODevice::ReadOnly);
            return read(buffer, bound);
        });
}

QCoro::Task<QImage> decodeFile(std::shared_ptr<mtpkit::SerialQueue> queue, std::filesystem::path file,
                               QSize bound, std::stop_token stop) {
    co_return co_await queueCall(std::move(queue), std::move(stop), [file = std::move(file), bound] {
        const std::unique_ptr<QFile> opened = PrivateCaches::openForReading(file);
        return opened ? read(*opened, bound) : QImage();
    });
}

} // namespace corvane::ScaledPicture
