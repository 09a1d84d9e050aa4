/*
 * Makes a picture of a document on the phone by copying it to a private folder, drawing the copy
 * and deleting the folder. make() first settles how the document would be drawn, then waits for
 * copyAndDraw(), which copies and afterwards queues the drawing, and cleans up however that ended.
 * The drawing functions share no state and work only from a file path and a size or scale, which
 * lets them run on the queue. applies() accepts more kinds than drawingOf() can draw, so make()
 * may still refuse an object that passed it.
 */
#include "app/browser/DocumentPreview.h"

#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QStringList>

#include "app/browser/PrivateCaches.h"
#include "app/browser/QuickLook.h"
#include "app/browser/UTTypeCache.h"
#include "app/platform/Awaited.h"
#include "app/platform/Convert.h"
#include "app/platform/DeviceCall.h"

#include "MTPKit/codec/MTPObjectFormat.h"
#include "MTPKit/device/MTPDevice.h"

#include <poppler-qt6.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace corvane {

using mtpkit::MTPObject;

namespace {

// Wider than what is drawn here: office files and books pass applies() and are then turned down by
// make().
constexpr std::array previewable = {UTType::Family::pdf,         UTType::Family::text,
                                    UTType::Family::rtf,         UTType::Family::presentation,
                                    UTType::Family::spreadsheet, UTType::Family::compositeContent,
                                    UTType::Family::epub};

enum class Drawing { none, pdf, text };

// PDF and plain text are drawn here; rich text, office files and books would need a
// renderer of their own.
Drawing drawingOf(const std::optional<UTType> &type) {
    if (!type)
        return Drawing::none;
    if (type->conforms(UTType::Family::pdf))
        return Drawing::pdf;
    // Rich text conforms to the text family as well. Without the second test its markup would be
    // drawn as if it were the text.
    if (type->conforms(UTType::Family::text) && !type->conforms(UTType::Family::rtf))
        return Drawing::text;
    return Drawing::none;
}

// More than the page can hold, so the drawing never waits on a long file.
constexpr qint64 textRead = 4096;
// Rows are 4.5 apart from 5.5 down, so the twelfth starts at 5.5 + 11 * 4.5 = 55, inside the text
// area that ends at 58.5.
constexpr int lineCount = 12;

// A folder only this attempt uses: two previews of one object at once must not write
// into, or remove, each other's copy.
std::filesystem::path attemptFolder(const QString &historyKey, std::uint32_t handle) {
    return PrivateCaches::freshFolder(
        DocumentPreview::folder() /
        Convert::toPath(PrivateCaches::objectFolderName(historyKey, handle, QStringLiteral("-XXXXXX"))));
}

// Copies the document to `file` and draws the copy on `drawing`.
QCoro::Task<QImage> copyAndDraw(MTPObject object, std::shared_ptr<mtpkit::MTPDevice> device,
                                std::filesystem::path file, std::shared_ptr<mtpkit::SerialQueue> drawing,
                                Drawing kind, std::stop_token stop) {
    // `file` and `stop` are passed as copies because the drawing step below still needs them.
    co_await QuickLook::copy(std::move(object), std::move(device), file, stop);
    // The scale is read while the job is being made, not inside it, because the screen belongs to
    // the main thread and the job runs on the queue.
    co_return co_await queueCall(std::move(drawing), std::move(stop),
                                 [kind, file, scale = DocumentPreview::scale()] {
                                     return kind == Drawing::pdf ? DocumentPreview::drawPDF(file, scale)
                                                                 : DocumentPreview::drawText(file, scale);
                                 });
}

} // namespace

std::filesystem::path DocumentPreview::folder() { return PrivateCaches::folder("Thumbnails"); }

bool DocumentPreview::applies(const MTPObject &object) {
    // An association is how MTP represents a folder, which has no content to copy.
    if (object.format == mtpkit::MTPObjectFormat::association)
        return false;
    // Limits what is copied from the phone for one small picture to 8 MiB, and leaves out empty
    // documents.
    if (object.size < 1 || object.size > largest)
        return false;
    const std::optional<UTType> type = UTTypeCache::type(object.fileExtension());
    return type &&
           std::ranges::any_of(previewable, [&](UTType::Family family) { return type->conforms(family); });
}

QCoro::Task<QImage> DocumentPreview::make(MTPObject object, std::shared_ptr<mtpkit::MTPDevice> device,
                                          QString historyKey, std::shared_ptr<mtpkit::SerialQueue> drawing,
                                          std::stop_token stop) {
    // The extension, handle and name are all read before the object is moved into the copy.
    const Drawing kind = drawingOf(UTTypeCache::type(object.fileExtension()));
    if (kind == Drawing::none)
        throw std::runtime_error("No picture can be drawn of this kind of document");
    const std::filesystem::path copyFolder = attemptFolder(historyKey, object.handle);
    const std::filesystem::path file = copyFolder / Convert::toPath(PrivateCaches::copyName(object.name));
    // awaited() holds an error instead of throwing it, so the folder below is removed after a
    // failure or a cancellation too. The error is thrown again once that is done.
    Awaited<QImage> drawn = co_await awaited(
        copyAndDraw(std::move(object), std::move(device), file, std::move(drawing), kind, std::move(stop)));
    // With an error code remove_all() does not throw for a folder it cannot delete, so a failed
    // cleanup neither loses the picture nor hides the first error.
    std::error_code ignored;
    std::filesystem::remove_all(copyFolder, ignored);
    if (drawn.failed())
        std::rethrow_exception(drawn.error());
    co_return std::move(drawn.value());
}

QImage DocumentPreview::drawText(const std::filesystem::path &file, qreal scale) {
    const std::unique_ptr<QFile> opened = PrivateCaches::openForReading(file);
    // A null file carries no cause, so each failure to open is reported as access denied.
    if (!opened)
        throw std::system_error(EACCES, std::generic_category(), "open " + file.native());
    // Bytes that are not UTF-8 show as the replacement character.
    const QString text = QString::fromUtf8(opened->read(textRead));
    // The image has `side` times `scale` pixels each way, and the pixel ratio set next lets the
    // painting use 0 to 64 at any scale. At 2.0 that is 128 pixels for 64 units.
    QImage image(QSize(side, side) * scale, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // A page of 47 by 59 units centred in the square. The half units put the one-unit outline on
    // whole pixels at scale 1.
    const QRectF page(8.5, 2.5, side - 17, side - 5);
    painter.setPen(QColor(190, 190, 190));
    painter.setBrush(Qt::white);
    painter.drawRect(page);
    QFont font = painter.font();
    font.setPixelSize(4);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    const QRectF lines = page.adjusted(3, 3, -3, -3);
    // Long lines are cut at the margin instead of running over the page's edge.
    painter.setClipRect(lines);
    const QStringList shown = text.split(QLatin1Char('\n')).mid(0, lineCount);
    qreal y = lines.top();
    for (const QString &line : shown) {
        painter.drawText(QRectF(lines.left(), y, lines.width(), 5), Qt::AlignLeft | Qt::AlignTop,
                         QString(line).replace(QLatin1Char('\t'), QStringLiteral("    ")));
        y += 4.5;
    }
    // The painter must let go of the image before it is returned.
    painter.end();
    return image;
}

QImage DocumentPreview::drawPDF(const std::filesystem::path &file, qreal scale) {
    QImage image = drawPDF(file, QSize(side, side) * scale);
    image.setDevicePixelRatio(scale);
    return image;
}

QImage DocumentPreview::drawPDF(const std::filesystem::path &file, QSize bound) {
    const std::unique_ptr<Poppler::Document> document = Poppler::Document::load(Convert::fromPath(file));
    // A file that is no PDF gives a null document, and a locked one needs a password before its
    // pages can be drawn.
    if (!document || document->isLocked() || document->numPages() < 1)
        throw std::runtime_error("The PDF cannot be read");
    const std::unique_ptr<Poppler::Page> page = document->page(0);
    // A missing page gets an invalid size, so it fails the same test as an empty page. That test
    // also keeps zero out of the divisions below.
    const QSizeF points = page ? page->pageSizeF() : QSizeF();
    if (points.width() <= 0 || points.height() <= 0)
        throw std::runtime_error("The PDF's first page cannot be read");
    // Hints affect only later rendering, so they are set before the page is drawn.
    document->setRenderHint(Poppler::Document::Antialiasing);
    document->setRenderHint(Poppler::Document::TextAntialiasing);
    // A page is measured in points, 72 to the inch: this resolution makes the page as large
    // as the bound holds it.
    const double resolution =
        72.0 * std::min(bound.width() / points.width(), bound.height() / points.height());
    // A page of 612 by 792 points in a bound of 128 by 128 is limited by its height: 72 * 128 /
    // 792 is about 11.6 dots per inch, for an image of about 99 by 128.
    QImage image = page->renderToImage(resolution, resolution);
    if (image.isNull())
        throw std::runtime_error("The PDF's first page cannot be drawn");
    return image;
}

qreal DocumentPreview::scale() {
    const QScreen *screen = QGuiApplication::primaryScreen();
    return screen ? screen->devicePixelRatio() : 2.0;
}

} // namespace corvane
