/*
 * Checks what becomes of copies when a phone is unplugged, its link fails or it comes back. The
 * tests cut the simulated phone's link after a number of bytes, report the detach through
 * discovery and compare item states, files on disk and objects on the phone. An item flagged
 * interruptedByDisconnect waits for the phone, while one that failed without the flag is not taken
 * up again by itself. Order matters: a cut is set before the copy starts, and time passes only
 * when a test moves the clock. RebindTest leaves out the unplug and marks items as cut off
 * directly.
 */
#include "CopyFixture.h"

#include "app/platform/TaskHandle.h"
#include "app/transfers/TransferRecord.h"
#include "testsupport/phone/MemoryContent.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"

#include <gmock/gmock.h>

#include <atomic>
#include <set>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;
using ::testing::ElementsAre;

namespace {

using PhoneLossTest = CopyTest;

// Three items are active, but one carries a start time, so the log line counts 2. The detach must
// also stop the phone's scan, clear the "looking" text and lift the pause.
TEST_F(PhoneLossTest, ADetachFailsTheActiveItemsAndCountsThoseThatNeverStarted) {
    struct Case {
        QString reason;
        const char *line;
    };
    for (const Case &test :
         {Case{"Phone disconnected", "2 queued transfers interrupted (phone disconnected)"},
          Case{"Phone ejected", "2 queued transfers interrupted (phone ejected)"}}) {
        SCOPED_TRACE(test.line);
        // The list is shared by both rounds, so the first round's items have to go before the
        // second is compared.
        finished.clear();
        // The pause keeps the downloads queued, so that none has a start time of its own. It is
        // set in each round because the detach lifts it.
        manager->pause({deviceID()});
        const Item first = download(addFile("one-" + test.reason.toStdString(), "1"), here);
        const Item second = download(addFile("two-" + test.reason.toStdString(), "2"), here);
        const Item ranBefore = download(addFile("three-" + test.reason.toStdString(), "3"), here);
        // Makes the item count as started without running it, which is what keeps it out of the
        // number in the log line.
        ranBefore->setStartedAt(clock->now());
        bool stopped = false;
        manager->registerScan(deviceID(), [&] { stopped = true; });
        manager->setLooking("Looking at 10 files", deviceID());

        manager->deviceDisconnected(deviceID(), test.reason);

        for (const Item &item : {first, second, ranBefore}) {
            EXPECT_EQ(stateName(item->state()), "failed: " + test.reason);
            EXPECT_TRUE(item->interruptedByDisconnect());
            EXPECT_EQ(item->finishedAt(), clock->now());
        }
        // The items are reported finished in the order they were queued.
        EXPECT_THAT(finished, ElementsAre(first, second, ranBefore));
        // The two reasons give different lines, so the line logged in the first round does not
        // match in the second.
        EXPECT_EQ(logLines().filter(test.line).size(), 1);
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(manager->progress().looking);
        EXPECT_FALSE(manager->pausedPhones().contains(deviceID()));
    }
}

// With no item left that never started the count would be 0, and the log line is then left out
// altogether.
TEST_F(PhoneLossTest, ADetachOfStartedItemsOnlyWritesNoLine) {
    manager->pause({deviceID()});
    const Item item = download(addFile("one", "1"), here);
    item->setStartedAt(clock->now());
    manager->deviceDisconnected(deviceID(), "Phone disconnected");
    EXPECT_TRUE(item->interruptedByDisconnect());
    EXPECT_TRUE(logLines().filter("interrupted").isEmpty());
}

// Cuts the phone off after `bytes` more bytes have gone to the host, then reports its
// detach as USB does a moment later.
class UnplugTest : public CopyTest {
protected:
    // Cuts the link but reports no detach: the app sees a USB error until detachAfter tells it the
    // phone has gone.
    void cutAfter(std::uint64_t bytes) {
        phone->link().cutAfter(mtpkit::sim::PhoneLink::Direction::toHost, bytes,
                               mtpkit::sim::PhoneLink::Cut::unplug);
    }
    // The delay comes before the report, so the copy has already met its error. The tests stay at
    // 1 or 1.5 s, below the 2 s after which an error without a detach fails an item for good.
    void detachAfter(mtpkit::Seconds delay) {
        clock->advance(delay);
        discovery.unplug(*phone);
        ManualClock::settle();
    }
    // Once this returns, whatever the phone's return sets off without further clock time has run,
    // including resumed copies.
    void replug() {
        discovery.plugIn(phone);
        ManualClock::settle();
    }
};

// The file has 9,442,184 bytes, and the cuts fall at its start, on both sides of 1 MiB, around 8
// MiB and near the end. The last cut, at the file's own size, still hits the download because MTP
// headers and responses count as sent bytes too.
TEST_F(UnplugTest, ADownloadCutByAnUnplugResumesOnTheNewConnectionAndEndsByteIdentical) {
    defaults->set("resumeTransfers", true);
    const std::uint64_t mebibyte = 1024 * 1024;
    const std::string bytes = generated(9 * mebibyte + 5000, 11);
    const std::uint32_t handle = addFile("movie.mp4", bytes);
    // Where the phone is cut off, counted in what it sends for this download.
    for (const std::uint64_t cut :
         {std::uint64_t{1}, mebibyte - 1, mebibyte + 1, 8 * mebibyte - 1, 8 * mebibyte + 100, bytes.size()}) {
        SCOPED_TRACE(cut);
        // A folder for each cut keeps the rounds from finding each other's "movie.mp4" and
        // choosing another name.
        const fs::path folder = here / std::to_string(cut);
        fs::create_directory(folder);
        const mtpkit::MTPObject object = objectOf(handle);
        cutAfter(cut);
        manager->enqueueDownloads({object}, device(), folder,
                                  [this](const mtpkit::MTPObject &) { return storageName(); });
        ManualClock::settle();
        // The download just queued is the last in the list; earlier rounds leave their completed
        // items before it.
        const Item item = manager->items().back();
        detachAfter(1.5s);
        EXPECT_TRUE(item->interruptedByDisconnect());
        EXPECT_EQ(stateName(item->state()), "failed: Phone disconnected");
        EXPECT_FALSE(fs::exists(folder / "movie.mp4")) << "nothing but the hidden partial file";

        replug();
        EXPECT_EQ(stateName(item->state()), "completed");
        // Compared inside EXPECT_TRUE, so that a mismatch does not print two files of nine
        // mebibytes.
        EXPECT_TRUE(read(folder / "movie.mp4") == bytes);
        EXPECT_THAT(namesIn(folder), ElementsAre("movie.mp4"));
    }
}

// Follows one download through a cut, a wait in the queue and a second run. Resuming is off, so
// the phone's return alone starts nothing and the waiting state can be looked at.
TEST_F(UnplugTest, ACutOffDownloadKeepsItsNameAndFirstStartAndCountsWhatItHoldsWhileItWaits) {
    defaults->set("resumeTransfers", false);
    const std::uint64_t mebibyte = 1024 * 1024;
    const std::string bytes = generated(9 * mebibyte, 13);
    // Takes the plain name, so the copy has to choose "movie (1).mp4" and must keep to it when it
    // runs again.
    write(here / "movie.mp4", "already here");
    cutAfter(4 * mebibyte);
    const Item item = download(addFile("movie.mp4", bytes), here);
    ASSERT_NE(item, nullptr);
    // Remembered now because the item's own start time is replaced by the second run, while its
    // record goes on giving the first.
    const std::optional<mtpkit::Date> firstStart = item->startedAt();
    ASSERT_TRUE(firstStart);
    detachAfter(1.5s);

    const std::uint64_t kept = item->keptBytes();
    // The exact amount depends on how the copy saves its data, so the test asks just for something
    // between nothing and the whole file and uses that value from here on.
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, bytes.size());
    EXPECT_EQ(item->listedName(), "movie (1).mp4") << "the name the copy is written under";
    EXPECT_EQ(TransferRecord::of(*item).name, "movie (1).mp4");

    replug();
    // Sets the second start clearly apart from the first; with equal times the comparison of start
    // times below would prove nothing.
    clock->advance(60s);
    // Pausing before the retry holds the item in the queue, so that progress can be read while it
    // waits.
    manager->pause({deviceID()});
    manager->retry(item);
    ManualClock::settle();
    ASSERT_EQ(stateName(item->state()), "queued");
    manager->publishProgress();
    EXPECT_EQ(manager->progress().doneBytes, kept) << "a waiting copy counts what it holds";
    // With 3 of the 9 MiB kept, for example, a copy that has not moved again yet would show a
    // third.
    EXPECT_DOUBLE_EQ(manager->progress().fraction, double(kept) / double(bytes.size()));

    manager->resume({deviceID()});
    ManualClock::settle();
    EXPECT_EQ(stateName(item->state()), "completed");
    // Shows that the second run went on from the kept bytes; a copy from the start would end with
    // the same file.
    EXPECT_EQ(item->resumedFrom(), kept);
    EXPECT_TRUE(read(here / "movie (1).mp4") == bytes);
    EXPECT_EQ(read(here / "movie.mp4"), "already here");
    EXPECT_NE(item->startedAt(), firstStart);
    EXPECT_EQ(TransferRecord::of(*item).startedAt, firstStart) << "started when it first ran";
    EXPECT_EQ(TransferRecord::of(*item).name, "movie (1).mp4");
}

// Counterpart to the unplug: the link dies after 2 of 3 MiB but no detach follows. The item goes
// on running for a grace of 2 s, as a detach would change what the error means, and then fails for
// good.
TEST_F(UnplugTest, AUSBErrorWithoutADisconnectFailsAfterTheGraceAndRemovesThePartialFile) {
    const std::string bytes = generated(3 * 1024 * 1024, 12);
    const std::uint32_t handle = addFile("clip.mp4", bytes);
    // The link stalls for good: a USB error, but the phone stays attached.
    phone->link().cutAfter(mtpkit::sim::PhoneLink::Direction::toHost, 2 * 1024 * 1024,
                           mtpkit::sim::PhoneLink::Cut::timeout);
    const Item item = download(handle, here);
    EXPECT_EQ(item->state().kind, State::Kind::running) << "waiting for a disconnect to be reported";
    clock->advance(1.9s);
    EXPECT_EQ(item->state().kind, State::Kind::running);
    // 1.9 + 0.1 s reaches the end of the grace exactly.
    clock->advance(0.1s);
    EXPECT_EQ(item->state().kind, State::Kind::failed);
    EXPECT_FALSE(item->interruptedByDisconnect());
    EXPECT_TRUE(namesIn(here).empty()) << "the partial file is gone";
}

// A phone folder is unplugged while its download lists its second subfolder: the files
// queued before the cut wait for the phone, and so does the folder's row. Back, the
// folder goes on where its listing stopped, into the same folder here, by itself with
// resuming on and by Retry All with it off; nothing is copied twice.
TEST_F(UnplugTest, AFolderCutWhileItWasListedCarriesOnWhenItsPhoneIsBack) {
    // Each round uses a folder of its own, named after the way it goes on, both here and on the
    // phone, so the second finds nothing left by the first.
    for (const bool resumes : {true, false}) {
        SCOPED_TRACE(resumes);
        defaults->set("resumeTransfers", resumes);
        const std::string place = resumes ? "resumed" : "retried";
        const fs::path into = here / place;
        fs::create_directory(into);
        const std::uint32_t trip =
            phone->addFolder(storage, phone->addFolder(storage, mtpkit::MTPRootHandle, place), "Trip");
        const std::uint32_t first = phone->addFolder(storage, trip, "First");
        const std::uint32_t second = phone->addFolder(storage, trip, "Second");
        addFile("a.jpg", "a", first);
        addFile("b.jpg", "b", first);
        addFile("c.jpg", "c", second);
        // Tells whether the cut has been made. Shared with the handler, which the phone holds on
        // to beyond this statement.
        auto cut = std::make_shared<std::atomic<bool>>(false);
        phone->onCommand([link = &phone->link(), second, cut](const mtpkit::sim::ReceivedCommand &command) {
            // The flag is tested last, so commands for other folders do not use it up. As exchange
            // returns the old value, only the first listing of "Second" is cut and the one after
            // the return gets through.
            if (command.operation == mtpkit::MTPOp::getObjectPropList && command.parameters.at(0) == second &&
                !cut->exchange(true))
                link->cutAfter(mtpkit::sim::PhoneLink::Direction::toHost, 0,
                               mtpkit::sim::PhoneLink::Cut::unplug);
        });
        // Paused phones are still listed but copy nothing, so "a.jpg" and "b.jpg" are queued and
        // not done when the cut comes.
        manager->pause({deviceID()});
        const QString folder = storageName() + "/" + QString::fromStdString(place);
        manager->enqueueDownloads({objectOf(trip)}, device(), into,
                                  [folder](const mtpkit::MTPObject &) { return folder; });
        ManualClock::settle();
        detachAfter(1s);
        // Takes the clock past the 2 s grace, to show that the reported detach has settled the
        // matter and the items go on waiting.
        clock->advance(2s);
        ASSERT_TRUE(cut->load());
        // The items are "a.jpg", "b.jpg" and, last, the row for the folder itself. "c.jpg" is not
        // known yet, since its folder's listing was cut off.
        ASSERT_EQ(manager->items().size(), 3u);
        const Item row = manager->items().back();
        EXPECT_EQ(row->name, "Trip");
        for (const Item &item : manager->items()) {
            EXPECT_EQ(stateName(item->state()), "failed: Phone disconnected") << item->name.toStdString();
            EXPECT_TRUE(item->interruptedByDisconnect()) << item->name.toStdString();
        }

        replug();
        if (!resumes) {
            EXPECT_EQ(manager->retryableCount(), 3);
            // Iterates over a copy, because retrying the folder's row takes it out of the
            // manager's list and puts files there instead.
            const std::vector<Item> listed = manager->items();
            for (const Item &item : listed)
                manager->retry(item);
            ManualClock::settle();
        }
        EXPECT_EQ(std::find(manager->items().begin(), manager->items().end(), row), manager->items().end())
            << "the row gave way to the folder's files";
        // Three again, but now the files "a.jpg", "b.jpg" and "c.jpg".
        ASSERT_EQ(manager->items().size(), 3u);
        for (const Item &item : manager->items())
            EXPECT_EQ(stateName(item->state()), "completed") << item->name.toStdString();
        EXPECT_THAT(namesIn(into), ElementsAre("Trip"));
        EXPECT_THAT(namesIn(into / "Trip"), ElementsAre("First", "Second"));
        EXPECT_THAT(namesIn(into / "Trip/First"), ElementsAre("a.jpg", "b.jpg"));
        EXPECT_EQ(read(into / "Trip/Second/c.jpg"), "c");

        // The handler looks for this round's folder, and the next round counts the items from
        // zero, so both are cleared.
        phone->onCommand({});
        manager->clearFinished(std::nullopt);
    }
}

// A folder of files whose download the first unplug cuts off, and a second unplug while
// the phone's return is finding those files again, as a loose cable does.
class SecondUnplugTest : public UnplugTest {
protected:
    // Six files of 307,200 bytes each, so that the first cut leaves several files over for the
    // second.
    static constexpr int fileCount = 6;
    static constexpr std::uint64_t fileSize = 300 * 1024;

    void SetUp() override {
        UnplugTest::SetUp();
        const std::uint32_t trip = phone->addFolder(storage, mtpkit::MTPRootHandle, "Trip");
        for (int index = 0; index < fileCount; ++index)
            addFile(name(index), contents(index), trip);
        // Two and a half files, 768,000 bytes: the cut falls after some files are through, with at
        // least three left, as the tests assert before they go on.
        cutAfter(fileSize * 5 / 2);
        manager->enqueueDownloads({objectOf(trip)}, device(), here,
                                  [this](const mtpkit::MTPObject &) { return storageName(); });
        ManualClock::settle();
        detachAfter(1.5s);
        // Runs after the first detach, so `failures` starts empty and collects just what happens
        // from the phone's return onwards.
        for (const Item &item : manager->items()) {
            if (item->interruptedByDisconnect())
                cutOff.push_back(item);
            // The lambda captures a raw pointer; a shared one, stored in the item's own
            // connection, would keep the item alive.
            QObject::connect(item.get(), &TransferItem::stateChanged, &hooks, [this, raw = item.get()] {
                if (raw->state().kind == State::Kind::failed)
                    failures.insert(stateName(raw->state()));
            });
        }
    }

    static std::string name(int index) { return "IMG_" + std::to_string(index) + ".JPG"; }
    // The seed differs for each index, so a file filled with another one's bytes is noticed.
    static std::string contents(int index) { return generated(fileSize, 40 + std::uint64_t(index)); }

    // Pulls the phone out again once `count` of the cut-off items have been queued anew.
    void unplugOnceQueued(std::size_t count) {
        // Has to be called before the items are queued anew, since it counts their changes of
        // state from then on.
        for (const Item &item : cutOff)
            QObject::connect(
                item.get(), &TransferItem::stateChanged, &hooks, [this, count, raw = item.get()] {
                    // An item counts once, when it first becomes active again. With a count of 2,
                    // the first gives size 1 and returns, the second gives 2 and unplugs, and a
                    // third gives 3 and returns, so the phone is pulled out once even though the
                    // hooks stay connected.
                    if (!raw->state().isActive() || !requeued.insert(raw).second || requeued.size() != count)
                        return;
                    // At the next turn, as USB reports it: the rebind is under way with the next item.
                    QMetaObject::invokeMethod(
                        &hooks, [this] { discovery.unplug(*phone); }, Qt::QueuedConnection);
                });
    }

    ::testing::AssertionResult allCopiedWhole() {
        // Looks at the states first, because an item that failed explains more than the missing or
        // differing file it leaves behind.
        for (const Item &item : manager->items())
            if (item->state() != State::completed())
                return ::testing::AssertionFailure()
                       << item->name.toStdString() << " " << stateName(item->state()).toStdString();
        for (int index = 0; index < fileCount; ++index)
            if (read(here / "Trip" / name(index)) != contents(index))
                return ::testing::AssertionFailure() << name(index) << " differs";
        // All the expected names were read above, so an equal number of names rules out leftover
        // partial files.
        if (namesIn(here / "Trip").size() != std::size_t(fileCount))
            return ::testing::AssertionFailure() << "other files in the folder";
        return ::testing::AssertionSuccess();
    }

    std::vector<Item> cutOff;
    // The addresses serve to tell items apart, and `cutOff` keeps those items alive.
    std::set<const TransferItem *> requeued;
    // Every failure any item went through.
    std::set<QString> failures;
    // The context of the test's hooks on the items, which go before what they touch.
    QObject hooks;
};

// Two items are queued anew before the phone goes again; the others have not been found yet. Both
// groups must end up waiting alike, and the next return has to finish them.
TEST_F(SecondUnplugTest, WithResumingOnItemsNotYetFoundAgainWaitForTheNextReturnAndAllEndIdentical) {
    defaults->set("resumeTransfers", true);
    ASSERT_GE(cutOff.size(), 3u);
    // Comes before the replug, which does not return until the items have been queued and the
    // second unplug has happened.
    unplugOnceQueued(2);
    replug();
    // An empty ID means that discovery no longer knows the phone as attached, so the second unplug
    // did take place.
    ASSERT_FALSE(discovery.registryID(*phone)) << "pulled out again";
    EXPECT_EQ(requeued.size(), 2u) << "the others were not found again before it went";
    for (const Item &item : cutOff) {
        EXPECT_EQ(stateName(item->state()), "failed: Phone disconnected") << item->name.toStdString();
        EXPECT_TRUE(item->interruptedByDisconnect()) << item->name.toStdString();
    }

    // The hooks are still connected, but two items are already counted, so this return is not
    // interrupted.
    replug();
    EXPECT_TRUE(allCopiedWhole());
    // A set holds each text once, so this says that no other kind of failure came up, even for a
    // moment.
    EXPECT_EQ(failures, std::set<QString>{"failed: Phone disconnected"}) << "nothing failed for good";
}

// The same second cut, but set off by the person's retries. Items caught halfway through must fall
// back to being ready for retry and not fail for good.
TEST_F(SecondUnplugTest, WithResumingOffRetriedItemsCutAgainStayReadyForRetry) {
    defaults->set("resumeTransfers", false);
    ASSERT_GE(cutOff.size(), 3u);
    // With resuming off the return queues nothing, so the hook can be set afterwards and counts
    // the retries below.
    replug();
    unplugOnceQueued(2);
    // All are retried in one turn, before the event loop can deliver the second unplug.
    for (const Item &item : cutOff)
        manager->retry(item);
    ManualClock::settle();
    ASSERT_FALSE(discovery.registryID(*phone)) << "pulled out again";
    EXPECT_EQ(requeued.size(), 2u);
    for (const Item &item : cutOff) {
        EXPECT_EQ(stateName(item->state()), "failed: Phone disconnected") << item->name.toStdString();
        EXPECT_TRUE(item->interruptedByDisconnect()) << item->name.toStdString();
    }
    EXPECT_EQ(manager->retryableCount(), int(cutOff.size()));

    replug();
    for (const Item &item : cutOff)
        manager->retry(item);
    ManualClock::settle();
    EXPECT_TRUE(allCopiedWhole());
    EXPECT_EQ(failures, std::set<QString>{"failed: Phone disconnected"}) << "nothing failed for good";
}

// The number of listings must depend on the folders and not on the files in them, so the same
// expectation is checked with 3 and with 30 photos.
TEST_F(UnplugTest, APhonesReturnListsEachFolderOnceForAllTheDownloadsItFindsAgain) {
    defaults->set("resumeTransfers", true);
    for (const int count : {3, 30}) {
        SCOPED_TRACE(count);
        const std::uint32_t dcim =
            phone->addFolder(storage, mtpkit::MTPRootHandle, "DCIM " + std::to_string(count));
        const std::uint32_t trip = phone->addFolder(storage, dcim, "Trip");
        for (int index = 0; index < count; ++index)
            addFile("IMG_" + std::to_string(index) + ".JPG", "photo " + std::to_string(index), trip);
        const std::uint32_t notes =
            phone->addFolder(storage, mtpkit::MTPRootHandle, "Notes " + std::to_string(count));
        addFile("list.txt", "milk", notes);
        // Holds the files in the queue, so the unplug catches every one of them. The detach lifts
        // the pause, and the copies can run after the return.
        manager->pause({deviceID()});
        manager->enqueueDownloads({objectOf(dcim), objectOf(notes)}, device(), here,
                                  [this](const mtpkit::MTPObject &) { return storageName(); });
        ManualClock::settle();
        discovery.unplug(*phone);
        ManualClock::settle();
        // The photos plus "list.txt". Items completed in the first round are still in the list but
        // do not carry the flag.
        ASSERT_EQ(std::count_if(manager->items().begin(), manager->items().end(),
                                [](const Item &item) { return item->interruptedByDisconnect(); }),
                  count + 1);

        // Remembers how far the phone's command log goes, so that listings made while queueing are
        // left out of the count.
        const std::size_t since = phone->commands().size();
        replug();
        // Key 0 is the top of the storage, which holds both "DCIM" and "Notes" and is listed once
        // for the two. If each download looked for itself, 30 photos would list "Trip" 30 times.
        EXPECT_EQ(listingsSince(since),
                  (std::map<std::uint32_t, int>{{0, 1}, {dcim, 1}, {trip, 1}, {notes, 1}}));
        for (const Item &item : manager->items())
            EXPECT_EQ(stateName(item->state()), "completed") << item->name.toStdString();
        EXPECT_EQ(read(here / ("DCIM " + std::to_string(count)) / "Trip" / "IMG_0.JPG"), "photo 0");
    }
}

// The manager is told of a disconnect while the simulated phone stays attached. A test can thus
// change the phone's files and take an item up again at once, without a replug in between.
class RebindTest : public CopyTest {
protected:
    // An item cut off by a disconnect while its phone was away.
    // `folder` is the path below the storage's root, ending in "/".
    Item interruptedUpload(const QString &name, bool createdOnPhone,
                           std::optional<std::uint32_t> replaces = {}, const QString &folder = {}) {
        // Five bytes, matching the size given to the item in the next line.
        write(here / name.toStdString(), "fresh");
        auto item = std::make_shared<TransferItem>(TransferItem::Direction::upload, deviceID(), name, 5);
        item->setSource(here / name.toStdString());
        item->setPhonePath(storageName() + "/" + folder + name);
        item->setReplaces(replaces);
        // Says that the attempt before the cut had already made an object on the phone, which
        // decides whether a file found under the name may be deleted.
        item->createdOnPhone = createdOnPhone;
        return cutOff(item);
    }
    // The pause keeps the copy from finishing before it can be marked as cut off.
    Item interruptedDownload(std::uint32_t handle) {
        manager->pause({deviceID()});
        const Item item = download(handle, here);
        manager->resume({deviceID()});
        return cutOff(item);
    }
    Item cutOff(const Item &item) {
        manager->pause({deviceID()});
        // Uploads built by hand have no manager yet, while downloads came through it and must not
        // be added twice. The pause just before keeps a new item from starting.
        if (!item->manager)
            manager->add(item);
        // Fails the queued item with the flag set and also lifts the pause, so that a later rebind
        // can copy.
        manager->deviceDisconnected(deviceID(), "Phone disconnected");
        return item;
    }
    void rebind(const Item &item) {
        manager->rebind(item, &device());
        ManualClock::settle();
    }
};

// In both rounds the handle taken when queueing no longer exists. A folder that has the old name
// must not be taken for the file.
TEST_F(RebindTest, ADownloadWhoseFileVanishedOrBecameAFolderFailsForGood) {
    for (bool becomesFolder : {false, true}) {
        SCOPED_TRACE(becomesFolder);
        const std::string name = becomesFolder ? "folder now" : "gone";
        const std::uint32_t handle = addFile(name, "x");
        const Item item = interruptedDownload(handle);
        phone->remove(handle);
        if (becomesFolder)
            phone->addFolder(storage, mtpkit::MTPRootHandle, name);
        rebind(item);
        EXPECT_EQ(stateName(item->state()), "failed: “" + storageName() + "/" + QString::fromStdString(name) +
                                                "” is no longer on the phone");
        // Without the flag the item is no longer among the interrupted ones, so the phone's next
        // return does not try it again.
        EXPECT_FALSE(item->interruptedByDisconnect());
        EXPECT_TRUE(manager->interrupted(device()).empty());
    }
}

// The link stalls as soon as the rebind asks for something. Until the 2 s grace is over the item
// keeps its old failure and flag, since a detach may still be reported.
TEST_F(RebindTest, ALinkErrorWhileThePhoneStaysAttachedFailsTheItemOnceNoDetachCame) {
    const Item item = interruptedDownload(addFile("stalled.jpg", "x"));
    phone->link().cutAfter(mtpkit::sim::PhoneLink::Direction::toHost, 0,
                           mtpkit::sim::PhoneLink::Cut::timeout);
    rebind(item);
    EXPECT_EQ(stateName(item->state()), "failed: Phone disconnected")
        << "waiting for a detach to be reported";
    EXPECT_TRUE(item->interruptedByDisconnect());

    clock->advance(2s);
    EXPECT_EQ(item->state().kind, State::Kind::failed);
    // The link error has taken the place of the disconnect as the reason, and without the flag the
    // item no longer waits for a return that cannot come.
    EXPECT_NE(stateName(item->state()), "failed: Phone disconnected");
    EXPECT_FALSE(item->interruptedByDisconnect()) << "not taken for cut off by a phone that stayed";
}

// Because the item made the object itself, the half file may be deleted. The single name and the
// new bytes show that it was neither kept beside the new one nor added to.
TEST_F(RebindTest, AnUploadsOwnHalfObjectIsDeletedAndSentAgain) {
    addFile("photo.jpg", "half");
    const Item item = interruptedUpload("photo.jpg", true);
    EXPECT_THAT(manager->interrupted(device()), ElementsAre(item));
    rebind(item);
    ManualClock::settle();
    EXPECT_EQ(stateName(item->state()), "completed");
    EXPECT_THAT(phoneNames(), ElementsAre("photo.jpg"));
    EXPECT_EQ(phone->bytes(*phone->find(storage, "photo.jpg")),
              std::vector<std::uint8_t>({'f', 'r', 'e', 's', 'h'}));
}

// The limits of that right to delete: a file the item did not make stays, and so does a folder,
// even where the item once made an object or was to replace one.
TEST_F(RebindTest, AnotherFileOrAFolderUnderTheNameIsLeftAlone) {
    struct Case {
        const char *what;
        bool createdOnPhone;
        bool replacing;
        bool folder;
    };
    const std::vector<Case> cases = {
        {"a foreign file", false, false, false},
        {"a folder where its own object was", true, false, true},
        {"a folder where the replaced file was", false, true, true},
    };
    for (const Case &test : cases) {
        SCOPED_TRACE(test.what);
        const QString name = QString("taken ") + test.what;
        const std::uint32_t there = test.folder
                                        ? phone->addFolder(storage, mtpkit::MTPRootHandle, name.toStdString())
                                        : addFile(name.toStdString(), "theirs");
        // A file inside the folder shows whether its contents were left alone as well.
        if (test.folder)
            addFile("inside", "kept", there);
        const Item item = interruptedUpload(
            name, test.createdOnPhone, test.replacing ? std::optional<std::uint32_t>(12345) : std::nullopt);
        rebind(item);
        EXPECT_EQ(stateName(item->state()),
                  "failed: Another file named “" + name +
                      "” is now in that folder on the phone, so Corvane left it alone");
        // Looked up by handle, so an object deleted and made again under the same name would not
        // pass.
        ASSERT_TRUE(phone->object(there));
        if (test.folder)
            EXPECT_TRUE(phone->find(storage, name.toStdString() + "/inside"));
    }
}

// The object to be replaced is gone, so there is nothing to protect: the upload creates the file
// under its plain name and clears away the temporary an earlier attempt left.
TEST_F(RebindTest, AReplacingUploadWhoseTargetWentCreatesTheFileAndDeletesItsLeftTemporary) {
    addFile(".report.pdf.corvane-part", "left");
    const Item item = interruptedUpload("report.pdf", false, 4242);
    rebind(item);
    ManualClock::settle();
    EXPECT_EQ(stateName(item->state()), "completed");
    EXPECT_THAT(phoneNames(), ElementsAre("report.pdf"));
}

// The retry has to take size and content from the phone anew. Growing from 1 MiB to 3 MiB + 7
// would otherwise leave a file cut short, and shrinking to 1 MiB + 3 would ask for bytes that are
// not there.
TEST_F(RebindTest, RetryCopiesThePhonesFileAsItIsNowAfterItChangedSinceTheFailedAttempt) {
    struct Case {
        const char *what;
        std::uint64_t before;
        std::uint64_t after;
    };
    const std::uint64_t mebibyte = 1024 * 1024;
    // The contents before use seeds 1 and 2, those after 101 and 102, so old and new bytes differ
    // from the start of the file.
    std::uint64_t seed = 0;
    for (const Case &test :
         {Case{"grew", mebibyte, 3 * mebibyte + 7}, Case{"shrank", 3 * mebibyte, mebibyte + 3}}) {
        SCOPED_TRACE(test.what);
        const std::string name = std::string(test.what) + ".mp4";
        const std::uint32_t handle = addFile(name, generated(test.before, ++seed));
        // Refuses the first read so that the download fails; the retry is answered normally.
        phone->faults().answer(mtpkit::MTPOp::getPartialObject64, mtpkit::MTPResponseCode::generalError);
        const Item item = download(handle, here);
        ASSERT_EQ(item->state().kind, State::Kind::failed);

        const std::string now = generated(test.after, 100 + seed);
        // The handle stays the same, so it cannot reveal that the file has changed.
        phone->replaceContent(handle, std::make_shared<mtpkit::sim::MemoryContent>(now));
        manager->retry(item);
        ManualClock::settle();
        EXPECT_EQ(stateName(item->state()), "completed");
        EXPECT_EQ(item->totalBytes(), test.after);
        EXPECT_TRUE(read(here / name) == now) << "the file as the phone has it now";
    }
}

// Twenty retries in one turn must share their search: one listing of the top and one of "Trip",
// where separate searches would make 20 of each.
TEST_F(RebindTest, RetryingEveryFailedDownloadOfAFolderAtOnceListsItOnce) {
    constexpr int count = 20;
    const std::uint32_t trip = phone->addFolder(storage, mtpkit::MTPRootHandle, "Trip");
    for (int index = 0; index < count; ++index)
        addFile("IMG_" + std::to_string(index) + ".JPG", "photo", trip);
    // One refusal for each file, used up by the first attempts, so the retries meet no error.
    phone->faults().answer(mtpkit::MTPOp::getPartialObject64, mtpkit::MTPResponseCode::generalError, count);
    manager->enqueueDownloads({objectOf(trip)}, device(), here,
                              [this](const mtpkit::MTPObject &) { return storageName(); });
    ManualClock::settle();
    ASSERT_EQ(manager->retryableCount(), count);

    const std::size_t since = phone->commands().size();
    // As Retry All does: every failed item in one turn.
    for (const Item &item : manager->items())
        manager->retry(item);
    ManualClock::settle();
    EXPECT_EQ(listingsSince(since), (std::map<std::uint32_t, int>{{0, 1}, {trip, 1}}));
    for (const Item &item : manager->items())
        EXPECT_EQ(stateName(item->state()), "completed") << item->name.toStdString();
}

TEST_F(RebindTest, CutOffUploadsIntoOneFolderListItOnceAndTheOneThatMadeItsObjectSendsItAgain) {
    const std::uint32_t up = phone->addFolder(storage, mtpkit::MTPRootHandle, "Up");
    addFile("own.jpg", "half", up);
    // Each further call reports another disconnect. Items cut off earlier have to keep their flag
    // through it, and the comparison below checks this along with their order.
    std::vector<Item> items = {interruptedUpload("own.jpg", true, {}, "Up/")};
    for (const QString &name : {QString("one.jpg"), QString("two.jpg"), QString("three.jpg")})
        items.push_back(interruptedUpload(name, false, {}, "Up/"));
    ASSERT_EQ(manager->interrupted(device()), items);

    const std::size_t since = phone->commands().size();
    // Takes up the whole batch in one call, which is what lets the four uploads share a listing.
    manager->resumeInterrupted(device());
    ManualClock::settle();
    EXPECT_EQ(listingsSince(since), (std::map<std::uint32_t, int>{{0, 1}, {up, 1}}));
    for (const Item &item : items)
        EXPECT_EQ(stateName(item->state()), "completed") << item->name.toStdString();
    // The names are compared in any order, since "own.jpg" is deleted and made again and may end
    // up elsewhere in the listing.
    EXPECT_THAT(phoneNames(up),
                ::testing::UnorderedElementsAre("own.jpg", "one.jpg", "two.jpg", "three.jpg"));
    EXPECT_EQ(phoneText("Up/own.jpg"), "fresh");
}

// After the phone's return listed the folder for the batch, the person renamed files there
// to keep them: an upload's own half object, and the file another upload replaces. The
// items reach them later, from that listing; the renamed files stay and the uploads take
// their names anew.
TEST_F(RebindTest, FilesRenamedAfterTheBatchListedTheirFolderAreKept) {
    const std::uint32_t up = phone->addFolder(storage, mtpkit::MTPRootHandle, "Up");
    const std::uint32_t half = addFile("own.jpg", "half", up);
    const std::uint32_t report = addFile("report.pdf", "old", up);
    // "first.jpg" is ahead of the other two, so their turn comes after the folder was listed, when
    // that listing no longer matches the phone.
    const std::vector<Item> items = {interruptedUpload("first.jpg", false, {}, "Up/"),
                                     interruptedUpload("own.jpg", true, {}, "Up/"),
                                     interruptedUpload("report.pdf", false, report, "Up/")};
    // Arranged before the batch starts, because the renames have to fall between its listing and
    // the moment the items act on it.
    renamedBeforeAsked({{half, "own-mine.jpg"}, {report, "report-old.pdf"}});

    manager->resumeInterrupted(device());
    ManualClock::settle();
    for (const Item &item : items)
        EXPECT_EQ(stateName(item->state()), "completed") << item->name.toStdString();
    EXPECT_THAT(phoneNames(up), ::testing::UnorderedElementsAre("own-mine.jpg", "report-old.pdf", "first.jpg",
                                                                "own.jpg", "report.pdf"));
    // The old contents under the new names prove that the renamed files were not deleted by their
    // handles, which still lead to them.
    EXPECT_EQ(phoneText("Up/own-mine.jpg"), "half");
    EXPECT_EQ(phoneText("Up/report-old.pdf"), "old");
    EXPECT_EQ(phoneText("Up/own.jpg"), "fresh");
    EXPECT_EQ(phoneText("Up/report.pdf"), "fresh");
}

// The phone is attached, so a retry does not wait for a return. The rest covers two items that
// retry must leave as they are.
TEST_F(RebindTest, RetryQueuesAtOnceOnTheSamePhoneAndLeavesOtherItemsAlone) {
    const Item item = interruptedDownload(addFile("again.txt", "again"));
    manager->retry(item);
    ManualClock::settle();
    EXPECT_EQ(stateName(item->state()), "completed");

    manager->retry(item);
    EXPECT_EQ(stateName(item->state()), "completed") << "a completed item is not retried";
    // A failed row with just a name and an error has nothing to copy, so it keeps its own message
    // after the retry.
    manager->addFailed(TransferItem::Direction::download, device(), "nothing",
                       std::make_exception_ptr(std::runtime_error("no")));
    const Item listed = manager->items().back();
    manager->retry(listed);
    EXPECT_EQ(stateName(listed->state()), "failed: no");
}

} // namespace
