#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QSize>

#include <cstdint>
#include <vector>

namespace corvane::test {

// The bytes of a picture of `size` in one colour, in the format named ("PNG", "JPEG").
inline std::vector<std::uint8_t> pictureOf(QSize size, const char *format) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return {bytes.begin(), bytes.end()};
}

inline std::vector<std::uint8_t> pngOf(QSize size) { return pictureOf(size, "PNG"); }

} // namespace corvane::test
