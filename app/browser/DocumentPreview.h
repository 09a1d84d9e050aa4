#pragma once

#include <QImage>
#include <QString>

#include "MTPKit/codec/MTPObject.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stop_token>

namespace mtpkit {
class MTPDevice;
class SerialQueue;
} // namespace mtpkit

namespace corvane {

// The picture of a small document for the file views, made from a passing copy of it:
// the first page of a PDF, or the first lines of a text file drawn on a page. Called on
// the main thread; the drawing is a job of the queue it is given.
class DocumentPreview {
public:
    DocumentPreview() = delete;

    // Documents of 1 byte up to this many get a preview.
    static constexpr std::uint64_t largest = 0x800000;
    // The picture's size in device-independent pixels, each way.
    static constexpr int side = 64;

    // Where the passing copies are made, made private when missing; throws
    // std::system_error when it cannot be.
    static std::filesystem::path folder();
    // Whether the object is a document of a kind and size that gets a preview.
    static bool applies(const mtpkit::MTPObject &object);
    // Copies the document into a folder of this attempt's own, draws it on `drawing` and
    // removes the folder again. A kind that cannot be drawn fails before anything is asked
    // of the phone; throws what the copy or the drawing throws (the cancellation error
    // once `stop` is requested).
    static QCoro::Task<QImage> make(mtpkit::MTPObject object, std::shared_ptr<mtpkit::MTPDevice> device,
                                    QString historyKey, std::shared_ptr<mtpkit::SerialQueue> drawing,
                                    std::stop_token stop);
    // The first lines of a text file on a page, `side` pixels square at `scale`. Any thread.
    static QImage drawText(const std::filesystem::path &file, qreal scale);
    // The first page of a PDF, fitted into `side` pixels square at `scale`. Throws
    // std::runtime_error for a file that is no PDF, is locked or has no page. Any thread.
    static QImage drawPDF(const std::filesystem::path &file, qreal scale);
    // The same, fitted into `bound` pixels (the preview window's room).
    static QImage drawPDF(const std::filesystem::path &file, QSize bound);
    // The main screen's pixels per device-independent pixel; 2.0 without a screen.
    static qreal scale();
};

} // namespace corvane
