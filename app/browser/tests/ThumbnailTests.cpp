/*
 * Checks how BrowserModel obtains, bounds and remembers the small pictures of listed objects. A
 * request takes one of two paths: photos ask the phone for its thumbnail, while documents are
 * copied to a temporary folder, drawn there and marked as document previews. Either path ends in a
 * stored picture, a remembered failure or, for cancelled requests and kinds without pictures, no
 * trace at all. The tests add objects to a simulated phone, reload the listing, run requests to
 * their end, then compare the stores, the commands the phone received and the folders left on
 * disk.
 */
#include "app/browser/DocumentPreview.h"
#include "app/browser/UTTypeCache.h"
#include "app/browser/tests/BrowserFixture.h"
#include "app/browser/tests/PdfOf.h"
#include "app/browser/tests/PngOf.h"
#include "app/platform/Folders.h"

#include <QImage>
#include <QSignalSpy>

#include "MTPKit/codec/MTPObjectFormat.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/runtime/SerialQueue.h"
#include "testsupport/phone/GeneratedContent.h"

#include <gmock/gmock.h>

#include <future>

using namespace corvane;
using namespace corvane::test;
using mtpkit::MTPObject;
using mtpkit::MTPOp::getObject;
using mtpkit::MTPOp::getPartialObject;
using mtpkit::MTPOp::getPartialObject64;
using mtpkit::MTPOp::getThumb;
namespace fs = std::filesystem;

namespace {

// Writes the lowest byte first: 60,000 is 0xEA60, so with a width of 4 it becomes 60 EA 00 00. The
// caller must keep the field inside the vector, as nothing is checked, and the width at 4 or less,
// since a 32-bit value cannot be shifted further.
void putLittleEndian(std::vector<std::uint8_t> &bytes, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

// A BMP header that declares 60,000 by 60,000 pixels of 24 bits, followed by a few bytes:
// decoding it would take about 10 GB.
std::vector<std::uint8_t> hugeBitmap() {
    // 14 bytes of file header and 40 of image header make 54. The 16 zeros after them stand in for
    // the pixels, so the file is 70 bytes long whatever its header declares.
    std::vector<std::uint8_t> bytes(54 + 16, 0);
    bytes[0] = 'B';
    bytes[1] = 'M';
    putLittleEndian(bytes, 2, static_cast<std::uint32_t>(bytes.size()), 4);
    putLittleEndian(bytes, 10, 54, 4);
    putLittleEndian(bytes, 14, 40, 4);
    putLittleEndian(bytes, 18, 60000, 4);
    putLittleEndian(bytes, 22, 60000, 4);
    putLittleEndian(bytes, 26, 1, 2);
    putLittleEndian(bytes, 28, 24, 2);
    return bytes;
}

// Runs a thumbnail request to its end.
void request(BrowserModel &browser, const MTPObject &object, std::stop_token stop = {}) {
    // The default token belongs to no stop source, so such a request cannot be cancelled.
    finish(browser.thumbnail(object, std::move(stop)));
}

// The folders that document previews left behind.
std::vector<fs::path> leftInThumbnails() {
    // A missing folder counts as nothing left behind, because it need not exist before the first
    // preview.
    std::vector<fs::path> left;
    const fs::path thumbnails = Folders::caches() / "Thumbnails";
    if (fs::exists(thumbnails))
        for (const fs::directory_entry &entry : fs::directory_iterator(thumbnails))
            left.push_back(entry.path());
    return left;
}

class Thumbnails : public BrowserTest {
protected:
    void SetUp() override {
        BrowserTest::SetUp();
        load();
    }

    // Reloads so that the object comes from the listing with its real size. The result is the
    // test's own copy, which it can alter to imitate a listing that is wrong.
    MTPObject added(std::string name, std::string_view text) {
        const std::uint32_t handle = phone.addFile(internal, MTPRootHandle, name, text);
        load();
        return listed(handle);
    }

    // The counter keeps names apart: IMG_1.jpg, IMG_2.jpg and so on. The file's content is no real
    // image, so a picture stored for it can only come from the thumbnail set here, which must be
    // in place before the request.
    MTPObject photo(std::vector<std::uint8_t> thumbnail) {
        const std::uint32_t handle =
            phone.addFile(internal, MTPRootHandle, "IMG_" + std::to_string(++made) + ".jpg", "jpeg");
        phone.setThumbnail(handle, std::move(thumbnail));
        load();
        return listed(handle);
    }

    int reads() const {
        return commandsOf(getPartialObject) + commandsOf(getPartialObject64) + commandsOf(getObject);
    }

    // A picture's side, in pixels, in the largest place it is drawn.
    static int drawnSide() {
        // Adding 0.5 before the cast rounds to the nearest pixel, which matters for fractional
        // scales: 80.6 becomes 81, not 80.
        return static_cast<int>(BrowserModel::thumbnailSide * DocumentPreview::scale() + 0.5);
    }

    int made = 0;
};

} // namespace

TEST_F(Thumbnails, APhotoGetsThePhonesThumbnailOnceAndEveryStoreIsAnnounced) {
    const MTPObject object = photo(pngOf({4, 3}));
    QSignalSpy stored(browser.get(), &BrowserModel::thumbnailsChanged);
    request(*browser, object);
    ASSERT_TRUE(browser->thumbnails().contains(object.handle));
    // A thumbnail smaller than the place it is drawn in keeps its own size. It is not marked as a
    // document preview, because the phone supplied it.
    EXPECT_EQ(browser->thumbnails().at(object.handle).size(), QSize(4, 3));
    EXPECT_TRUE(browser->documentPreviews().empty());
    EXPECT_EQ(stored.count(), 1);

    request(*browser, object);
    EXPECT_EQ(commandsOf(getThumb), 1) << "a stored picture is not asked for again";
    EXPECT_EQ(reads(), 0) << "a photo never leaves the phone in full for its picture";
}

TEST_F(Thumbnails, BadThumbnailsMarkTheObjectFailedForGood) {
    struct Case {
        const char *what;
        std::optional<std::vector<std::uint8_t>> thumbnail; // none: the phone has none
    };
    const Case cases[] = {
        {"the phone refuses", std::nullopt},
        {"bytes that are no picture",
         std::vector<std::uint8_t>{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'g'}},
        {"a picture cut short",
         [] {
             // Half of the file still starts like a PNG, so the format is recognised and the
             // decoder runs out of data later on.
             std::vector<std::uint8_t> png = pngOf({8, 8});
             png.resize(png.size() / 2);
             return png;
         }()},
        {"huge declared dimensions", hugeBitmap()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // The count runs on over all cases, so each one compares with its own starting point: two
        // requests may add one command.
        const int asked = commandsOf(getThumb);
        const MTPObject object = c.thumbnail ? photo(*c.thumbnail) : added("plain.jpg", "no exif");
        request(*browser, object);
        EXPECT_TRUE(browser->failedThumbnails().contains(object.handle));
        EXPECT_FALSE(browser->thumbnails().contains(object.handle));
        request(*browser, object);
        EXPECT_EQ(commandsOf(getThumb), asked + 1) << "a failed object is not asked again";
    }
}

TEST_F(Thumbnails, ACancelledRequestIsNotAFailureAndIsAskedAgain) {
    const MTPObject object = photo(pngOf({2, 2}));
    std::stop_source stop;
    // Stopped before the request starts, so not even the thumbnail command goes out.
    stop.request_stop();
    request(*browser, object, stop.get_token());
    EXPECT_FALSE(browser->failedThumbnails().contains(object.handle));
    EXPECT_FALSE(browser->thumbnails().contains(object.handle));
    EXPECT_EQ(commandsOf(getThumb), 0);

    // Nothing was recorded for the cancelled request, so the same object can still get its
    // picture.
    request(*browser, object);
    EXPECT_TRUE(browser->thumbnails().contains(object.handle)) << "shown again, asked again";
}

TEST_F(Thumbnails, ADocumentThePhoneListsAThumbnailForNeverGetsAPreview) {
    MTPObject object = added("notes.txt", "some notes");
    // The listed format alone moves this text file from the drawing path to the phone's thumbnail.
    // When that fails there is no way back to drawing, although the file could be copied.
    object.thumbFormat = mtpkit::MTPObjectFormat::jpeg;
    request(*browser, object);
    EXPECT_EQ(commandsOf(getThumb), 1);
    EXPECT_TRUE(browser->failedThumbnails().contains(object.handle)) << "the phone has none to give";
    EXPECT_EQ(reads(), 0);
    EXPECT_TRUE(browser->documentPreviews().empty());
}

TEST_F(Thumbnails, FoldersAndUnknownKindsGetNothing) {
    const std::uint32_t handle = phone.addFolder(internal, MTPRootHandle, "Music");
    load();
    // None of these has a picture source, so the request ends without a command. They are not
    // marked as failed either, since nothing was tried.
    for (const MTPObject &object :
         {listed(handle), added("README", "no extension"), added("a.bin", "data")}) {
        SCOPED_TRACE(object.name);
        request(*browser, object);
        EXPECT_FALSE(browser->thumbnails().contains(object.handle));
        EXPECT_FALSE(browser->failedThumbnails().contains(object.handle));
    }
    EXPECT_EQ(commandsOf(getThumb), 0);
    EXPECT_EQ(reads(), 0);
}

TEST_F(Thumbnails, ATextDocumentIsDrawnFromACopyThatDoesNotStay) {
    const MTPObject object = added("notes.txt", "Shopping\nmilk\nbread\n");
    QSignalSpy marked(browser.get(), &BrowserModel::documentPreviewsChanged);
    request(*browser, object);
    ASSERT_TRUE(browser->thumbnails().contains(object.handle));
    const QImage &image = browser->thumbnails().at(object.handle);
    const qreal scale = DocumentPreview::scale();
    // The picture is square, 64 logical units a side, and holds more pixels on a dense screen: a
    // scale of 2 gives 128 by 128. The pixel ratio set on the image lets it be drawn at 64 again.
    EXPECT_EQ(image.size(), QSize(64, 64) * scale);
    EXPECT_EQ(image.devicePixelRatio(), scale);
    // The mark tells a picture drawn from the document apart from a thumbnail made by the phone.
    EXPECT_EQ(browser->documentPreviews(), BrowserModel::Selection{object.handle});
    EXPECT_EQ(marked.count(), 1);
    EXPECT_THAT(leftInThumbnails(), ::testing::IsEmpty());
}

TEST_F(Thumbnails, DocumentSizesFromOneByteToEightMebibytesArePreviewed) {
    struct Case {
        std::uint64_t size;
        bool previewed;
    };
    // The upper bound is inclusive: 8 x 1,024 x 1,024 = 8,388,608 bytes is still drawn, one byte
    // more is not. An empty document is left out as well.
    for (const Case c : {Case{0, false}, Case{8'388'608, true}, Case{8'388'609, false}}) {
        SCOPED_TRACE(c.size);
        const std::uint32_t handle =
            phone.addFile(internal, MTPRootHandle, "log" + std::to_string(c.size) + ".txt",
                          std::make_shared<mtpkit::sim::GeneratedContent>(c.size));
        load();
        const MTPObject object = listed(handle);
        // The answer of applies settles the rest: where it is false, nothing is read, stored or
        // marked as failed.
        EXPECT_EQ(DocumentPreview::applies(object), c.previewed);
        const int before = reads();
        request(*browser, object);
        EXPECT_EQ(browser->thumbnails().contains(object.handle), c.previewed);
        EXPECT_EQ(reads() > before, c.previewed) << "only a previewed document is copied";
        EXPECT_FALSE(browser->failedThumbnails().contains(object.handle));
    }
    EXPECT_THAT(leftInThumbnails(), ::testing::IsEmpty());
}

TEST_F(Thumbnails, AHostilePhonesThumbnailIsBoundedInTheBytesReadAndThePixelsKept) {
    const int side = drawnSide();
    const MTPObject tooLong = photo(std::vector<std::uint8_t>(BrowserModel::thumbnailBytesRead + 1, 0xFF));
    request(*browser, tooLong);
    EXPECT_TRUE(browser->failedThumbnails().contains(tooLong.handle)) << "more bytes than are read";

    struct Case {
        QSize sent;
        QSize kept;
    };
    // The longer side is brought down to the drawn side and the proportions stay. With a side of
    // 128, 1600 by 1200 would be kept as 128 by 96. The last case is already smaller and is stored
    // unchanged.
    for (const Case c : {Case{{2400, 2400}, {side, side}}, Case{{1600, 1200}, {side, side * 3 / 4}},
                         Case{{side / 2, side / 4}, {side / 2, side / 4}}}) {
        SCOPED_TRACE(testing::Message() << c.sent.width() << "x" << c.sent.height());
        const std::vector<std::uint8_t> jpeg = pictureOf(c.sent, "JPEG");
        // Keeps the two bounds apart: a file over the byte limit would be refused before its pixel
        // size mattered.
        ASSERT_LE(jpeg.size(), BrowserModel::thumbnailBytesRead);
        const MTPObject object = photo(jpeg);
        request(*browser, object);
        ASSERT_TRUE(browser->thumbnails().contains(object.handle));
        EXPECT_EQ(browser->thumbnails().at(object.handle).size(), c.kept) << "no larger than it is drawn";
    }
}

TEST_F(Thumbnails, PicturesAreDecodedOnTheBrowsersPictureThreadNotTheMainThread) {
    const MTPObject object = photo(pictureOf({1600, 1200}, "JPEG"));
    std::promise<void> release;
    // Occupies the picture queue until the promise is set, so a decode posted later has to wait
    // behind it. The shared future can be copied, and with it the lambda.
    browser->pictureQueue()->post([released = release.get_future().share()] { released.wait(); });
    bool stored = false;
    // Started without waiting for its end. The flag and the browser are passed by reference, which
    // holds because the test runs on until the flag is set.
    [](BrowserModel &browser, MTPObject object, bool &stored) -> QCoro::Task<> {
        co_await browser.thumbnail(object);
        stored = true;
    }(*browser, object, stored);
    // A call queued on the phone behind the thumbnail resumes after it has.
    bool phoneAnswered = false;
    [](std::shared_ptr<mtpkit::MTPDevice> mtp, bool &answered) -> QCoro::Task<> {
        co_await deviceCall(mtp, {}, [](mtpkit::MTPDevice &) {});
        answered = true;
    }(device->mtp(), phoneAnswered);
    runUntil([&] { return phoneAnswered; });
    // The phone has delivered the bytes by now, so the one step still missing is the decoding.
    // Decoding on the main thread would have stored the picture already.
    EXPECT_FALSE(stored);
    EXPECT_TRUE(browser->thumbnails().empty()) << "the picture waits for its thread";

    release.set_value();
    runUntil([&] { return stored; });
    EXPECT_TRUE(browser->thumbnails().contains(object.handle));
}

TEST_F(Thumbnails, TheCacheIsAlsoEmptiedWholeBeforeItsPixelsPassTheirBound) {
    // Pictures of exactly the drawn side are not scaled down, so each takes the most room that a
    // square thumbnail can.
    const std::vector<std::uint8_t> picture = pngOf({drawnSide(), drawnSide()});
    const MTPObject first = photo(picture);
    request(*browser, first);
    ASSERT_TRUE(browser->thumbnails().contains(first.handle));
    const std::size_t each = browser->thumbnailBytes();
    // Whole pictures that fit into the byte bound; the division drops the remainder. The check
    // below makes sure that the limit on their number is not reached first.
    const std::size_t fit = BrowserModel::thumbnailCacheBytes / each;
    ASSERT_LT(fit, BrowserModel::thumbnailLimit) << "the bytes bind before the count";
    for (std::size_t i = 1; i <= fit; ++i) {
        const std::uint32_t handle =
            phone.addFile(internal, MTPRootHandle, "B" + std::to_string(i) + ".jpg", "jpeg");
        phone.setThumbnail(handle, picture);
    }
    load();
    std::vector<MTPObject> photos;
    // Picks the new photos by their first letter, which leaves out the IMG_ photo that is already
    // stored.
    for (const MTPObject &object : browser->items())
        if (object.name.starts_with("B"))
            photos.push_back(object);
    ASSERT_EQ(photos.size(), fit);

    // Together with the first photo this fills the cache exactly. If 5 fit, 4 more are requested
    // here and 5 are stored.
    for (std::size_t i = 0; i + 1 < fit; ++i)
        request(*browser, photos[i]);
    EXPECT_EQ(browser->thumbnails().size(), fit);
    EXPECT_EQ(browser->thumbnailBytes(), fit * each);
    // One more would pass the bound, so the cache is emptied before the picture goes in. What
    // remains is this one, and the byte count starts over with it.
    request(*browser, photos[fit - 1]);
    EXPECT_EQ(browser->thumbnails().size(), 1u);
    EXPECT_EQ(browser->thumbnailBytes(), each);
}

TEST_F(Thumbnails, APDFsFirstPageIsDrawnAndOneThatIsNoPDFFails) {
    const qreal scale = DocumentPreview::scale();
    const MTPObject paper = added("paper.pdf", pdfOf(200, 100));
    request(*browser, paper);
    ASSERT_TRUE(browser->thumbnails().contains(paper.handle));
    EXPECT_TRUE(browser->documentPreviews().contains(paper.handle));
    const QImage &page = browser->thumbnails().at(paper.handle);
    // The page is twice as wide as high, so its width fills the side and its height takes half.
    // One pixel of tolerance allows for rounding.
    EXPECT_NEAR(page.width(), DocumentPreview::side * scale, 1);
    EXPECT_NEAR(page.height(), DocumentPreview::side * scale / 2, 1);
    EXPECT_EQ(page.devicePixelRatio(), scale);
    // Samples the middle of each half of the page, away from the edge between them. The thresholds
    // leave room for small differences in rendering.
    EXPECT_LT(qGray(page.pixel(page.width() / 4, page.height() / 2)), 40) << "the black half";
    EXPECT_GT(qGray(page.pixel(page.width() * 3 / 4, page.height() / 2)), 215) << "the white half";

    // The extension leads to a copy and an attempt to draw, and the content then decides. The copy
    // has to go after a failure too.
    const MTPObject fake = added("fake.pdf", "not a PDF at all");
    request(*browser, fake);
    EXPECT_TRUE(browser->failedThumbnails().contains(fake.handle));
    EXPECT_THAT(leftInThumbnails(), ::testing::IsEmpty());
}

TEST_F(Thumbnails, KindsThatCannotBeDrawnFailWithoutAskingThePhone) {
    for (const char *name : {"letter.docx", "slides.pptx", "book.epub", "styled.rtf"}) {
        SCOPED_TRACE(name);
        const MTPObject object = added(name, "document bytes");
        // These count as documents, yet no content is read: they are turned down before a copy is
        // made, and marked so that they are not tried again.
        ASSERT_TRUE(DocumentPreview::applies(object));
        request(*browser, object);
        EXPECT_TRUE(browser->failedThumbnails().contains(object.handle));
    }
    EXPECT_EQ(reads(), 0);
    EXPECT_THAT(leftInThumbnails(), ::testing::IsEmpty());
}

TEST_F(Thumbnails, AFailedOrCancelledCopyLeavesNoFolderAndOnlyTheFailureIsRemembered) {
    const MTPObject refused = added("refused.txt", "text");
    // Refuses both kinds of partial read, so that falling back from one to the other cannot save
    // the copy.
    phone.faults().answer(getPartialObject64, 0x2002, 2);
    phone.faults().answer(getPartialObject, 0x2002, 2);
    request(*browser, refused);
    EXPECT_TRUE(browser->failedThumbnails().contains(refused.handle));

    const MTPObject cancelled = added("cancelled.txt", "text");
    std::stop_source stop;
    stop.request_stop();
    request(*browser, cancelled, stop.get_token());
    EXPECT_FALSE(browser->failedThumbnails().contains(cancelled.handle));
    EXPECT_FALSE(browser->thumbnails().contains(cancelled.handle));
    EXPECT_THAT(leftInThumbnails(), ::testing::IsEmpty());
}

TEST_F(Thumbnails, ADocumentCutShortIsAFailureNotAPicture) {
    // The listing promised more than the phone then sends.
    MTPObject object = added("short.txt", "only these bytes");
    // The phone holds 16 bytes while the object promises 116. The part that arrives would make a
    // readable text, but it must not be drawn as if it were the whole document.
    object.size += 100;
    request(*browser, object);
    EXPECT_TRUE(browser->failedThumbnails().contains(object.handle));
    EXPECT_FALSE(browser->thumbnails().contains(object.handle));
    EXPECT_THAT(leftInThumbnails(), ::testing::IsEmpty());
}

TEST_F(Thumbnails, TwoPreviewsOfOneDocumentAtOnceEachCopyInAFolderOfTheirOwn) {
    const MTPObject object = added("shared.txt", "twenty bytes of text");
    // Reads of four bytes each, so the two copies take turns on the phone's queue.
    phone.faults().capPartialReads(4);
    int ended = 0;
    // Starts both requests before either can finish, so the second finds no stored picture and
    // makes a copy of its own. The counter is a reference to a local, which the wait for both
    // endings keeps valid.
    for (int i = 0; i < 2; ++i)
        [](BrowserModel &browser, MTPObject object, int &ended) -> QCoro::Task<> {
            co_await browser.thumbnail(object);
            ++ended;
        }(*browser, object, ended);
    ManualClock::settle();
    runUntil([&] { return ended == 2; });
    EXPECT_FALSE(browser->failedThumbnails().contains(object.handle));
    EXPECT_TRUE(browser->thumbnails().contains(object.handle));
    // 20 bytes in reads of 4 make 5 reads for each copy, so 10 for the two. Fewer would mean that
    // a copy was shared.
    EXPECT_EQ(reads(), 10) << "each copy read the whole file";
    EXPECT_THAT(leftInThumbnails(), ::testing::IsEmpty());
}

TEST_F(Thumbnails, TheCacheIsEmptiedWholeOnlyPastItsBound) {
    const std::vector<std::uint8_t> png = pngOf({1, 1});
    std::vector<MTPObject> photos;
    // Two photos more than the limit, numbered from 0: with a limit of 2,000 that is P0 to P2001.
    // The listing is loaded once, by the documents added next.
    for (std::size_t i = 0; i <= BrowserModel::thumbnailLimit + 1; ++i) {
        const std::uint32_t handle =
            phone.addFile(internal, MTPRootHandle, "P" + std::to_string(i) + ".jpg", "jpeg");
        phone.setThumbnail(handle, png);
    }
    const MTPObject document = added("notes.txt", "notes");
    const MTPObject secondDocument = added("more.txt", "more");
    for (const MTPObject &object : browser->items())
        if (object.fileExtension() == "jpg")
            photos.push_back(object);
    ASSERT_EQ(photos.size(), BrowserModel::thumbnailLimit + 2);

    request(*browser, document);
    // The document and 1,999 photos make 2,000, which is exactly the limit.
    for (std::size_t i = 0; i + 1 < BrowserModel::thumbnailLimit; ++i)
        request(*browser, photos[i]);
    ASSERT_EQ(browser->thumbnails().size(), BrowserModel::thumbnailLimit);
    request(*browser, photos[BrowserModel::thumbnailLimit - 1]);
    EXPECT_EQ(browser->thumbnails().size(), BrowserModel::thumbnailLimit + 1)
        << "2,000 cached: one more is added";
    EXPECT_EQ(browser->documentPreviews(), BrowserModel::Selection{document.handle});

    // A phone thumbnail past the bound leaves the document marks alone.
    request(*browser, photos[BrowserModel::thumbnailLimit]);
    // The cache held 2,001 pictures, which is past the limit, so it was emptied before this one
    // went in. The document's own picture went with the rest, although its mark stays.
    EXPECT_EQ(browser->thumbnails().size(), 1u);
    EXPECT_EQ(browser->documentPreviews(), BrowserModel::Selection{document.handle});

    // Fills the cache up again: the one picture left and 2,000 photos make 2,001, so that the next
    // store empties it once more.
    for (std::size_t i = 0; i < BrowserModel::thumbnailLimit; ++i)
        request(*browser, photos[i]);
    ASSERT_EQ(browser->thumbnails().size(), BrowserModel::thumbnailLimit + 1);
    // This time a drawn document causes the emptying, and the marks are reset with the pictures:
    // the first document's mark is gone and the new one stands alone.
    request(*browser, secondDocument);
    EXPECT_EQ(browser->thumbnails().size(), 1u);
    EXPECT_EQ(browser->documentPreviews(), BrowserModel::Selection{secondDocument.handle});
}
