// The icon view showing 200 photos whose phone thumbnails are whole 4,000 x 3,000 JPEGs (a
// phone that sends its photo as the thumbnail), painted offscreen: the main thread's
// processor time from showing the folder to every picture painted, per picture. The
// phone's reads and the decoding run on threads of their own.

#include <QBuffer>
#include <QPainter>

#include "app/browser/BrowserModel.h"
#include "app/ui/files/FileGridView.h"
#include "bench/ConnectedPhone.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <cmath>

namespace {

constexpr int photoCount = 200;

// A photo-like picture: gradients and shapes, so that it compresses as a photo does
// rather than to nothing.
std::vector<std::uint8_t> photo() {
    QImage image(4000, 3000, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 4000, 3000);
    sky.setColorAt(0, QColor(40, 90, 160));
    sky.setColorAt(1, QColor(230, 200, 150));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    for (int i = 0; i < 400; ++i) {
        const double angle = i * 2.399963;
        const QPointF centre(2000 + std::cos(angle) * 7 * i, 1500 + std::sin(angle) * 5 * i);
        painter.setBrush(QColor::fromHsv((i * 37) % 360, 120 + i % 100, 120 + (i * 7) % 120));
        painter.setPen(QPen(Qt::black, 3));
        painter.drawEllipse(centre, 40 + i % 90, 30 + (i * 3) % 70);
    }
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 85);
    if (static_cast<std::size_t>(bytes.size()) > corvane::BrowserModel::thumbnailBytesRead)
        throw std::runtime_error("the photo is larger than a thumbnail is read");
    return {bytes.begin(), bytes.end()};
}

void fill(mtpkit::sim::SimulatedPhone &phone) {
    const std::vector<std::uint8_t> bytes = photo();
    const std::uint32_t camera =
        phone.addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, "Camera");
    for (int i = 0; i < photoCount; ++i) {
        const std::uint32_t handle = phone.addFile(mtpkit::sim::PhoneStorage::internalID, camera,
                                                   "IMG_" + std::to_string(i) + ".jpg", "jpeg");
        phone.setThumbnail(handle, bytes);
    }
}

// Made on first use, after the application, and gone before it.
std::unique_ptr<bench::ConnectedPhone> phone;

std::size_t shown = 0;

// A browser of its own each run, so that no picture is cached yet, in the camera folder.
std::unique_ptr<corvane::BrowserModel> cameraBrowser() {
    if (!phone)
        phone = std::make_unique<bench::ConnectedPhone>(fill);
    auto browser = std::make_unique<corvane::BrowserModel>(*phone->device, phone->device->storages().front(),
                                                           phone->transfers);
    browser->reload();
    bench::runUntil([&] { return !browser->isLoading(); });
    browser->open(browser->items().front());
    bench::runUntil([&] { return !browser->isLoading() && browser->items().size() == photoCount; });
    return browser;
}

void showThumbnails(benchmark::State &state) {
    for (auto _ : state) {
        const std::unique_ptr<corvane::BrowserModel> browser = cameraBrowser();
        corvane::FileGridView grid(*browser, [] { return corvane::FileActions{}; });
        // Twenty columns of ten rows: every photo in sight.
        grid.resize(2180, 1280);
        grid.setItems(browser->items(), std::nullopt);
        const double start = bench::threadSeconds();
        grid.show();
        grid.viewport()->repaint();
        bench::runUntil(
            [&] { return browser->thumbnails().size() + browser->failedThumbnails().size() == photoCount; });
        grid.viewport()->repaint();
        const double perPicture = (bench::threadSeconds() - start) / photoCount;
        shown = browser->thumbnails().size();
        bench::runTimes()["thumbnail"].push_back(perPicture);
        state.SetIterationTime(perPicture);
    }
}

} // namespace

BENCH_RUNS(showThumbnails, kMillisecond);

void bench::reportFigures() {
    phone.reset();
    if (shown != photoCount)
        throw std::runtime_error("showed " + std::to_string(shown) + " of " + std::to_string(photoCount) +
                                 " thumbnails");
    const double each = bench::median("thumbnail") * 1000;
    bench::report("thumbnail-decode-main-thread", each, "%.2f ms", "< 2 ms", each < 2);
}
