/*
 * Checks the texts made from a finished transfer's record: the one-line history detail, the rows
 * of the details view and whether the file on the computer still exists. Each test starts from the
 * fixture's record() and changes only the fields it is about. The time zone, the locale and the
 * current time are fixed, so the expected dates and sizes hold on any machine. The current time is
 * passed in, because the form of a date depends on it.
 */
#include "app/ui/transfers/TransferRecordTexts.h"
#include "testsupport/app/EnglishLocale.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/app/TimeZone.h"

#include <QFile>

#include <gtest/gtest.h>

#include <limits>

using namespace corvane;
using namespace corvane::TransferRecordTexts;
using Outcome = TransferRecord::Outcome;

namespace {

class TransferRecordTextsTest : public ::testing::Test {
protected:
    // A completed download that ended an hour before now, hence "11:00 AM" in the expected texts.
    // No start time is set, so a test that wants a "Started" row must add one.
    TransferRecord record(std::uint64_t size, std::optional<double> duration,
                          Outcome outcome = Outcome::completed()) {
        TransferRecord made;
        made.name = "IMG_1.jpg";
        made.deviceName = "Pixel 7";
        made.phonePath = "Internal shared storage/DCIM/IMG_1.jpg";
        made.macPath = "/home/someone/Pictures/IMG_1.jpg";
        made.size = size;
        made.outcome = std::move(outcome);
        made.finishedAt = now - std::chrono::hours(1);
        made.duration = duration;
        return made;
    }

    TimeZone zone{"UTC0"};
    EnglishLocale locale;
    // Thursday, 1 January 2026, 12:00 UTC.
    const mtpkit::Date now = mtpkit::Date(std::chrono::seconds(1767225600 + 12 * 3600));
};

TEST_F(TransferRecordTextsTest, HistoryDetails) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    struct Case {
        TransferRecord record;
        const char *detail;
    };
    TransferRecord yesterday = record(500, 3);
    // Exactly a day earlier falls on another date, so the text gives the date along with the time.
    yesterday.finishedAt = now - std::chrono::hours(24);
    // The first two cases sit on either side of a limit: at 1,048,576 bytes the duration is left
    // out, one byte more brings it in, though both sizes read "1 MB". A missing duration is left
    // out at any size, while NaN reads as "under a second".
    const Case cases[] = {
        {record(1'048'576, 3), "1 MB — 11:00 AM"},
        {record(1'048'577, 3), "1 MB — completed in 3s, 11:00 AM"},
        {record(1'048'577, std::nullopt), "1 MB — 11:00 AM"},
        {record(5'000'000, nan), "5 MB — completed in under a second, 11:00 AM"},
        {record(10, 1, Outcome::cancelled()), "Cancelled — 11:00 AM"},
        {record(10, 1, Outcome::failed("The phone said <b>no</b> & left")),
         "The phone said <b>no</b> & left — 11:00 AM"},
        {yesterday, "500 bytes — Dec 31, 2025 12:00 PM"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(historyDetail(c.record, now), QString::fromUtf8(c.detail)) << c.detail;
    // Numbers from a damaged history file: no undefined behaviour, some text.
    for (double duration : {infinity, -infinity, 1e300, -1.0})
        EXPECT_TRUE(historyDetail(record(5'000'000, duration), now).startsWith("5 MB — completed in "))
            << duration;
    // The speed is the last row. 5,000,000 bytes over an infinite time is 0. A negative time is
    // raised to a thousandth of a second, and 5,000,000 / 0.001 gives 5 GB/s; the duration of 0 in
    // the next test gives 2 GB/s from 2 MB in the same way.
    EXPECT_EQ(details(record(5'000'000, infinity), "Completed", true).back().value, "Zero KB/s");
    EXPECT_EQ(details(record(5'000'000, -infinity), "Completed", true).back().value, "5 GB/s");
}

TEST_F(TransferRecordTextsTest, DetailRows) {
    TransferRecord download = record(2'000'000, 0);
    // One second before the end, at 10:59:59. The "Time" row still says "under a second", because
    // it comes from the recorded duration of 0 and not from the two times.
    download.startedAt = now - std::chrono::seconds(3601);
    EXPECT_EQ(details(download, status(download), true),
              std::vector<DetailRow>({{"Type", "Download from phone"},
                                      {"From", "Pixel 7: Internal shared storage/DCIM/IMG_1.jpg"},
                                      {"To", "/home/someone/Pictures/IMG_1.jpg"},
                                      {"Size", "2 MB"},
                                      {"Status", "Completed"},
                                      {"Started", "Jan 1, 2026 10:59:59 AM"},
                                      {"Finished", "Jan 1, 2026 11:00:00 AM"},
                                      {"Time", "under a second"},
                                      {"Average speed", "2 GB/s"}}));

    // With no start time and no duration, the rows for start, time and speed are left out and not
    // shown empty. An empty computer path becomes a dash, and an empty device name drops the
    // "Pixel 7: " prefix from the phone's path.
    TransferRecord upload = record(10, std::nullopt, Outcome::failed("Disk full"));
    upload.isDownload = false;
    upload.deviceName.clear();
    upload.macPath.clear();
    EXPECT_EQ(details(upload, status(upload), true),
              std::vector<DetailRow>({{"Type", "Upload to phone"},
                                      {"From", "—"},
                                      {"To", "Internal shared storage/DCIM/IMG_1.jpg"},
                                      {"Size", "10 bytes"},
                                      {"Status", "Disk full"},
                                      {"Finished", "Jan 1, 2026 11:00:00 AM"}}));
    // The same download gave nine rows above; without "Finished", "Time" and "Average speed" six
    // remain.
    EXPECT_EQ(details(download, "Waiting — 2 MB", false).size(), 6u) << "a live transfer: no finish rows";
}

TEST_F(TransferRecordTextsTest, TheMacFileIsLookedUpOnDisk) {
    TemporaryXdg xdg;
    TransferRecord made = record(10, 1);
    made.macPath = QString::fromStdString((xdg.home() / "kept.jpg").string());
    EXPECT_FALSE(macFileExists(made));
    QFile file(made.macPath);
    // Opening for writing creates the file, and an empty one is enough: the size of 10 in the
    // record is not compared with it.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(macFileExists(made));
    // An empty path counts as no file, even though the file made above is still there.
    made.macPath.clear();
    EXPECT_FALSE(macFileExists(made));
}

} // namespace
