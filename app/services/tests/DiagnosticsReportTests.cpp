// The diagnostics report: its layout line by line, what it leaves out, and how texts from
// phones and other programs are kept to their line.
#include "app/appmodel/tests/AppModelFixture.h"
#include "app/platform/AppInfo.h"
#include "app/platform/Describe.h"
#include "app/services/Diagnostics.h"
#include "app/services/SystemFacts.h"
#include "testsupport/app/Finish.h"
#include "testsupport/app/TimeZone.h"

#include "MTPKit/device/MTPDevice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace corvane::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Builds diagnostics reports from a model with simulated phones, transfers and events, and
// compares the text exactly, so a changed word or space in a compared section fails. The fixture
// fixes what would differ between computers: time zone, app version and system facts. reportNow()
// runs the asynchronous report to its end and section() cuts out the part a test is about. The
// plain tests further down call the helpers that word single transfers, operations and ports, or
// read the system facts from files, without a model.
class DiagnosticsReportTest : public AppModelTest {
protected:
    QString reportNow(std::vector<fs::path> crashReports = {}) {
        Outcome<QString> made = finish(Diagnostics::report(*model, std::move(crashReports)));
        // ADD_FAILURE does not stop the test, so the error is reported here and the caller goes on
        // with an empty text.
        if (made.error)
            ADD_FAILURE() << corvane::describe(made.error).toStdString();
        return made.value.value_or(QString());
    }
    // The lines from the heading of `title` to the next heading.
    QString section(const QString &report, const QString &title) {
        // The title is matched by its beginning, so "Phones" also finds "== Phones (3 connected)
        // ==".
        const qsizetype start = report.indexOf(QStringLiteral("== ") + title);
        const qsizetype end = report.indexOf(QStringLiteral("\n\n=="), start);
        // The + 1 keeps the line end of the section's last line and drops the blank line after it:
        // from 100 with the blank line found at 150, 51 characters are taken. The last section has
        // no heading after it, and -1 takes the rest of the report.
        return report.mid(start, end < 0 ? -1 : end - start + 1);
    }

    // One hour ahead of UTC in winter, so the clock's midnight appears as 01:00:00 and a time
    // printed in UTC would be noticed.
    TimeZone zone{"Europe/Berlin"};
    AppInfo::FactsScope appFacts{std::make_shared<AppInfo::Facts>(
        AppInfo::Facts{QStringLiteral("2.1"), QStringLiteral("dev-IIIII"), QString(), QString(), {}})};
    // The memory is 16 times 1024³ bytes plus a remainder, and the report must still say 16 GB.
    // The missing model must appear as a question mark.
    SystemFacts::Scope systemFacts{std::make_shared<SystemFacts>(
        SystemFacts{QStringLiteral("Debian GNU/Linux 12 (bookworm)"), QStringLiteral("6.1.0-18-amd64"),
                    QStringLiteral("x86_64"), std::nullopt, 17'179'869'184 + 1'000'000})};
};

} // namespace

TEST_F(DiagnosticsReportTest, WithoutPhonesOrEventsEverySectionSaysSo) {
    defaults->set("resumeTransfers", false);
    defaults->set("rememberTransferHistory", "no"); // not a Bool: on
    defaults->set("rememberBrowserLocation", true);

    // The whole report, to fix the order of the sections and the blank lines between them. start()
    // is not called, so not even the event of Corvane's own start is listed.
    EXPECT_EQ(reportNow(),
              QStringLiteral("Corvane Diagnostics\n"
                             "Created: 2026-01-01 01:00:00 (Europe/Berlin)\n"
                             "Left out: phone serial numbers,\n"
                             "the user name and computer name, and file names.\n"
                             "\n"
                             "== App ==\n"
                             "Version: 2.1 (build dev-IIIII)\n"
                             "Running since: ?\n"
                             "Settings: resume transfers off, transfer history on, return to last "
                             "folder on\n"
                             "\n"
                             "== Computer ==\n"
                             "System: Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)\n"
                             "Architecture: x86_64\n"
                             "Model: ?\n"
                             "Memory: 16 GB\n"
                             "\n"
                             "== Phones (0 connected) ==\n"
                             "None\n"
                             "\n"
                             "== Transfers ==\n"
                             "Queued 0, running 0, completed 0, cancelled 0, failed 0\n"
                             "\n"
                             "== Events (oldest first) ==\n"
                             "None\n"
                             "\n"
                             "== Crash reports ==\n"
                             "No Corvane crash reports from the last 30 days.\n"));
}

TEST_F(DiagnosticsReportTest, PhonesInUseAndReadyWithTextsThatWouldBreakTheirLines) {
    start();
    const Phone held = makePhone("HELD-0001", "Pixel_7", "Google");
    // Held before the phone is plugged in, so that it comes up as in use. This owner is known by
    // name and process; the second phone's is not, which gives "another app" and "unknown".
    discovery->holdInterface(*held, mtpkit::USBOwner{"backup-tool", 4242});
    plugIn(held).setNickname(QStringLiteral("Ann's phone"));
    const Phone unknown = makePhone("HELD-0002", "Galaxy", "Samsung");
    discovery->holdInterface(*unknown, std::nullopt);
    ConnectedDevice &galaxy = plugIn(unknown);
    // The same as the phone's model, and the report counts that as no nickname.
    galaxy.setNickname(QStringLiteral("Galaxy"));
    mtpkit::sim::PhoneIdentity odd;
    odd.serial = "ODD-0003";
    odd.manufacturer = "Fair\nphone";
    // Line breaks in what a phone says of itself must not start a new line in the report: each
    // such character is written out as a visible mark, so "\r\n" in the version gives two.
    odd.model = "FP5";
    odd.version = "v1\r\n2";
    // Nothing but separators, which the report must show as "none".
    odd.vendorExtension = " ; ;; ";
    auto ready = std::make_shared<mtpkit::sim::SimulatedPhone>(odd, phoneClock);
    ready->addStorage(mtpkit::sim::PhoneStorage::internal());
    ready->setBatteryLevel(64);
    phones.push_back(ready);
    ConnectedDevice &fairphone = plugIn(ready);
    // No object has this handle, so the phone refuses and the refusal lands among its recent
    // protocol errors. The exception is swallowed inside the call because only that record matters
    // here.
    finish(deviceCall(fairphone.mtp(), std::stop_token(), [](mtpkit::MTPDevice &device) {
        try {
            device.deleteObject(0x4242);
        } catch (const std::exception &) {
        }
    }));
    // In an event's text a line break becomes a space, unlike in the names of phones.
    EventLog::add(QStringLiteral("Copy failed:\n“DSC_0001.JPG”"));

    const QString report = reportNow();
    // Lines depend on the state: the conflicting app is listed only for phones in use, the battery
    // only for the ready one. An underscore in the model becomes a space here, while the event of
    // attaching keeps it.
    EXPECT_EQ(section(report, "Phones"),
              "== Phones (3 connected) ==\n"
              "Phone 1: Google Pixel 7\n"
              "  USB: vendor 0x18D1, product 0x4EE1, MTP interface\n"
              "  Serial number: redacted. Nickname: set (not shown)\n"
              "  Software: unknown\n"
              "  State: in use by backup-tool\n"
              "  Conflicting app: backup-tool (pid 4242)\n"
              "  Storages: none\n"
              "  MTP: interface closed, session closed, last transaction 0\n"
              "  MTP extension: unknown; 0 operations; partial reads no\n"
              "  Recent protocol errors: none\n"
              "Phone 2: Samsung Galaxy\n"
              "  USB: vendor 0x18D1, product 0x4EE1, MTP interface\n"
              "  Serial number: redacted. Nickname: none\n"
              "  Software: unknown\n"
              "  State: in use by another app\n"
              "  Conflicting app: unknown\n"
              "  Storages: none\n"
              "  MTP: interface closed, session closed, last transaction 0\n"
              "  MTP extension: unknown; 0 operations; partial reads no\n"
              "  Recent protocol errors: none\n"
              "Phone 3: Fair‹U+000A›phone FP5\n"
              "  USB: vendor 0x18D1, product 0x4EE1, MTP interface\n"
              "  Serial number: redacted. Nickname: none\n"
              "  Software: v1‹U+000D›‹U+000A›2\n"
              "  State: ready\n"
              "  Storages: Internal shared storage 68.72 GB free of 68.72 GB\n"
              "  Battery: 64%\n"
              "  MTP: interface open, session open, last transaction 5\n"
              "  MTP extension: none; 22 operations; partial reads yes\n"
              "  Recent protocol errors (oldest first):\n"
              "    2026-01-01 01:00:00  DeleteObject (0x100B) response 0x2009  Invalid object handle\n");
    EXPECT_EQ(section(report, "Events"),
              "== Events (oldest first) ==\n"
              "2026-01-01 01:00:00  Corvane 2.1 (build dev-IIIII) started\n"
              "2026-01-01 01:00:00  Phone attached: Google Pixel_7 (USB 18D1:4EE1)\n"
              "2026-01-01 01:00:00  Google Pixel 7: in use by backup-tool\n"
              "2026-01-01 01:00:00  Phone attached: Samsung Galaxy (USB 18D1:4EE1)\n"
              "2026-01-01 01:00:00  Samsung Galaxy: in use by another app\n"
              "2026-01-01 01:00:00  Phone attached: Fair‹U+000A›phone FP5 (USB 18D1:4EE1)\n"
              "2026-01-01 01:00:00  Fair‹U+000A›phone FP5: ready\n"
              "2026-01-01 01:00:00  Opening Corvane for Fair‹U+000A›phone FP5\n"
              "2026-01-01 01:00:00  Copy failed: “DSC_0001.JPG”\n");
    // The report ends with exactly one line end.
    EXPECT_TRUE(report.endsWith(QStringLiteral("days.\n")));
    EXPECT_FALSE(report.endsWith(QStringLiteral("\n\n")));
    // Searched in the whole report, since a nickname or serial number could also slip into the
    // events.
    EXPECT_FALSE(report.contains(QStringLiteral("Ann's phone")));
    EXPECT_FALSE(report.contains(QStringLiteral("HELD-0001")));
}

TEST_F(DiagnosticsReportTest, AReportWaitsForAPhoneBusyInATransactionThenCompletes) {
    start();
    const Phone phone = makePhone("BUSY-0001");
    ConnectedDevice &busy = plugIn(phone);
    phone->faults().hold(0x1007); // GetObjectHandles
    std::optional<QString> listed;
    // The lambda keeps a name because its captures live in the lambda and not in the coroutine, so
    // it must outlast the listing.
    auto list = [&]() -> QCoro::Task<> {
        co_await deviceCall(busy.mtp(), std::stop_token(), [](mtpkit::MTPDevice &device) {
            return device.children(mtpkit::sim::PhoneStorage::internalID, 0xFFFFFFFF);
        });
    };
    list();
    // Blocks until the phone has the request in hand; only then is it certain that the report
    // starts during a transaction.
    ASSERT_TRUE(phone->faults().waitUntilHeld());
    std::optional<QString> made;
    // This lambda is gone at the end of the statement while its coroutine goes on. It therefore
    // captures nothing and takes references to objects that outlive it.
    [](const AppModel &model, std::optional<QString> &into) -> QCoro::Task<> {
        into = co_await Diagnostics::report(model, {});
    }(*model, made);
    // Gives the report the chance to finish too early; without this the check below would prove
    // little.
    QCoreApplication::processEvents();
    EXPECT_FALSE(made) << "the report waits for the phone's transaction";

    phone->faults().letGo();
    ManualClock::settle();
    ASSERT_TRUE(made);
    EXPECT_TRUE(made->contains("  MTP: interface open, session open, last transaction "))
        << made->toStdString();
}

TEST_F(DiagnosticsReportTest, TransfersListWhatRunsAndTheLatest15ThatDidNotComplete) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("PIXEL-0001"));
    const auto running = queueDownload(pixel, "a.jpg");
    // 420 of 1000 bytes, the 42% expected below.
    running->setTransferredBytes(420);
    const auto waiting = queueDownload(pixel, "b.mov");
    // Turned back into a waiting transfer. The start time has to go as well, or its line would
    // name one.
    waiting->setState(TransferItem::State::queued());
    waiting->setStartedAt(std::nullopt);
    for (int failed = 1; failed <= 20; ++failed) {
        // Advancing first gives each failure a second of its own: number 1 at 01:00:01, number 20
        // at 01:00:20. Of the 20 the latest 15 stay, so the list begins with number 6.
        clock->advance(1s);
        model->transfers().addFailed(TransferItem::Direction::upload, pixel,
                                     QStringLiteral("IMG_%1.HEIC").arg(failed),
                                     std::make_exception_ptr(std::runtime_error("No room\non the phone")));
    }

    const QStringList lines = section(reportNow(), "Transfers").split(u'\n');
    // Heading, counts, one running, one queued, the caption and 15 failures make 20; the last line
    // end adds an empty string to the split.
    ASSERT_EQ(lines.size(), 21);
    EXPECT_EQ(lines[1], "Queued 1, running 1, completed 0, cancelled 0, failed 20");
    EXPECT_EQ(lines[2], "  Running: download, .jpg, 1 KB, 42%, started 2026-01-01 01:00:00");
    EXPECT_EQ(lines[3], "  Queued: download, .mov, 1 KB");
    EXPECT_EQ(lines[4], "Latest that didn't complete:");
    EXPECT_EQ(lines[5], "  2026-01-01 01:00:06  upload, .heic, Zero KB, failed: No room on the phone");
    EXPECT_EQ(lines[19], "  2026-01-01 01:00:20  upload, .heic, Zero KB, failed: No room on the phone");
}

TEST(DiagnosticsDescribeTest, ATransferIsDescribedWithoutItsName) {
    using State = TransferItem::State;
    const TimeZone zone("UTC0");
    const mtpkit::Date started = mtpkit::Date(std::chrono::seconds(1767607872)); // 2026-01-05 10:11:12 UTC
    struct Case {
        const char *name;
        TransferItem::Direction direction;
        std::uint64_t total;
        std::uint64_t done;
        State state;
        double speed;
        bool started;
        bool disconnected;
        const char *described;
    };
    const auto down = TransferItem::Direction::download;
    const auto up = TransferItem::Direction::upload;
    // Only the last extension is shown, in lower case; a name without one, or with nothing before
    // its only dot, is called a file. Percentage and speed belong to running transfers: 1'344'999
    // of 3'200'000 bytes is 42%. With a total of 0 there is no percentage to work out. A cancelled
    // transfer that a disconnect interrupted gives that as its ending instead of "cancelled", and
    // a completed one has no ending at all.
    const Case cases[] = {
        {"IMG_1.JPG", down, 3'200'000, 1'344'999, State::running(), 12'500'000.9, true, false,
         "download, .jpg, 3.2 MB, 42%, 12.5 MB/s, started 2026-01-05 10:11:12"},
        {"empty.txt", down, 0, 0, State::running(), 0, false, false, "download, .txt, Zero KB"},
        {"README", up, 1'500'000, 0, State::queued(), 0, false, false, "upload, file, 1.5 MB"},
        {".hidden", up, 10, 10, State::completed(), 0, false, false, "upload, file, 10 bytes"},
        {"archive.tar.GZ", down, 10, 5, State::cancelled(), 0, true, false,
         "download, .gz, 10 bytes, started 2026-01-05 10:11:12, cancelled"},
        {"clip.mp4", down, 10, 5, State::cancelled(), 0, false, true,
         "download, .mp4, 10 bytes, interrupted by disconnect"},
        {"a.b.c", up, 10, 5, State::failed("Phone disconnected"), 0, false, false,
         "upload, .c, 10 bytes, failed: Phone disconnected"},
    };
    for (const Case &c : cases) {
        TransferItem item(c.direction, 1, QString::fromUtf8(c.name), c.total);
        item.setTransferredBytes(c.done);
        item.setState(c.state);
        item.setBytesPerSecond(c.speed);
        // Without this call the item has no start time, and the text must then leave it out.
        if (c.started)
            item.setStartedAt(started);
        item.setInterruptedByDisconnect(c.disconnected);
        EXPECT_EQ(Diagnostics::describe(item), QString::fromUtf8(c.described)) << c.name;
    }
}

TEST(DiagnosticsDescribeTest, OperationsAreNamedFromTheTableElseByTheirCode) {
    // A code missing from the table gets the general word, even 0x1006, which lies among named
    // ones. Codes are padded to four digits, as 0x0001 shows.
    const std::pair<std::uint16_t, const char *> cases[] = {
        {0x1001, "GetDeviceInfo (0x1001)"},     {0x1009, "GetObject (0x1009)"},
        {0x100A, "GetThumb (0x100A)"},          {0x101B, "GetPartialObject (0x101B)"},
        {0x9805, "GetObjectPropList (0x9805)"}, {0x95C1, "GetPartialObject64 (0x95C1)"},
        {0x1006, "Operation (0x1006)"},         {0x9999, "Operation (0x9999)"},
        {0x0001, "Operation (0x0001)"},
    };
    for (const auto &[code, name] : cases)
        EXPECT_EQ(Diagnostics::opName(code), name);
}

TEST(DiagnosticsDescribeTest, APortIsSummedUpWithoutTheConfigurationChannel) {
    mtpkit::USBConnection none("480 Mb/s");
    mtpkit::USBConnection direct("5 Gb/s");
    direct.port = "usb2-port1";
    // "CC" is the configuration channel and is dropped wherever it stands in a list; the rest is
    // joined with "+" in the given order.
    direct.portProvisioned = std::vector<std::string>{"CC", "USB2", "USB3"};
    direct.portActive = std::vector<std::string>{"USB3", "CC"};
    direct.viaHub = false;
    mtpkit::USBConnection hub("480 Mb/s");
    hub.port = "usb1-port3";
    hub.viaHub = true;
    // A list holding only "CC" leaves its place in the text empty, as does the list of ready
    // channels that was never set.
    hub.portActive = std::vector<std::string>{"CC"};
    const std::pair<mtpkit::USBConnection, const char *> cases[] = {
        {none, "Computer port not found"},
        {direct, "usb2-port1, ready USB2+USB3, in use USB3"},
        {hub, "usb1-port3 through a hub, ready , in use "},
    };
    for (const auto &[connection, summary] : cases)
        EXPECT_EQ(Diagnostics::portSummary(connection), summary);
}

TEST_F(DiagnosticsReportTest, CrashReportsAreListedWithTheirDates) {
    const fs::path folder = xdg.home() / "reports";
    fs::create_directories(folder);
    std::ofstream(folder / "Corvane-1.crash") << "x";
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1767258000, 0}}; // 2026-01-01 09:00:00 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder / "Corvane-1.crash").c_str(), times, 0), 0);

    // The second file does not exist. It is still counted and listed, only with no date after its
    // name, and the report does not fail. The first file's 09:00 UTC appears as 10:00 in the
    // fixture's zone.
    EXPECT_EQ(
        section(reportNow({folder / "Corvane-1.crash", folder / "Corvane-gone.crash"}), "Crash reports"),
        "== Crash reports ==\n"
        "2 included in Crash Reports, with the user name and computer name removed:\n"
        "  Corvane-1.crash  2026-01-01 10:00:00\n"
        "  Corvane-gone.crash  \n");
}

TEST(SystemFactsTest, TheSystemAndModelAreReadFromTheirFiles) {
    const TemporaryXdg xdg;
    const fs::path etc = xdg.home() / "etc";
    mtpkit::SystemRoots roots;
    roots.sys = xdg.home() / "sys";
    fs::create_directories(etc);
    fs::create_directories(roots.sys / "class/dmi/id");
    // The escaped quotes must come out as plain ones, and the NAME line in front must not be taken
    // for PRETTY_NAME.
    std::ofstream(etc / "os-release")
        << "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian \\\"12\\\" (bookworm)\"\nID=debian\n";
    std::ofstream(roots.sys / "class/dmi/id/product_name") << "ThinkPad X1\n";

    const SystemFacts read = SystemFacts::read(roots, etc);
    EXPECT_EQ(read.system, "Debian \"12\" (bookworm)");
    EXPECT_EQ(read.model, "ThinkPad X1");
    // Kernel and architecture come from the running system and not from the files, so they are
    // compared with what uname says here.
    struct utsname names {};
    ASSERT_EQ(::uname(&names), 0);
    EXPECT_EQ(read.kernel, names.release);
    EXPECT_EQ(read.machine, names.machine);
    EXPECT_GT(read.memoryBytes, 0u);

    // Without its file the system becomes a question mark, while the model stays unset.
    fs::remove(etc / "os-release");
    fs::remove(roots.sys / "class/dmi/id/product_name");
    const SystemFacts bare = SystemFacts::read(roots, etc);
    EXPECT_EQ(bare.system, "?");
    EXPECT_EQ(bare.model, std::nullopt);
}

} // namespace corvane::test
