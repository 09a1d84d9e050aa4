/*
 * Checks what a transfer's row shows: its name, its line of detail and the fraction for its
 * progress bar. Each test builds a TransferItem, sets the fields a running app would set and
 * passes it to TransferRowValues::of, so no widget is needed. The tables cover uploads in each
 * state listed and downloads that already hold part of their file. The last test covers names with
 * hidden characters.
 */
#include "app/ui/transfers/TransferRowValues.h"
#include "testsupport/app/EnglishLocale.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

using namespace corvane;
using State = TransferItem::State;

namespace {

TEST(TransferRowValues, ValuesByState) {
    EnglishLocale locale;
    struct Case {
        State state;
        std::uint64_t total, transferred;
        double speed, activeSeconds;
        std::optional<QString> drive;
        double fraction;
        const char *detail;
    };
    // With 5 MB left at 1 MB/s the row says "5s left"; at speed 0 both speed and time are left
    // out, which also avoids a division by zero. When 12 of 10 bytes are reported, the fraction
    // stops at 1 but the text keeps the real count. A completed item has fraction 1 even with 0
    // bytes counted, and an empty file does not divide 0 by 0.
    const Case cases[] = {
        {State::queued(), 2'000'000, 0, 0, 0, std::nullopt, 0, "Waiting — 2 MB"},
        {State::queued(), 2'000'000, 0, 0, 0, QString("Backup"), 0,
         "Waiting for “Backup” — connect it to carry on"},
        {State::running(), 10'000'000, 5'000'000, 1'000'000, 0, std::nullopt, 0.5,
         "5 MB of 10 MB — 1 MB/s, 5s left"},
        {State::running(), 0, 0, 0, 0, std::nullopt, 0, "Zero KB of Zero KB"},
        {State::running(), 10, 12, 0, 0, std::nullopt, 1, "12 bytes of 10 bytes"},
        {State::completed(), 2'000'000, 0, 0, 0.4, std::nullopt, 1, "2 MB — completed in under a second"},
        {State::completed(), 0, 0, 0, 0, std::nullopt, 1, "Zero KB"},
        {State::cancelled(), 10, 5, 0, 0, std::nullopt, 0.5, "Cancelled"},
        {State::failed("<b>Disk</b> & full"), 10, 0, 0, 0, std::nullopt, 0, "<b>Disk</b> & full"},
    };
    for (const Case &c : cases) {
        TransferItem item(TransferItem::Direction::upload, 7, "IMG.jpg", c.total);
        item.setState(c.state);
        item.setTransferredBytes(c.transferred);
        item.setBytesPerSecond(c.speed);
        item.setActiveSeconds(c.activeSeconds);
        // Only a queued case names a drive; its text then replaces the size, since the transfer
        // can't go on before the drive is back.
        if (c.drive)
            item.setWaitingFor(MacDrive{.id = "drive", .name = *c.drive});
        const TransferRowValues values = TransferRowValues::of(item);
        EXPECT_EQ(values.detail, QString::fromUtf8(c.detail)) << c.detail;
        // Exact comparison of doubles works because 0, 0.5 and 1 have exact binary forms. A case
        // such as 1/3 would need a tolerance.
        EXPECT_EQ(values.fraction, c.fraction) << c.detail;
        EXPECT_FALSE(values.isDownload);
    }
}

} // namespace

namespace {

TEST(TransferRowValues, ADownloadShowsTheNameItIsWrittenUnderAndWhatItAlreadyHolds) {
    EnglishLocale locale;
    struct Case {
        const char *name;
        State state;
        std::uint64_t kept;
        const char *detail;
    };
    // A waiting or failed download adds "400 KB of 1 MB" only when some bytes are kept. With none,
    // the waiting row shows the full size alone and the failed one just its message.
    const Case cases[] = {
        {"waiting with nothing here yet", State::queued(), 0, "Waiting — 1 MB"},
        {"paused or resumed", State::queued(), 400'000, "Waiting — 400 KB of 1 MB"},
        {"cut off by its phone", State::failed("Phone disconnected"), 400'000,
         "Phone disconnected — 400 KB of 1 MB"},
        {"failed with nothing kept", State::failed("Disk full"), 0, "Disk full"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TransferItem item(TransferItem::Direction::download, 7, "big400.bin", 1'000'000);
        item.setDestinationFolder(std::filesystem::path("/d"));
        auto record = std::make_shared<mtpkit::PartialRecord>();
        // The bytes already held come from the size in the partial file's identity; this test
        // never sets the item's transferred bytes.
        record->setIdentity(mtpkit::PartialIdentity{.device = 1, .inode = 2, .size = c.kept});
        item.setPartialDownload(PartialDownload{
            .partial = "/d/.big400 (1).bin.part", .target = "/d/big400 (1).bin", .record = record});
        item.setState(c.state);
        const TransferRowValues values = TransferRowValues::of(item);
        // The item was created as "big400.bin", so the "(1)" can come only from the target path,
        // and the hidden partial file's name must not appear.
        EXPECT_EQ(values.name, "big400 (1).bin");
        EXPECT_EQ(values.detail, QString::fromUtf8(c.detail));
    }
}

} // namespace

namespace {

// An upload keeps the name of the file on this computer, which may hold anything: its row
// shows hidden characters, so that no name can pose as another.
TEST(TransferRowValues, AnUploadsNameShowsItsHiddenCharacters) {
    // U+202E makes the text after it run from right to left, so "txt.exe" would appear as
    // "exe.txt" and the program would look like a text file. Written out as its code, it no longer
    // turns the text around.
    TransferItem item(TransferItem::Direction::upload, 7, QString::fromUtf8("rtl\u202Etxt.exe"), 3);
    EXPECT_EQ(TransferRowValues::of(item).name, QString::fromUtf8("rtl‹U+202E›txt.exe"));
    // A line break is made visible in the same way, which keeps the name on one line of the row.
    TransferItem lines(TransferItem::Direction::upload, 7, QStringLiteral("line1\nline2.txt"), 3);
    EXPECT_EQ(TransferRowValues::of(lines).name, QString::fromUtf8("line1‹U+000A›line2.txt"));
}

} // namespace
