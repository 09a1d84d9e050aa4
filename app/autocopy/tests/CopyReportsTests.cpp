#include "FixedDriveFacts.h"

#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/BackupStatus.h"
#include "app/autocopy/CopyReports.h"
#include "app/autocopy/RunReport.h"
#include "app/autocopy/tests/StandInCopyRuns.h"
#include "app/browser/FileOpener.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Format.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/app/TimeZone.h"
#include "testsupport/phone/SimulatedPhone.h"
#include "testsupport/transfers/StandInAttempt.h"
#include "testsupport/transfers/TestTransferHost.h"

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

using Item = std::shared_ptr<TransferItem>;
using Answer = std::optional<std::optional<QString>>; // empty until the call has returned

using namespace std::chrono_literals;
using Kind = CopyPlan::Source::Kind;

// What the checks return when the slow drive question is answered with Cancel or with -1.
const QString refusal = "Not copied. Click Back Up to copy anyway, or Change… to choose a faster drive.";

// Records the folders it is asked to show instead of opening them.
class RecordingFileOpener final : public FileOpener {
public:
    void open(const std::filesystem::path &file) override { opened.push_back(file); }
    std::vector<std::filesystem::path> opened;
};

// The copy runs of one attached phone (never opened: the copies wait at a gate), reached
// through a link that stands where the application model is, on a computer with prepared
// drives.
class CopyReportsTest : public ::testing::Test, protected AppSandbox, public AppModelLink {
protected:
    // Runs after all members are built, so the link, the attempt and the host can be handed over
    // here.
    CopyReportsTest() {
        standInCopyRuns(*this, attempt, transferHost);
        BackupStatus::resetShared();
    }
    ~CopyReportsTest() override {
        // Copies still at the gate are ended first: the last one to end may bring up a report,
        // which the rounds below then answer.
        attempt->finishAll(&ManualClock::settle);
        // Reports still waiting would outlive the test.
        for (int round = 0; round < 10; ++round) {
            for (const QString &title : presenter->openTitles())
                presenter->answer(title, 0);
            // Gives reports that were held back a chance to come up: ten rounds move the clock 3 s
            // in all.
            clock->advance(300ms);
        }
        BackupStatus::resetShared();
    }

    // Finds nothing once `phone` has been released or moved away, which is how the tests unplug
    // it.
    ConnectedDevice *device(std::uint64_t id) const override {
        return phone && id == phone->id() ? phone.get() : nullptr;
    }
    // The link hands out changeable objects from const methods. The cast is allowed because the
    // fixture, and so its members, are not const objects.
    TransferManager &transfers() const override { return const_cast<TransferManager &>(transfers_); }
    CopyReports &copyReports() const override { return const_cast<CopyReports &>(reports); }
    void refreshBrowsers(const ConnectedDevice &) override { ++refreshes; }
    void folderCopied(const CopyPlan &, const QString &) override { ++foldersCopied; }
    void showTransfers(const QString &historyKey) override { transfersShown.append(historyKey); }

    // A planned download of 1000 bytes. Its enqueue does what a tool's would: it makes the item,
    // hands it to the manager and returns it. `enqueued` goes up only when a run really calls it,
    // so tests can tell queued copies from ones left out.
    PlannedCopy copy(const QString &name) {
        const QString path = "Internal shared storage/DCIM/" + name;
        return {path, 1000, [this, name, path](TransferManager &manager) {
                    auto item =
                        std::make_shared<TransferItem>(TransferItem::Direction::download, 7, name, 1000);
                    // The same path as the planned copy's, so that a later plan for this file can
                    // be matched with the item on its way.
                    item->setPhonePath(path);
                    item->setDestinationFolder(xdg.home());
                    manager.add(item);
                    ++enqueued;
                    return item;
                }};
    }
    CopyPlan plan(std::vector<PlannedCopy> copies) {
        CopyPlan made;
        made.source = CopyPlan::Source::photos();
        made.copies = std::move(copies);
        return made;
    }
    // A plan of one file of `bytes` into a folder of the computer.
    CopyPlan planTo(const char *folder, std::uint64_t bytes, const QString &name = "a.jpg") {
        PlannedCopy one = copy(name);
        // Changes the planned size only. The item that is queued still has 1000 bytes, so a plan
        // can stand for gigabytes while its report tells of 1000.
        one.bytes = bytes;
        CopyPlan made = plan({one});
        made.title = "Back Up Photos";
        made.symbol = "photo.on.rectangle.angled";
        made.macFolder = computer.tree / folder;
        return made;
    }
    // Callers do not await the task, so it may still be waiting when this returns. The plans and
    // the stop token are therefore taken by value, while `service` and `answer` must live until
    // the call is over.
    QCoro::Task<> checkAndStart(CopyReports &service, std::vector<CopyPlan> plans, Answer &answer,
                                std::stop_token stop = {}) {
        answer = co_await service.startAfterChecks(std::move(plans), *phone, false, stop);
    }
    QStringList noticeTitles() const {
        QStringList titles;
        for (const RecordingNoticePresenter::Record &notice : presenter->notices())
            titles.append(notice.title);
        return titles;
    }

    // Built before `facts`, which takes the roots of its tree.
    DriveComputer computer;
    std::shared_ptr<FixedDriveFacts> facts = std::make_shared<FixedDriveFacts>(computer.tree.roots());
    std::shared_ptr<RecordingNoticePresenter> presenter = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedPresenter{presenter};

    mtpkit::sim::SimulatedPhone simulated;
    // Registered under 7, the device that the items made by `copy` belong to.
    std::unique_ptr<ConnectedDevice> phone = std::make_unique<ConnectedDevice>(
        mtpkit::MTPInterfaceDescriptor{.registryID = 7, .productName = "Pixel", .vendorName = "Google"},
        std::make_shared<mtpkit::MTPDevice>(7, simulated.transportFactory()));
    std::shared_ptr<StandInAttempt> attempt = std::make_shared<StandInAttempt>();
    corvane::test::TestTransferHost transferHost;
    TransferManager transfers_;
    CopyReports reports{facts};
    int enqueued = 0;
    int refreshes = 0;
    int foldersCopied = 0;
    QStringList transfersShown;
    std::shared_ptr<RecordingFileOpener> opener = std::make_shared<RecordingFileOpener>();
    FileOpener::Scope installedOpener{opener};
    std::unique_ptr<ConnectedDevice> gone; // unplugged: no longer known to the link
};

TEST_F(CopyReportsTest, StartQueuesWhatIsNotOnItsWayAndFollowsTheJobUntilItsLastItemFinished) {
    reports.start({plan({copy("a.jpg")})}, *phone, false);
    ASSERT_EQ(transfers_.items().size(), 1u);

    // a.jpg is left to the item already on its way. b.jpg is queued for both plans, as the plans
    // of one call do not stand in for each other: 1 + 2 makes 3.
    reports.start({plan({copy("a.jpg"), copy("b.jpg")}), plan({copy("b.jpg")})}, *phone, false);

    EXPECT_EQ(enqueued, 3) << "a.jpg is on its way; b.jpg is in both plans of one call";
    EXPECT_TRUE(std::ranges::all_of(transfers_.items(), [](const Item &item) { return item->inCopyRun(); }));
    // Each call to `start` makes one job, with its plans as the parts.
    ASSERT_EQ(reports.jobs().size(), 2u);
    EXPECT_EQ(reports.jobs()[1]->parts.size(), 2u);
    EXPECT_TRUE(reports.hasJob("Google Pixel"));

    for (const Item &item : transfers_.items())
        transfers_.cancel(item);
    ManualClock::settle();
    EXPECT_TRUE(reports.jobs().empty());
    EXPECT_FALSE(reports.hasJob("Google Pixel"));
}

TEST_F(CopyReportsTest, AnItemCutOffByADisconnectKeepsItsJobOnlyWhileItWillResume) {
    reports.start({plan({copy("a.jpg")})}, *phone, false);
    const Item item = transfers_.items().front();
    // The mark and the failure are set by hand and reported by hand. The job stays because an item
    // cut off this way is expected to resume.
    item->setInterruptedByDisconnect(true);
    item->setState(TransferItem::State::failed("Phone disconnected"));
    reports.itemFinished(item);
    EXPECT_TRUE(reports.hasJob("Google Pixel"));

    // With resuming off, the same failure is final. Reporting the item a second time now ends the
    // job.
    defaults->set("resumeTransfers", false);
    reports.itemFinished(item);
    EXPECT_FALSE(reports.hasJob("Google Pixel"));
}

TEST_F(CopyReportsTest, ARunFilledInStepsStaysUntilClosedAndItsItemsFinished) {
    // An open run keeps its job alive with no items at all, so a tool can scan first and add files
    // as it finds them.
    const std::shared_ptr<CopyReports::CopyRun> empty = reports.openRun(plan({}), *phone).run;
    EXPECT_TRUE(reports.hasJob("Google Pixel"));
    reports.close(*empty);
    EXPECT_FALSE(reports.hasJob("Google Pixel")) << "nothing was queued";

    const std::shared_ptr<CopyReports::CopyRun> run = reports.openRun(plan({}), *phone).run;
    // The name given here becomes the item's group, and the result is the number of copies queued.
    EXPECT_EQ(reports.add({copy("a.jpg")}, *run, QString("Camera")), 1);
    const Item item = transfers_.items().front();
    EXPECT_TRUE(item->inCopyRun());
    EXPECT_EQ(item->group(), "Camera");
    ManualClock::settle();
    attempt->open(*item);
    ManualClock::settle();
    // All items have finished, yet more could be added, so only closing the run may end the job.
    EXPECT_TRUE(reports.hasJob("Google Pixel")) << "still open";
    reports.close(*run);
    EXPECT_FALSE(reports.hasJob("Google Pixel"));
}

TEST_F(CopyReportsTest, AnItemThatEndsInsideItsOwnEnqueueLeavesItsJobAtOnce) {
    // Ends before the copy run hears of it: the manager reports it finished inside `add`.
    const auto endingAtOnce = [this](const QString &name) {
        PlannedCopy made = copy(name);
        // The new function keeps the old one as its own copy, as `made.enqueue` is being replaced.
        // Cancelling before the return makes the item end while the run does not have it yet.
        made.enqueue = [enqueue = made.enqueue](TransferManager &manager) {
            Item item = enqueue(manager);
            manager.cancel(item);
            return item;
        };
        return made;
    };

    reports.start({plan({endingAtOnce("a.jpg"), copy("b.jpg")})}, *phone, false);
    ASSERT_EQ(reports.jobs().size(), 1u);
    // Two copies were queued, but only b.jpg is waited for. Waiting for a.jpg as well would keep
    // the job for good, since its end has already been reported.
    EXPECT_EQ(reports.jobs().front()->remaining.size(), 1u);
    transfers_.cancel(transfers_.items().back());
    ManualClock::settle();
    EXPECT_TRUE(reports.jobs().empty()) << "the last item to finish ends the job";

    reports.start({plan({endingAtOnce("c.jpg")})}, *phone, false);
    EXPECT_TRUE(reports.jobs().empty()) << "nothing left to wait for";

    const std::shared_ptr<CopyReports::CopyRun> run = reports.openRun(plan({}), *phone).run;
    // The item counts as queued although it has already ended, so the result is 1 while nothing
    // remains to wait for.
    EXPECT_EQ(reports.add({endingAtOnce("d.jpg")}, *run, std::nullopt), 1);
    EXPECT_TRUE(run->job->remaining.empty());
    reports.close(*run);
    EXPECT_TRUE(reports.jobs().empty());
}

TEST_F(CopyReportsTest, NothingIsQueuedForAPhoneThatHasGone) {
    const std::shared_ptr<CopyReports::CopyRun> run = reports.openRun(plan({}), *phone).run;
    // Hides the fixture member of the same name. `release` empties `phone`, so the link no longer
    // finds the device, while the object itself stays alive for the calls below and is deleted at
    // the end.
    ConnectedDevice &gone = *phone;
    phone.release();
    // No problem text comes back: a phone that has gone is not reported as a drive problem.
    EXPECT_EQ(reports.start({plan({copy("a.jpg")})}, gone, false), std::nullopt);
    EXPECT_EQ(reports.add({copy("b.jpg")}, *run, std::nullopt), 0);
    EXPECT_EQ(enqueued, 0);
    delete &gone;
}

TEST_F(CopyReportsTest, ADriveProblemStopsItsOwnPlanAndIsAnnouncedWhenAsked) {
    // Room for everything, so the drive that is not connected is the only problem.
    facts->free = 1'000'000'000'000;
    for (const bool announce : {false, true}) {
        // The second plan uses another file in each round, since the first round's copy is still
        // on its way and would be left out of the second. Both calls return the problem, announced
        // or not.
        const std::optional<QString> problem =
            reports.start({planTo("media/user/Gone/Photos", 10, "a.jpg"),
                           planTo("media/user/Stick/Photos", 10, announce ? "b.jpg" : "c.jpg")},
                          *phone, announce);
        EXPECT_EQ(problem, "“Gone” isn't connected.");
        ManualClock::settle();
    }
    EXPECT_EQ(enqueued, 2) << "the second plan, on both calls";
    // Two calls failed the same way but only the second was to announce it, hence one notice.
    ASSERT_EQ(presenter->notices().size(), 1u);
    const RecordingNoticePresenter::Record &notice = presenter->notices().front();
    EXPECT_EQ(notice.title, "Some copies couldn't start");
    EXPECT_EQ(notice.message, "Nothing was copied for these:");
    EXPECT_EQ(notice.buttons, QStringList{"OK"});
    EXPECT_EQ(notice.style, Notice::Style::warning);
    EXPECT_EQ(notice.phone, "Google Pixel");
    // The row is marked as a problem and not as done, and has no size since nothing was copied.
    EXPECT_EQ(notice.rows,
              (std::vector<Notice::Row>{{"photo.on.rectangle.angled", "Back Up Photos",
                                         "“Gone” isn't connected.", true, false, std::nullopt}}));
    presenter->answer(notice.title, 0);
}

TEST_F(CopyReportsTest, OnlyALargeCopyToADriveClearlySlowerThanThePhoneIsAskedAbout) {
    struct Case {
        const char *what;
        std::uint64_t bytes;
        std::optional<std::int64_t> phoneBits;
        std::optional<double> speed; // of the drive's test
        int measured;
        bool asks;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    // A drive is asked about below three quarters of the phone's speed. With no link speed known
    // the phone counts as about 38 MB/s, so the bound is near 28.5 and 28.4 asks. In the cases
    // with 480'000'001 bits the phone counts as 100 MB/s: 75.0 passes and 74.9 asks. One byte
    // under 1'000'000'000 the drive is not even tested.
    const Case cases[] = {
        {"a copy under the size tested", 999'999'999, std::nullopt, 1.0, 0, false},
        {"a copy of the size tested", 1'000'000'000, std::nullopt, 28.4, 1, true},
        {"a drive at three quarters of the phone", 1'000'000'000, 480'000'001, 75.0, 1, false},
        {"a drive just under", 1'000'000'000, 480'000'001, 74.9, 1, true},
        {"a drive a fast phone outruns", 1'000'000'000, 5'000'000'001, 112.0, 1, true},
        {"a failed test", 1'000'000'000, std::nullopt, std::nullopt, 1, false},
        {"a test of no time", 1'000'000'000, std::nullopt, infinity, 1, false},
        {"a test giving no number", 1'000'000'000, std::nullopt, nan, 1, false},
        {"a test giving 0", 1'000'000'000, std::nullopt, 0.0, 1, false},
        {"a test giving less", 1'000'000'000, std::nullopt, -5.0, 1, false},
    };
    for (const Case &test : cases) {
        // A new service for each case, because a speed it has measured is kept and would spare the
        // next case its test.
        CopyReports service(facts);
        service.model = this;
        facts->measured = 0;
        facts->phoneBits = test.phoneBits;
        facts->speeds = {{"Stick", test.speed}};
        // The presenter and the counter belong to the fixture and add up over the cases, so
        // differences are compared.
        const std::size_t noticesBefore = presenter->notices().size();
        const int enqueuedBefore = enqueued;

        Answer answer;
        checkAndStart(service, {planTo("media/user/Stick/Photos", test.bytes, test.what)}, answer);
        ManualClock::settle();
        EXPECT_EQ(facts->measured, test.measured) << test.what;
        EXPECT_EQ(presenter->notices().size() - noticesBefore, test.asks ? 1u : 0u) << test.what;
        if (test.asks)
            presenter->answer("“Stick” is slower than the phone", 0);
        ManualClock::settle();
        // A call that returned without a problem, which is not the same as an empty Answer: that
        // would mean it is still waiting.
        EXPECT_EQ(answer, Answer(std::in_place)) << test.what;
        EXPECT_EQ(enqueued - enqueuedBefore, 1) << test.what;
        // Only a finite speed above 0 is kept. Infinity needs the finite check as it is above 0;
        // NaN fails either one.
        EXPECT_EQ(service.driveSpeeds().contains(facts->drive(computer.tree / "media/user/Stick")->id),
                  test.speed && std::isfinite(*test.speed) && *test.speed > 0 && test.measured > 0)
            << test.what;
    }
}

TEST_F(CopyReportsTest, OneQuestionAboutTheSlowestDriveDecidesForEveryPlan) {
    facts->free = 1'000'000'000'000;
    // Equal speeds, so the order of the plans has to decide which drive is named.
    facts->speeds = {{"Stick", 25.0}, {"Disk", 25.0}};
    const std::pair<int, std::optional<QString>> answers[] = {{0, std::nullopt}, {1, refusal}, {-1, refusal}};
    for (const auto &[pressed, returned] : answers) {
        const int enqueuedBefore = enqueued;
        Answer answer;
        checkAndStart(reports,
                      {planTo("media/user/Stick/Photos", 3'000'000'000, "a.jpg"),
                       planTo("media/user/Disk/Photos", 2'000'000'000, "b.jpg")},
                      answer);
        ManualClock::settle();
        ASSERT_EQ(presenter->openTitles(), QStringList{"“Stick” is slower than the phone"})
            << "on equal speeds, the first plan's drive";
        const RecordingNoticePresenter::Record &question = presenter->notices().back();
        // Only the named drive's own plan is counted: 3'000'000'000 bytes at 25 MB/s take 120 s,
        // or 2 minutes. The other plan's 2'000'000'000 bytes would bring it past 3 minutes.
        EXPECT_EQ(question.message,
                  "It writes at about 25 MB/s, while the phone can send about 38 MB/s, so copying " +
                      Format::bytes(3'000'000'000) +
                      " will take about 2 minutes. The drive itself is the limit: a faster drive "
                      "would copy more quickly.");
        EXPECT_EQ(question.buttons, (QStringList{"Copy Anyway", "Cancel"}));
        EXPECT_EQ(question.style, Notice::Style::warning);
        EXPECT_EQ(question.phone, "Google Pixel") << "a question about this phone's copies";
        EXPECT_FALSE(answer) << "waits for the answer";
        EXPECT_EQ(enqueued, enqueuedBefore);

        presenter->answer(question.title, pressed);
        ManualClock::settle();
        EXPECT_EQ(answer, Answer(returned)) << pressed;
        // One answer holds for both plans: both are queued, or neither is.
        EXPECT_EQ(enqueued - enqueuedBefore, pressed == 0 ? 2 : 0) << pressed;
    }
    // Three rounds with two drives, yet two tests: the speeds found in the first round serve the
    // later ones.
    EXPECT_EQ(facts->measured, 2) << "each drive once in a run of the application";
    EXPECT_EQ(logLines().count("Drive write speed: 25.0 MB/s"), 2);
}

TEST_F(CopyReportsTest, AChecksCallStoppedOrLeftByItsPhoneQueuesNothing) {
    struct Case {
        const char *what;
        std::function<void(std::stop_source &)> duringTest;
        std::function<void(std::stop_source &)> duringQuestion;
        bool asks;
    };
    const auto stop = [](std::stop_source &source) { source.request_stop(); };
    // Moves the phone instead of deleting it: the waiting call still holds a reference to the
    // device, but the link no longer finds it.
    const auto unplug = [this](std::stop_source &) { gone = std::move(phone); };
    const auto nothing = [](std::stop_source &) {};
    // The unplugged phone must come last, since each round passes `*phone` and it is empty from
    // then on.
    const Case cases[] = {
        {"Stop during the drive test", stop, nothing, false},
        {"Stop during the question", nothing, stop, true},
        {"the phone gone during the question", nothing, unplug, true},
    };
    for (const Case &test : cases) {
        CopyReports service(facts);
        service.model = this;
        facts->speeds = {{"Stick", 10.0}};
        std::stop_source source;
        // Runs in the middle of the drive test. It refers to the round's own `source` and `test`,
        // so it must not outlive the loop and is cleared after it.
        facts->whileMeasuring = [&] { test.duringTest(source); };

        Answer answer;
        checkAndStart(service, {planTo("media/user/Stick/Photos", 2'000'000'000)}, answer,
                      source.get_token());
        ManualClock::settle();
        EXPECT_EQ(presenter->openTitles().size(), test.asks ? 1 : 0) << test.what;
        if (test.asks) {
            test.duringQuestion(source);
            // Answers Copy Anyway on purpose: consent given after a stop, or after the phone has
            // gone, must still queue nothing.
            presenter->answer(presenter->openTitles().front(), 0);
            ManualClock::settle();
        }
        // Stopping is no problem to report, so the call returns without a text.
        EXPECT_EQ(answer, Answer(std::in_place)) << test.what;
        EXPECT_EQ(enqueued, 0) << test.what;
        EXPECT_TRUE(service.jobs().empty()) << test.what;
    }
    facts->whileMeasuring = nullptr;
}

TEST_F(CopyReportsTest, OneReportAfterTheLastItemSaysWhatEachPlanCopied) {
    CopyPlan photos = plan({copy("a.jpg"), copy("b.mov"), copy("c.txt")});
    photos.title = "Back Up Photos";
    photos.symbol = "photo.on.rectangle.angled";
    photos.macFolder = computer.tree / "home/ann/Pictures";
    CopyPlan folder = plan({copy("d.pdf"), copy("e.pdf")});
    folder.source = CopyPlan::Source::folderPair(QUuid::createUuid());
    folder.title = "Camera";
    folder.symbol = "arrow.triangle.2.circlepath";
    reports.start({photos, folder}, *phone, false);
    ManualClock::settle();
    // A copy of the list in the order of the plans: 0 to 2 belong to the photo backup, 3 and 4 to
    // the folder copy.
    std::vector<Item> items = transfers_.items();
    ASSERT_EQ(items.size(), 5u);

    attempt->open(*items[0]);
    attempt->open(*items[1]);
    attempt->fail(*items[2], std::make_exception_ptr(std::runtime_error("Disk full")));
    transfers_.cancel(items[3]);
    ManualClock::settle();
    EXPECT_TRUE(presenter->notices().empty()) << "e.pdf is still on its way";
    attempt->open(*items[4]);
    ManualClock::settle();

    ASSERT_EQ(presenter->notices().size(), 1u);
    const RecordingNoticePresenter::Record &report = presenter->notices().front();
    EXPECT_EQ(report.title, "Photo backup and folder copy finished with problems");
    // Three of the five items completed, at 1000 bytes each. The cancelled and the failed file
    // each get a sentence of their own.
    EXPECT_EQ(report.message,
              Format::bytes(3000) + " copied for " + phone->name() +
                  ". 1 file was cancelled in Transfers. 1 file couldn't be copied: Transfers lists it, and "
                  "Retry All copies it again.");
    // The kinds counted are those of completed files: c.txt failed, so it shows only in "of 3, 1
    // failed". The folder row has a cancelled file, which leaves it neither a problem nor done.
    EXPECT_EQ(report.rows, (std::vector<Notice::Row>{
                               {"photo.on.rectangle.angled", "Back Up Photos",
                                "1 photo, 1 video of 3, 1 failed", true, false, Format::bytes(2000)},
                               {"arrow.triangle.2.circlepath", "Camera", "1 file of 2, 1 cancelled", false,
                                false, Format::bytes(1000)},
                           }));
    EXPECT_EQ(report.buttons, (QStringList{"OK", "Show Transfers"}));
    EXPECT_EQ(report.style, Notice::Style::warning);
    EXPECT_EQ(report.phone, "Google Pixel") << "over the phone's own window";
    // One file of the backup failed, so no date is recorded.
    EXPECT_EQ(BackupStatus::shared().last(BackupStatus::Kind::photos, "Google Pixel"), std::nullopt);

    // Button 1 is "Show Transfers" here, and it opens the list of this phone without opening a
    // folder.
    presenter->answer(report.title, 1);
    ManualClock::settle();
    EXPECT_EQ(transfersShown, QStringList{"Google Pixel"});
    EXPECT_TRUE(opener->opened.empty());
}

TEST_F(CopyReportsTest, AFinishedBackupOffersItsFolderAndARunOfCancelledFilesSaysNothing) {
    CopyPlan photos = plan({copy("a.jpg")});
    photos.macFolder = computer.tree / "home/ann/Pictures";
    reports.start({photos}, *phone, false);
    ManualClock::settle();
    attempt->open(*transfers_.items().back());
    ManualClock::settle();
    ASSERT_EQ(presenter->openTitles(), QStringList{"Photo backup finished"});
    EXPECT_EQ(presenter->notices().back().buttons, (QStringList{"OK", "Show in Folder"}));
    EXPECT_EQ(presenter->notices().back().style, Notice::Style::info);
    // Button 1 again, but with no failures it is "Show in Folder".
    presenter->answer("Photo backup finished", 1);
    ManualClock::settle();
    EXPECT_EQ(opener->opened, std::vector{computer.tree / "home/ann/Pictures"});
    EXPECT_TRUE(transfersShown.isEmpty());

    reports.start({plan({copy("b.jpg"), copy("c.jpg")})}, *phone, false);
    ManualClock::settle();
    // The first run recorded a date. It is removed from memory and from the defaults, so that the
    // check at the end tells of the cancelled run alone.
    BackupStatus::resetShared();
    defaults->remove("backupStatus");
    for (const Item &item : transfers_.items())
        transfers_.cancel(item);
    ManualClock::settle();
    // Moves time on, so that a report held back for a moment would have come up before the count
    // is checked.
    clock->advance(1s);
    EXPECT_EQ(presenter->notices().size(), 1u) << "no report of cancelled files";
    EXPECT_EQ(BackupStatus::shared().last(BackupStatus::Kind::photos, "Google Pixel"), std::nullopt);
}

TEST_F(CopyReportsTest, ABackupIsRecordedOnlyWhenEverythingIsOnTheComputer) {
    const QString leftOut = "1 file of 4 GB or more left out: “Disk” (FAT32) can't hold them.";
    struct Case {
        Kind source;
        bool copies; // the plan queues a file, which then completes
        std::optional<QString> error;
        bool pending; // another file of the phone is on its way
        std::optional<BackupStatus::Kind> recorded;
        int clashes = 0; // files left out, as different files hold their names
    };
    // A backup with nothing to copy is up to date and gets a date, unless another file of the
    // phone is on its way, since the plan may be empty because of it. A plan whose own file
    // completes is recorded despite such a file. An error or files left out for their names always
    // prevent it, and folder copies, moves and restores record none.
    const Case cases[] = {
        {Kind::photos, false, std::nullopt, false, BackupStatus::Kind::photos},
        {Kind::apps, false, std::nullopt, false, BackupStatus::Kind::apps},
        {Kind::photos, false, leftOut, false, std::nullopt},
        {Kind::photos, false, std::nullopt, true, std::nullopt},
        {Kind::apps, false, std::nullopt, true, std::nullopt},
        {Kind::folder, false, std::nullopt, false, std::nullopt},
        {Kind::move, false, std::nullopt, false, std::nullopt},
        {Kind::appRestore, false, std::nullopt, false, std::nullopt},
        {Kind::photos, true, std::nullopt, false, BackupStatus::Kind::photos},
        {Kind::apps, true, std::nullopt, false, BackupStatus::Kind::apps},
        {Kind::apps, true, std::nullopt, true, BackupStatus::Kind::apps},
        {Kind::photos, true, "The phone stopped answering", false, std::nullopt},
        {Kind::photos, true, leftOut, true, std::nullopt},
        {Kind::folder, true, std::nullopt, false, std::nullopt},
        {Kind::photos, false, std::nullopt, false, std::nullopt, 1},
        {Kind::photos, true, std::nullopt, false, std::nullopt, 2},
    };
    int caseNumber = 0;
    for (const Case &test : cases) {
        // Numbered names keep the cases apart, so no case's file is taken for one already copied
        // or on its way from another.
        const QString name = QString::number(++caseNumber);
        BackupStatus::resetShared();
        defaults->remove("backupStatus");
        const int copiedBefore = foldersCopied;
        std::optional<Item> other;
        if (test.pending) {
            // A photo job of its own that is left waiting. It is cancelled after the checks, so it
            // never completes a file and records no date itself.
            reports.start({plan({copy(name + "-other.jpg")})}, *phone, false);
            other = transfers_.items().back();
        }
        CopyPlan tested = plan(test.copies ? std::vector{copy(name + ".jpg")} : std::vector<PlannedCopy>{});
        tested.source = {test.source, test.source == Kind::folder ? QUuid::createUuid() : QUuid()};
        tested.error = test.error;
        tested.conflicts = test.clashes;
        reports.start({tested}, *phone, false);
        ManualClock::settle();
        // Opens the tested plan's item, the last one queued. Without copies the last item may be
        // the other file, which has to stay on its way.
        if (test.copies)
            attempt->open(*transfers_.items().back());
        ManualClock::settle();

        const auto date = [&](BackupStatus::Kind kind) {
            return BackupStatus::shared().last(kind, "Google Pixel");
        };
        // Looks at both kinds, so a date recorded under the wrong kind would show up as well.
        for (const BackupStatus::Kind kind : {BackupStatus::Kind::photos, BackupStatus::Kind::apps})
            EXPECT_EQ(date(kind), test.recorded == kind ? std::optional(clock->now()) : std::nullopt)
                << "case " << caseNumber << ", " << BackupStatus::rawValue(kind).toStdString();
        // A folder copy is told to the link once even when there was nothing to copy.
        EXPECT_EQ(foldersCopied - copiedBefore, test.source == Kind::folder ? 1 : 0) << "case " << caseNumber;
        if (other)
            transfers_.cancel(*other);
        ManualClock::settle();
    }
}

TEST_F(CopyReportsTest, FilesTheDriveCannotHoldAreToldInTheReportOrWithTheProblems) {
    const QString note = "1 file of 4 GB or more left out: “Disk” (FAT32) can't hold them.";
    // 5 GiB as planned, above the limit of just under 4 GiB that FAT32 sets for one file. The
    // added a.jpg is within it, so one item is queued.
    CopyPlan some = planTo("media/user/Disk", 5ull << 30, "long.mp4");
    some.copies.push_back(copy("a.jpg"));
    reports.start({some}, *phone, true);
    ManualClock::settle();
    ASSERT_EQ(transfers_.items().size(), 1u);
    attempt->open(*transfers_.items().front());
    ManualClock::settle();

    ASSERT_EQ(presenter->openTitles(), QStringList{"Photo backup finished with problems"});
    const RecordingNoticePresenter::Record &report = presenter->notices().back();
    EXPECT_EQ(report.message, Format::bytes(1000) + " copied for " + phone->name() + ". " + note);
    // No file failed, yet the row is marked as a problem and not as done because of the plan's
    // note.
    EXPECT_EQ(report.rows, (std::vector<Notice::Row>{{"photo.on.rectangle.angled", "Back Up Photos",
                                                      "1 photo", true, false, Format::bytes(1000)}}));
    EXPECT_EQ(report.style, Notice::Style::warning);
    presenter->answer(report.title, 0);
    ManualClock::settle();

    // With nothing else to copy there is no report: the note comes with the problems.
    reports.start({planTo("media/user/Disk", 5ull << 30, "long.mp4")}, *phone, true);
    ManualClock::settle();
    // A run that queued nothing has no completed or failed item and so no report; the note would
    // be lost if it were not announced at the start.
    ASSERT_EQ(presenter->openTitles(), QStringList{"Some copies couldn't start"});
    EXPECT_EQ(presenter->notices().back().rows,
              (std::vector<Notice::Row>{
                  {"photo.on.rectangle.angled", "Back Up Photos", note, true, false, std::nullopt}}));
    EXPECT_EQ(BackupStatus::shared().last(BackupStatus::Kind::photos, "Google Pixel"), std::nullopt);
}

TEST_F(CopyReportsTest, ABackupFinishedLateInTheEveningIsYesterdaysAcrossTheClockChange) {
    const TimeZone zone("Europe/Berlin");
    // From 2026-01-01 00:00 UTC to 2026-03-28 23:30 in Berlin (22:30 UTC), the night before
    // the clocks go forward.
    clock->advance(86 * 24h + 22h + 30min);
    reports.start({plan({copy("a.jpg")})}, *phone, false);
    ManualClock::settle();
    attempt->open(*transfers_.items().back());
    ManualClock::settle();
    // The date recorded is the moment the last item finished, as the manual clock gives it.
    ASSERT_EQ(BackupStatus::shared().last(BackupStatus::Kind::photos, "Google Pixel"), clock->now());

    // The steps add up: 23:50 the same evening, 23:50 the next day, then 01:50 on 30 March. That
    // is 25 hours and 20 minutes after the backup but two calendar days on, so counting in spans
    // of 24 hours would give another text.
    const std::pair<mtpkit::Seconds, const char *> later[] = {
        {20min, "backed up today"},
        {23h, "backed up yesterday"}, // 2026-03-29 23:50 in Berlin: under 24 hours on
        {2h, "backed up 2 days ago"},
    };
    for (const auto &[step, text] : later) {
        clock->advance(step);
        EXPECT_EQ(BackupStatus::shared().summary(BackupStatus::Kind::photos, "Google Pixel"), text) << text;
    }
}

TEST(CopyReportsWords, TheReportTitleNamesEverySourceOnce) {
    const QUuid pair = QUuid::createUuid();
    using Source = CopyPlan::Source;
    // The order of the names is fixed, whatever the order of the sources: photo backup, app
    // backup, app restore, move, folder copy. Repeated kinds, such as two folder pairs, are named
    // once. Folder copies are "Auto Folder Copy" when alone and "folder copy" beside others.
    const std::pair<std::vector<Source>, const char *> cases[] = {
        {{}, "Copy"},
        {{Source::photos()}, "Photo backup"},
        {{Source::photos(), Source::apps(), Source::photos()}, "Photo backup and app backup"},
        {{Source::folderPair(pair), Source::folderPair(QUuid::createUuid())}, "Auto Folder Copy"},
        {{Source::folderPair(pair), Source::apps(), Source::photos()},
         "Photo backup, app backup and folder copy"},
        {{Source::move()}, "Move to New Phone"},
        {{Source::appRestore(), Source::move()}, "App restore and Move to New Phone"},
        {{Source::move(), Source::folderPair(pair)}, "Move to New Phone and folder copy"},
        {{Source::photos(), Source::apps(), Source::appRestore(), Source::move()},
         "Photo backup, app backup, app restore and Move to New Phone"},
    };
    for (const auto &[sources, title] : cases)
        EXPECT_EQ(CopyReports::what(sources), title);
}

TEST(CopyReportsWords, FilesAreCountedAsPhotosAndVideosOnlyForAPhotoBackup) {
    // Endings count in upper or lower case. Only the last one decides, so clip.jpg.part is another
    // file, as are a name without an ending and .jpg, which has nothing before its dot. Without
    // files, a photo backup says "No files" where other copies say "0 files".
    const std::tuple<QStringList, bool, const char *> cases[] = {
        {{}, false, "0 files"},
        {{"a.jpg"}, false, "1 file"},
        {{"a.jpg", "b.mov", "c"}, false, "3 files"},
        {{}, true, "No files"},
        {{"A.JPG", "b.mov", "c.txt"}, true, "1 photo, 1 video, 1 other file"},
        {{"a.heic", "b.DNG", "c.tiff", "d.mp4"}, true, "3 photos, 1 video"},
        {{"a.mkv", "b.webm", "notes", ".jpg", "clip.jpg.part"}, true, "2 videos, 3 other files"},
    };
    for (const auto &[names, photos, text] : cases)
        EXPECT_EQ(CopyReports::count(names, photos), text) << names.join(",").toStdString();
}

// Why files failed and where they are copied again, counted: one file is "it".
TEST(RunReport, FailedFilesAreToldByTheirCauseAndCountWithWhereTheyAreCopiedAgain) {
    const MacDrive disk{"uuid", "Disk", "/media/Disk"};
    using Retry = RunReport::Retry;
    struct Case {
        const char *cause;
        std::size_t failed;
        Retry retry;
        QString told;
    };
    // The causes differ in text, the number decides between "it" and "them", and `retry` decides
    // which button is named.
    const Case cases[] = {
        {"copy", 1, Retry::inTransfers,
         " 1 file couldn't be copied: Transfers lists it, and Retry All copies it again."},
        {"copy", 2, Retry::inTransfers,
         " 2 files couldn't be copied: Transfers lists them, and Retry All copies them again."},
        {"copy", 1, Retry::byBackingUp, " 1 file couldn't be copied. Back Up copies it again."},
        {"drive", 1, Retry::inTransfers,
         " “Disk” was disconnected with 1 file still to copy. Connect it again, then Retry All in Transfers "
         "copies it."},
        {"drive", 2, Retry::byBackingUp,
         " “Disk” was disconnected with 2 files still to copy. Connect it again, then Back Up copies them."},
        {"phone", 1, Retry::byBackingUp,
         " Pixel stopped sharing its files with 1 file still to copy. When it's back, unlock it and choose "
         "File transfer, then Back Up copies it."},
    };
    for (const Case &test : cases) {
        // A job put together by hand, with one empty part that takes the failed items below.
        CopyReports::Job job{"Pixel", "key", {{CopyPlan{}, {}, 0}}, false, {}};
        for (std::size_t index = 0; index < test.failed; ++index) {
            auto item = std::make_shared<TransferItem>(TransferItem::Direction::download, 1, "a.jpg", 10);
            // All items fail with the same text, so the cause told must come from the marks set
            // next and not from the state.
            item->setState(TransferItem::State::failed("Disk full"));
            if (QString(test.cause) == "drive")
                item->setStoppedByDrive(disk);
            item->setInterruptedByDisconnect(QString(test.cause) == "phone");
            job.parts.front().items.push_back(std::move(item));
        }
        const std::optional<RunReport> report = RunReport::of(job, test.retry);
        ASSERT_TRUE(report);
        // Nothing was copied, but failed files alone are enough for a report, so the message opens
        // with zero bytes.
        EXPECT_EQ(report->message, Format::bytes(0) + " copied for Pixel." + test.told)
            << test.cause << " " << test.failed;
    }
}

} // namespace
