// The diagnostics package: the archive read back by an independent reader, what it masks,
// and that whatever sits where it is saved survives a refusal or a failure.
#include "app/appmodel/tests/AppModelFixture.h"
#include "app/browser/tests/ScriptedPanelRunner.h"
#include "app/platform/Folders.h"
#include "app/services/Diagnostics.h"
#include "app/services/Redactor.h"
#include "testsupport/app/Finish.h"
#include "testsupport/app/PrivateMountNamespace.h"

#include "MTPKit/tests/FileSizeLimit.h"

#include <QFile>
#include <QProcess>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>
#include <fstream>

namespace corvane::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A file that can't be opened gives the same empty array as an empty file, so a comparison with
// non-empty bytes also proves that the file is there and readable.
QByteArray contentsOf(const fs::path &file) {
    QFile read(QString::fromStdString(file.string()));
    return read.open(QIODevice::ReadOnly) ? read.readAll() : QByteArray();
}

// Opening with WriteOnly cuts an existing file to nothing first. A failed ASSERT leaves only this
// helper, and the calling test goes on. The file is flushed and closed on return, so callers can
// read or restamp it at once.
void write(const fs::path &file, const QByteArray &bytes) {
    QFile written(QString::fromStdString(file.string()));
    ASSERT_TRUE(written.open(QIODevice::WriteOnly));
    written.write(bytes);
}

// Directory iteration has no fixed order, hence the sort. Hidden names are listed too, so a
// temporary file left beside an archive makes a comparison of names fail.
std::vector<std::string> namesIn(const fs::path &folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::ranges::sort(names);
    return names;
}

// What unzip, a reader of its own, makes of an archive: its entries in order.
QStringList entriesOf(const fs::path &archive) {
    QProcess unzip;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A UTF-8 locale makes unzip print names beyond ASCII as they are; the test with “Früher”
    // compares such a name.
    environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    unzip.setProcessEnvironment(environment);
    // In this mode unzip prints one entry a line and nothing else, with a folder's name ending in
    // a slash.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-Z1"), QString::fromStdString(archive.string())});
    // This is also false when the program could not be started, so a machine without unzip fails
    // here rather than with a puzzling empty list.
    EXPECT_TRUE(unzip.waitForFinished(30'000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
    return QString::fromUtf8(unzip.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// Unpacks the archive with unzip, which checks every entry's checksum.
void unpack(const fs::path &archive, const fs::path &into) {
    QProcess unzip;
    // The -d option makes the target folder if it is missing, so the tests name one without
    // creating it.
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-q"), QString::fromStdString(archive.string()),
                                          QStringLiteral("-d"), QString::fromStdString(into.string())});
    EXPECT_TRUE(unzip.waitForFinished(30'000));
    EXPECT_EQ(unzip.exitCode(), 0) << unzip.readAllStandardError().toStdString();
}

class DiagnosticsTest : public AppModelTest {
protected:
    DiagnosticsTest() {
        // The second argument is what the exporter wants called when nothing could show the file.
        // Dropping it makes each reveal count as a success, so no “exported” notice appears.
        Diagnostics::setReveal(
            [this](const fs::path &file, std::function<void()>) { revealed.push_back(file); });
        fs::create_directories(desktop);
        fs::create_directories(Diagnostics::crashReportsFolder());
    }
    // The hook is static and its lambda holds `this`, so it must be cleared before the fixture
    // goes away.
    ~DiagnosticsTest() override { Diagnostics::setReveal({}); }

    // Chooses `destination` in the save panel and exports.
    void exportTo(const fs::path &destination) {
        // The answer has to be queued before the export asks for it; an export with an empty queue
        // is a cancelled one, as CancellingThePanelWritesNothing relies on.
        panels->results.push_back({PanelRunner::ok, {destination}});
        Diagnostics::exportPackage(*model);
        ManualClock::settle();
    }
    // A crash report modified `age` before now.
    fs::path crashReport(const std::string &name, const QByteArray &text, std::chrono::seconds age = 1h) {
        const fs::path file = Diagnostics::crashReportsFolder() / name;
        write(file, text);
        // The stamp has to follow the write, which would set the modification time to the real
        // now. The age counts back from the test clock, so the dates in the report are the same on
        // every run.
        fs::last_write_time(file, fs::file_time_type::clock::from_sys(clock->now() - age));
        return file;
    }
    // Title and message are joined with a bar so that one comparison covers both, in the order the
    // notices were posted.
    std::vector<QString> noticeMessages() const {
        std::vector<QString> messages;
        for (const RecordingNoticePresenter::Record &notice : notices->notices())
            messages.push_back(notice.title + u'|' + notice.message);
        return messages;
    }
    // Called before exportTo where an error is expected: a modal notice then gets the answer 0 as
    // it comes, and the export can run on to its end.
    void answerNotices() {
        notices->answerModalNotices(
            [](const RecordingNoticePresenter::Record &, Notice::Checkbox *) { return 0; });
    }
    // Only the contents have to be gone. If the temporary folder itself were missing, is_empty
    // would throw and fail the test.
    bool workFoldersGone() const { return fs::is_empty(Folders::temporary()); }

    const fs::path desktop = xdg.home() / "Desktop";
    std::vector<fs::path> revealed;
    // Must be declared before the scope below, which is initialised from it.
    std::shared_ptr<ScriptedPanelRunner> panels = std::make_shared<ScriptedPanelRunner>();
    PanelRunner::Scope installedPanels{panels};
};

} // namespace

TEST_F(DiagnosticsTest, ThePackageHoldsOneTopFolderWithTheMaskedReportAndCrashReports) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("SERIAL-1234"));
    pixel.setNickname(QStringLiteral("Kitchen Pixel"));
    const Redactor::Person person = Redactor::Person::current();
    // The same personal values go into the log and into a crash report, so both ways into the
    // package are tested for masking. The home folder stands first, which is why the masked texts
    // below go on with “~”.
    const QString personal =
        person.home + u' ' + person.account + u' ' + person.fullName + u' ' + person.host;
    EventLog::add(QStringLiteral("Copy failed: “DSC_0001.JPG” on Kitchen Pixel (SERIAL-1234) by ") +
                  personal);
    crashReport("Corvane-2026-01-01-000000-1.crash", ("Crash of " + personal + " at ~/x\n").toUtf8());
    // The byte 0xff never occurs in UTF-8. Report.txt lists this file, but the archive has no
    // entry for it.
    crashReport("Corvane-broken.crash", QByteArray("not \xff UTF-8"), 2h);
    const fs::path destination = desktop / "Corvane Diagnostics 2026-01-01.zip";

    exportTo(destination);

    // An ASSERT, because the next line takes the first element.
    ASSERT_EQ(panels->shown.size(), 1u);
    const OpenPanel &panel = panels->shown[0].panel;
    EXPECT_TRUE(panel.saves);
    EXPECT_EQ(panel.title, "Export Diagnostics");
    EXPECT_EQ(panel.proposedName, Diagnostics::packageName() + ".zip");
    EXPECT_EQ(panel.proposedName, "Corvane Diagnostics 2026-01-01.zip");
    EXPECT_EQ(panel.requiredExtension, "zip");
    EXPECT_EQ(panel.note,
              "Includes versions, phone model, connection state, recent errors and transfer states, and "
              "recent crash reports. Serial numbers, your user name and file names are left out.");
    EXPECT_TRUE(noticeMessages().empty());
    EXPECT_EQ(revealed, std::vector<fs::path>{destination});
    // Order matters in this comparison: each folder has an entry of its own, ahead of what it
    // holds.
    EXPECT_EQ(entriesOf(destination),
              (QStringList{"Corvane Diagnostics 2026-01-01/", "Corvane Diagnostics 2026-01-01/Report.txt",
                           "Corvane Diagnostics 2026-01-01/Crash Reports/",
                           "Corvane Diagnostics 2026-01-01/Crash Reports/"
                           "Corvane-2026-01-01-000000-1.crash"}));
    const fs::path unpacked = xdg.home() / "unpacked";
    unpack(destination, unpacked);
    const fs::path top = unpacked / "Corvane Diagnostics 2026-01-01";
    const QString report = QString::fromUtf8(contentsOf(top / "Report.txt"));
    const QString crash =
        QString::fromUtf8(contentsOf(top / "Crash Reports" / "Corvane-2026-01-01-000000-1.crash"));
    EXPECT_TRUE(report.startsWith("Corvane Diagnostics\n")) << report.toStdString();
    EXPECT_TRUE(report.contains("Copy failed: “<file>” on <nickname> (<serial>) by ~"))
        << report.toStdString();
    EXPECT_TRUE(
        report.contains("\n2 included in Crash Reports, with the user name and computer name removed:\n"
                        "  Corvane-2026-01-01-000000-1.crash  "))
        << report.toStdString();
    // The file was aged by two hours, and 22:00 on 31 December is two hours before the midnight at
    // which the test clock stands.
    EXPECT_TRUE(report.contains("\n  Corvane-broken.crash  2025-12-31 22:00:00\n")) << report.toStdString();
    EXPECT_TRUE(crash.startsWith("Crash of ~ ")) << crash.toStdString();
    // Values under two characters are passed over: an empty one is contained in every text, and a
    // single letter would turn up in ordinary words.
    for (const QString &text : {report, crash})
        for (const QString &masked :
             {person.home, person.account, person.fullName, person.host, QStringLiteral("SERIAL-1234"),
              QStringLiteral("Kitchen Pixel"), QStringLiteral("DSC_0001")})
            if (masked.size() >= 2)
                EXPECT_FALSE(text.contains(masked, Qt::CaseInsensitive)) << masked.toStdString();
    EXPECT_TRUE(workFoldersGone());
    EXPECT_EQ(namesIn(desktop), std::vector<std::string>{destination.filename().string()});
}

TEST_F(DiagnosticsTest, NamesOfFailedTransfersAreMaskedInTheirMessagesQuotedOrNot) {
    start();
    ConnectedDevice &pixel = plugIn(makePhone("SERIAL-1234"));
    // The name and the failure's message reach the transfer separately, and the message carries no
    // quotes, so the masking has to know the name from the transfer itself.
    const auto failed = [&](const char *name, const QString &message) {
        model->transfers().addFailed(TransferItem::Direction::upload, pixel, QString::fromUtf8(name),
                                     std::make_exception_ptr(std::runtime_error(message.toStdString())));
    };
    failed("report.pdf", "this phone can't rename files, so report.pdf was not replaced");
    failed("Ann Smith CV.docx", "Ann Smith CV.docx: no room on the phone");
    failed("way", "the phone went away on the way");
    const fs::path destination = desktop / "package.zip";

    exportTo(destination);

    const fs::path unpacked = xdg.home() / "unpacked";
    unpack(destination, unpacked);
    // The top folder is named after the chosen archive without its extension, here “package”, and
    // not after the proposed name.
    const QString report = QString::fromUtf8(contentsOf(unpacked / "package" / "Report.txt"));
    EXPECT_TRUE(report.contains("failed: this phone can't rename files, so <file> was not replaced"))
        << report.toStdString();
    EXPECT_TRUE(report.contains("failed: <file>: no room on the phone")) << report.toStdString();
    // A name is masked where it stands whole, not inside other words.
    EXPECT_TRUE(report.contains("failed: the phone went away on the <file>")) << report.toStdString();
    EXPECT_TRUE(report.contains("\nVersion: ")) << report.toStdString();
    // This looks through the whole report, so the name fails the test wherever it is printed, not
    // only in the failure's message.
    EXPECT_FALSE(report.contains("report.pdf")) << report.toStdString();
}

TEST_F(DiagnosticsTest, AnArchiveNamedOnlyDotsGetsTheDefaultTopFolderAndLeavesNothingBehind) {
    // Without “.zip” these names leave “.” and “..”, which as folders mean the current and the
    // parent one. An archive with such a top folder could unpack outside its place, hence the
    // default name.
    for (const char *name : {"..zip", "...zip"}) {
        SCOPED_TRACE(name);
        exportTo(desktop / name);
        EXPECT_EQ(entriesOf(desktop / name), (QStringList{"Corvane Diagnostics 2026-01-01/",
                                                          "Corvane Diagnostics 2026-01-01/Report.txt"}));
        EXPECT_TRUE(workFoldersGone());
    }
}

TEST_F(DiagnosticsTest, WhereNothingCanShowTheArchiveANoticeSaysWhereItWent) {
    // Takes the place of the fixture's hook and reports at once that the file could not be shown;
    // the fixture's destructor clears this one too.
    Diagnostics::setReveal([](const fs::path &, std::function<void()> unshown) { unshown(); });
    const fs::path destination = desktop / "package.zip";

    exportTo(destination);

    EXPECT_EQ(noticeMessages(),
              std::vector<QString>{"Diagnostics exported|The diagnostics package was saved as “" +
                                   QString::fromStdString(destination.string()) + "”."});
    EXPECT_TRUE(fs::is_regular_file(destination));
}

TEST_F(DiagnosticsTest, CancellingThePanelWritesNothing) {
    Diagnostics::exportPackage(*model);
    ManualClock::settle();

    EXPECT_EQ(panels->shown.size(), 1u);
    EXPECT_TRUE(fs::is_empty(desktop));
    EXPECT_TRUE(noticeMessages().empty());
    EXPECT_TRUE(revealed.empty());
}

TEST_F(DiagnosticsTest, AnEarlierArchiveIsReplacedAndALinkInItsPlaceIsNotFollowed) {
    const fs::path earlier = desktop / "Früher.zip";
    write(earlier, "old archive");
    exportTo(earlier);
    // Entry 0 is the top folder, so the report is entry 1. Out of range, value() gives an empty
    // string, so a failed listing fails the comparison instead of crashing.
    EXPECT_EQ(entriesOf(earlier).value(1), "Früher/Report.txt") << "names in UTF-8";

    const fs::path outside = xdg.home() / "outside.zip";
    write(outside, "kept");
    const fs::path linked = desktop / "linked.zip";
    fs::create_symlink(outside, linked);
    exportTo(linked);

    // The link itself gives way to a regular file. Had the export written through it, the bytes of
    // outside.zip would have changed.
    EXPECT_FALSE(fs::is_symlink(linked));
    EXPECT_EQ(entriesOf(linked).value(1), "linked/Report.txt");
    EXPECT_EQ(contentsOf(outside), "kept");
    EXPECT_TRUE(noticeMessages().empty());
    EXPECT_TRUE(workFoldersGone());
}

TEST_F(DiagnosticsTest, AFolderChosenAsTheArchiveIsRefusedAndKept) {
    const fs::path folder = desktop / "Photos.zip";
    fs::create_directories(folder);
    // The picture shows whether the folder was emptied or replaced on the way to the refusal.
    write(folder / "IMG_0001.JPG", "picture");
    answerNotices();

    exportTo(folder);

    EXPECT_EQ(noticeMessages(),
              std::vector<QString>{"Couldn't export diagnostics|“Photos.zip” is a folder. Choose a "
                                   "name for the archive that no folder has."});
    EXPECT_EQ(contentsOf(folder / "IMG_0001.JPG"), "picture");
    EXPECT_EQ(namesIn(desktop), std::vector<std::string>{"Photos.zip"});
    EXPECT_TRUE(revealed.empty());
    EXPECT_TRUE(workFoldersGone());
}

TEST_F(DiagnosticsTest, AFolderThatCannotBeWrittenGetsTheSystemsMessageAndKeepsNothing) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    // A read-only mount stops even root, which permissions do not.
    ASSERT_EQ(::mount(desktop.c_str(), desktop.c_str(), nullptr, MS_BIND, nullptr), 0);
    // Linux ignores the read-only flag when a bind mount is first made, so a second call has to
    // remount it. Without this step the folder would stay writable and the export would succeed.
    ASSERT_EQ(::mount(nullptr, desktop.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr), 0);
    answerNotices();

    exportTo(desktop / "package.zip");

    EXPECT_EQ(noticeMessages(), std::vector<QString>{"Couldn't export diagnostics|Read-only file system"});
    EXPECT_TRUE(fs::is_empty(desktop));
    EXPECT_TRUE(revealed.empty());
    EXPECT_TRUE(workFoldersGone());
    ::umount(desktop.c_str());
}

TEST_F(DiagnosticsTest, AFailureWhileArchivingLeavesTheEarlierArchiveByteForByte) {
    // Crash reports that do not compress much make an archive larger than any file before it.
    for (int report = 1; report <= 3; ++report) {
        QByteArray noise;
        // The 95 printable ASCII characters from space to “~” carry about 6.57 bits each, so
        // 40,000 of them compress to some 32,900 bytes at best. Three reports make about 98,500,
        // well past the limit of 60,000, while each report alone stays under it.
        for (int at = 0; at < 40'000; ++at)
            noise.append(char(' ' + QRandomGenerator::global()->bounded(95)));
        crashReport("Corvane-" + std::to_string(report) + ".crash", noise);
    }
    const fs::path destination = desktop / "package.zip";
    QByteArray earlier;
    // Every byte value once, so a cut or any conversion of the old file would show.
    for (int at = 0; at < 256; ++at)
        earlier.append(char(at));
    write(destination, earlier);

    // The limit holds for the whole process while the package is written: no other file
    // of this test grows meanwhile. (A child made by fork would inherit the worker threads'
    // locks but not the threads, and could wait for them for ever.)
    Outcome<std::monostate> written;
    {
        const mtpkit::test::FileSizeLimit limit(60'000);
        // writePackage is called without the panel and notices of exportPackage, so its exception
        // can be caught here. The inputs are parameters because a coroutine's frame keeps those,
        // but not the captures of its lambda.
        finish([](fs::path to, const AppModel &model, Outcome<std::monostate> &into) -> QCoro::Task<> {
            try {
                co_await Diagnostics::writePackage(to, model);
                into.value.emplace();
            } catch (...) {
                into.error = std::current_exception();
            }
        }(destination, *model, written));
    }
    EXPECT_TRUE(written.error) << "the archive's write failed";
    // The old bytes can only survive if the new archive is finished elsewhere before it takes this
    // name.
    EXPECT_EQ(contentsOf(destination), earlier);
    EXPECT_EQ(namesIn(desktop), std::vector<std::string>{"package.zip"});
    EXPECT_TRUE(workFoldersGone());
}

} // namespace corvane::test
