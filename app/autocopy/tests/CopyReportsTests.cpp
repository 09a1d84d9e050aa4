#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/CopyReports.h"
#include "app/phones/ConnectedDevice.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/phone/SimulatedPhone.h"
#include "testsupport/transfers/StandInAttempt.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

using Item = std::shared_ptr<TransferItem>;

// The copy runs of one attached phone (never opened: the copies wait at a gate), reached
// through a link that stands where the application model is.
class CopyReportsTest : public ::testing::Test, protected AppSandbox, public AppModelLink {
protected:
    CopyReportsTest() {
        transfers_.setAttempt(attempt);
        attempt->holdAtGate();
        transfers_.deviceLookup = [this](std::uint64_t id) { return device(id); };
        transfers_.onItemFinished = [this](const Item &item) { reports.itemFinished(item); };
        reports.model = this;
    }
    ~CopyReportsTest() override { attempt->finishAll(&ManualClock::settle); }

    ConnectedDevice *device(std::uint64_t id) const override {
        return phone && id == phone->id() ? phone.get() : nullptr;
    }
    TransferManager &transfers() const override { return const_cast<TransferManager &>(transfers_); }
    CopyReports &copyReports() const override { return const_cast<CopyReports &>(reports); }
    void refreshBrowsers(const ConnectedDevice &) override { ++refreshes; }
    void folderCopied(const CopyPlan &, const QString &) override { ++foldersCopied; }

    PlannedCopy copy(const QString &name) {
        const QString path = "Internal shared storage/DCIM/" + name;
        return {path, 1000, [this, name, path](TransferManager &manager) {
                    auto item =
                        std::make_shared<TransferItem>(TransferItem::Direction::download, 7, name, 1000);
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

    mtpkit::sim::SimulatedPhone simulated;
    std::unique_ptr<ConnectedDevice> phone = std::make_unique<ConnectedDevice>(
        mtpkit::MTPInterfaceDescriptor{.registryID = 7, .productName = "Pixel", .vendorName = "Google"},
        std::make_shared<mtpkit::MTPDevice>(7, simulated.transportFactory()));
    std::shared_ptr<StandInAttempt> attempt = std::make_shared<StandInAttempt>();
    TransferManager transfers_;
    CopyReports reports;
    int enqueued = 0;
    int refreshes = 0;
    int foldersCopied = 0;
};

TEST_F(CopyReportsTest, StartQueuesWhatIsNotOnItsWayAndFollowsTheJobUntilItsLastItemFinished) {
    reports.start({plan({copy("a.jpg")})}, *phone, false);
    ASSERT_EQ(transfers_.items().size(), 1u);

    reports.start({plan({copy("a.jpg"), copy("b.jpg")}), plan({copy("b.jpg")})}, *phone, false);

    EXPECT_EQ(enqueued, 3) << "a.jpg is on its way; b.jpg is in both plans of one call";
    EXPECT_TRUE(std::ranges::all_of(transfers_.items(), [](const Item &item) { return item->inCopyRun(); }));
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
    item->setInterruptedByDisconnect(true);
    item->setState(TransferItem::State::failed("Phone disconnected"));
    reports.itemFinished(item);
    EXPECT_TRUE(reports.hasJob("Google Pixel"));

    defaults->set("resumeTransfers", false);
    reports.itemFinished(item);
    EXPECT_FALSE(reports.hasJob("Google Pixel"));
}

TEST_F(CopyReportsTest, ARunFilledInStepsStaysUntilClosedAndItsItemsFinished) {
    const std::shared_ptr<CopyReports::CopyRun> empty = reports.openRun(plan({}), *phone);
    EXPECT_TRUE(reports.hasJob("Google Pixel"));
    reports.close(*empty);
    EXPECT_FALSE(reports.hasJob("Google Pixel")) << "nothing was queued";

    const std::shared_ptr<CopyReports::CopyRun> run = reports.openRun(plan({}), *phone);
    EXPECT_EQ(reports.add({copy("a.jpg")}, *run, QString("Camera")), 1);
    const Item item = transfers_.items().front();
    EXPECT_TRUE(item->inCopyRun());
    EXPECT_EQ(item->group(), "Camera");
    ManualClock::settle();
    attempt->open(*item);
    ManualClock::settle();
    EXPECT_TRUE(reports.hasJob("Google Pixel")) << "still open";
    reports.close(*run);
    EXPECT_FALSE(reports.hasJob("Google Pixel"));
}

TEST_F(CopyReportsTest, AnItemThatEndsInsideItsOwnEnqueueLeavesItsJobAtOnce) {
    // Ends before the copy run hears of it: the manager reports it finished inside `add`.
    const auto endingAtOnce = [this](const QString &name) {
        PlannedCopy made = copy(name);
        made.enqueue = [enqueue = made.enqueue](TransferManager &manager) {
            Item item = enqueue(manager);
            manager.cancel(item);
            return item;
        };
        return made;
    };

    reports.start({plan({endingAtOnce("a.jpg"), copy("b.jpg")})}, *phone, false);
    ASSERT_EQ(reports.jobs().size(), 1u);
    EXPECT_EQ(reports.jobs().front()->remaining.size(), 1u);
    transfers_.cancel(transfers_.items().back());
    ManualClock::settle();
    EXPECT_TRUE(reports.jobs().empty()) << "the last item to finish ends the job";

    reports.start({plan({endingAtOnce("c.jpg")})}, *phone, false);
    EXPECT_TRUE(reports.jobs().empty()) << "nothing left to wait for";

    const std::shared_ptr<CopyReports::CopyRun> run = reports.openRun(plan({}), *phone);
    EXPECT_EQ(reports.add({endingAtOnce("d.jpg")}, *run, std::nullopt), 1);
    EXPECT_TRUE(run->job->remaining.empty());
    reports.close(*run);
    EXPECT_TRUE(reports.jobs().empty());
}

TEST_F(CopyReportsTest, NothingIsQueuedForAPhoneThatHasGone) {
    const std::shared_ptr<CopyReports::CopyRun> run = reports.openRun(plan({}), *phone);
    ConnectedDevice &gone = *phone;
    phone.release();
    EXPECT_EQ(reports.start({plan({copy("a.jpg")})}, gone, false), std::nullopt);
    EXPECT_EQ(reports.add({copy("b.jpg")}, *run, std::nullopt), 0);
    EXPECT_EQ(enqueued, 0);
    delete &gone;
}

} // namespace
