#pragma once

#include <QImage>
#include <QSize>

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

class QIODevice;

namespace mtpkit {
class SerialQueue;
}

namespace corvane {

// Pictures decoded no larger than they are drawn, away from the main thread: a phone's
// photo may hold fifty million pixels, and decoding it whole costs a hundred milliseconds
// or more and an image of a hundred megabytes or more.
namespace ScaledPicture {

// The size a picture of `size` is decoded at to fit inside `bound`, its sides in
// proportion: its own size when it fits, never larger.
QSize fitted(QSize size, QSize bound);
// Decodes the picture `source` holds, turned upright as its orientation tag says, to fit
// inside `bound` pixels. A null image for what is no picture, or one that claims
// dimensions past the reader's allocation limit. Any thread.
QImage read(QIODevice &source, QSize bound);
// read() of `bytes`, or of a file, as a job of `queue`; resumes on the main thread. A stop
// before the job's turn throws the cancellation error. The bytes are neither copied nor
// freed on the main thread.
QCoro::Task<QImage> decode(std::shared_ptr<mtpkit::SerialQueue> queue, std::vector<std::uint8_t> bytes,
                           QSize bound, std::stop_token stop);
QCoro::Task<QImage> decodeFile(std::shared_ptr<mtpkit::SerialQueue> queue, std::filesystem::path file,
                               QSize bound, std::stop_token stop);

} // namespace ScaledPicture

} // namespace corvane
