/*
 * Drives the USB transport, the device monitor and a whole MTP device against phones that exist
 * only in a umockdev testbed. Each test returns early unless runUnderEmulation says to go on, then
 * attaches phones to the testbed of an Emulation and opens them by bus address. What a phone is to
 * answer is queued before the call that takes it, and the checks look at both ends: what the
 * caller got, and what the phone recorded. Sleeps between retries and polls go to a fake clock,
 * while the time-outs of transfers run in real time. Tests that stop a waiting transfer do so from
 * a second thread.
 */
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/device/LinkActivity.h"
#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/runtime/StopScope.h"
#include "MTPKit/usb/DeviceMonitor.h"
#include "MTPKit/usb/USBTransport.h"

#include "MTPKit/tests/DatasetBytes.h"
#include "MTPKit/tests/DummyMounter.h"
#include "MTPKit/tests/EmulatedUSB.h"
#include "MTPKit/tests/MTPDeviceProbe.h"
#include "MTPKit/tests/MTPErrorOf.h"
#include "MTPKit/tests/PhoneBridge.h"
#include "MTPKit/tests/ScriptedLink.h"
#include "MTPKit/tests/USBFixtures.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/GeneratedContent.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <stop_token>
#include <thread>

using namespace mtpkit;
using namespace mtpkit::test;

// These tests run libusb itself against phones emulated by umockdev: enumeration and
// descriptors from the emulated sysfs, and the usbfs requests of opening, claiming,
// transfers and class requests answered by EmulatedDevice.
namespace {

// Each entry is address, transfer type and packet size. The top bit of the address marks the
// direction to the computer, type 2 is bulk and type 3 is interrupt, so 0x81 is read from and 0x01
// is written to.
const std::vector<EmulatedEndpoint> phoneEndpoints = {{0x81, 2, 512}, {0x01, 2, 512}, {0x82, 3, 28}};

// Owns the testbed that the emulated devices are attached to. The tests declare it before their
// devices, so that the devices are destroyed while the testbed is still there.
struct Emulation {
    UMockdevTestbed *testbed = umockdev_testbed_new();
    TemporaryFolder run;
    std::shared_ptr<sim::FakeClock> clock = std::make_shared<sim::FakeClock>();
    ~Emulation() { g_object_unref(testbed); }
    // The preload shows the testbed at /sys and /dev.
    SystemRoots roots() const { return {"/sys", "/proc", "/dev", run.path()}; }
    // The address comes first here and the port second, the reverse of EmulatedDevice. open(5, 2)
    // opens 1-2:1.0 at address 5, the phone made with (testbed, 2, 5).
    std::unique_ptr<USBTransport> open(int address, int port,
                                       std::shared_ptr<LinkActivity> activity = nullptr) {
        // An activity made here runs on the same fake clock as the transport. Tests that ask about
        // silence pass their own, to keep hold of it.
        if (!activity)
            activity = std::make_shared<LinkActivity>(clock);
        return std::make_unique<USBTransport>(
            USBInterfaceLocation{"1-" + std::to_string(port) + ":1.0", 1, address}, activity, clock, roots());
    }
};

// Turns the outcome into text, so that an action which wrongly succeeds shows as a mismatch with
// "no error". Exceptions other than MTPError pass through and fail the test.
std::string messageOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const MTPError &error) {
        return error.description();
    }
    return "no error";
}

// Stops `stop` once the phone has a transfer waiting for it with nothing to come.
std::jthread stopWhenStalled(EmulatedDevice &phone, std::stop_source &stop) {
    // The thread holds references to the phone and the stop source, and joins when it is
    // destroyed. Callers therefore declare it after both.
    return std::jthread([&phone, &stop] {
        // An expectation and not an assertion: the stop is requested even when the wait fails, so
        // the transfer under test does not sit out its 60 s.
        EXPECT_TRUE(phone.waitUntilStalled());
        stop.request_stop();
    });
}

// Far shorter than the time-outs of the transfers below (60 s), far longer than the
// slices they wait in.
constexpr auto wellBeforeTheTimeOut = std::chrono::seconds(10);

} // namespace

TEST(USBEmulation, MonitorListsAnEmulatedPhoneAndTheTransportMovesItsBytes) {
    if (!runUnderEmulation())
        return;
    Emulation emulation;
    EmulatedDevice phone(emulation.testbed, 2, 5, phoneEndpoints);
    const DeviceMonitor monitor(emulation.roots());
    const auto present = monitor.currentInterfaces();
    // An assertion, because the lines below index the first entry.
    ASSERT_EQ(present.size(), 1u);
    EXPECT_EQ(present[0].first.productName, "Emulated Phone");
    EXPECT_FALSE(present[0].first.isPTP);
    EXPECT_EQ(present[0].second, (USBInterfaceLocation{"1-2:1.0", 1, 5}));

    auto activity = std::make_shared<LinkActivity>(emulation.clock);
    // The factory call only binds the location, clock and roots. Calling its result with an
    // activity is what makes the transport, which claims the interface once.
    const auto transport =
        USBTransport::factory(present[0].second, emulation.clock, emulation.roots())(activity);
    EXPECT_EQ(phone.claims(), 1);
    EXPECT_EQ(transport->inPacketSize(), 512u);
    EXPECT_EQ(transport->outPacketSize(), 512u);

    const std::uint8_t command[] = {12, 0, 0, 0, 1, 0, 0x02, 0x10, 1, 0, 0, 0};
    std::memcpy(transport->outBuffer().data(), command, sizeof command);
    // The transport sends from its own buffer, so the bytes are copied in first and only their
    // count is passed.
    transport->writeOutBuffer(sizeof command, Seconds(5));
    transport->writeZeroLengthPacket();
    // Two writes are recorded, the twelve bytes and an empty one: a zero-length packet reaches the
    // phone as a transfer of its own.
    EXPECT_EQ(phone.written(),
              (std::vector<std::vector<std::uint8_t>>{{std::begin(command), std::end(command)}, {}}));

    phone.queueIn({12, 0, 0, 0, 3, 0, 0x01, 0x20, 1, 0, 0, 0});
    ASSERT_EQ(transport->read(Seconds(5)), 12u);
    EXPECT_EQ(transport->inBuffer()[6], 0x01);
    EXPECT_EQ(transport->inBuffer()[7], 0x20);
    EXPECT_FALSE(activity->isSilent(Seconds(0)));
    transport->close();
}

TEST(USBEmulation, PipeFailuresClearTheStallAndKeepTheWait) {
    if (!runUnderEmulation())
        return;
    Emulation emulation;
    EmulatedDevice phone(emulation.testbed, 2, 5, phoneEndpoints);
    auto activity = std::make_shared<LinkActivity>(emulation.clock);
    const auto transport = emulation.open(5, 2, activity);

    // Nothing is queued, so this read runs into its short real time-out.
    EXPECT_EQ(messageOf([&] { transport->read(Seconds(0.05)); }),
              "USB error: Timed out waiting for the phone");
    // Just the endpoint whose transfer failed is cleared, not the one for writing.
    EXPECT_EQ(phone.clearedHalts(), (std::vector<std::uint8_t>{0x81}));
    // Moves the fake clock past the 20 s limit asked about next, without waiting.
    emulation.clock->advance(Seconds(21));
    EXPECT_TRUE(activity->isSilent(Seconds(20))) << "a failed read leaves the wait running";
    // An empty transfer is still an answer: the read returns 0 and the wait ends, so the link no
    // longer counts as silent.
    phone.queueIn({});
    EXPECT_EQ(transport->read(Seconds(5)), 0u);
    EXPECT_FALSE(activity->isSilent(Seconds(20)));

    // The phone now takes 100 bytes of a write. The transport reports the shortfall as an error
    // and does not send the rest by itself.
    phone.limitWrites(100);
    EXPECT_EQ(messageOf([&] { transport->writeOutBuffer(512, Seconds(5)); }),
              "USB error: Short write (100 of 512 bytes)");
}

TEST(USBEmulation, ATimedOutReadHandsOverWhatArrivedAndTheNextReadFails) {
    if (!runUnderEmulation())
        return;
    Emulation emulation;
    EmulatedDevice phone(emulation.testbed, 2, 5, phoneEndpoints);
    const auto transport = emulation.open(5, 2);
    // 1024 bytes are two full packets of 512. No short packet marks the end of the transfer, so
    // the read goes on waiting until its time is up.
    const std::vector<std::uint8_t> start = pattern(1024);
    phone.queueInThenSilence(start);
    ASSERT_EQ(transport->read(Seconds(0.05)), 1024u);
    EXPECT_TRUE(std::equal(start.begin(), start.end(), transport->inBuffer().begin()));
    // The halt was cleared during the read that returned data, although its time-out has not been
    // reported yet.
    EXPECT_EQ(phone.clearedHalts(), (std::vector<std::uint8_t>{0x81}));

    // This response is ready before the next read, which must fail regardless. It stays queued and
    // is the 12 bytes read after the write below.
    phone.queueIn(responseContainer(MTPResponseCode::ok, 1));
    EXPECT_EQ(messageOf([&] { transport->read(Seconds(5)); }), "USB error: Timed out waiting for the phone")
        << "the failure is the next read's, whatever came since";
    transport->writeOutBuffer(12, Seconds(5));
    EXPECT_EQ(transport->read(Seconds(5)), 12u) << "a write begins a new exchange";
}

TEST(USBEmulation, AStopGivesUpAWaitingTransferLongBeforeItsTimeOut) {
    if (!runUnderEmulation())
        return;
    Emulation emulation;
    EmulatedDevice phone(emulation.testbed, 2, 5, phoneEndpoints);
    const auto transport = emulation.open(5, 2);
    const std::string cancelled = MTPError::cancelled().description();
    // Taken from the real clock, since the fake one would not show how long a transfer was truly
    // waited for.
    const auto began = std::chrono::steady_clock::now();
    {
        // A read the phone stopped answering halfway: what came is handed over, and the
        // stop is the next read's.
        std::stop_source stop;
        // read and writeOutBuffer take no stop token; the scope is how the stop reaches them.
        const StopScope scope(stop.get_token());
        // Exactly one full packet, so that the transfer does not end as a short one would and is
        // still waiting when the stop comes.
        phone.queueInThenSilence(std::vector<std::uint8_t>(512, 7));
        const std::jthread stopper = stopWhenStalled(phone, stop);
        EXPECT_EQ(transport->read(Seconds(60)), 512u);
        EXPECT_EQ(messageOf([&] { transport->read(Seconds(60)); }), cancelled);
    }
    {
        // A stop source cannot be reset once stopped, so the write gets a fresh one and a scope of
        // its own.
        std::stop_source stop;
        const StopScope scope(stop.get_token());
        // The phone leaves the write unanswered, which makes it the stalled transfer that the
        // helper thread waits for.
        phone.holdWrites();
        const std::jthread stopper = stopWhenStalled(phone, stop);
        EXPECT_EQ(messageOf([&] { transport->writeOutBuffer(512, Seconds(60)); }), cancelled);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - began, wellBeforeTheTimeOut);
}

// A transaction stopped while the phone is silent in the middle of its data ends at once:
// the bytes that came reach the receiver, the phone is told to cancel, and the link is
// not taken for broken.
TEST(USBEmulation, AStoppedTransactionOnAQuietPhoneEndsAtOnce) {
    if (!runUnderEmulation())
        return;
    Emulation emulation;
    EmulatedDevice phone(emulation.testbed, 2, 5, phoneEndpoints);
    MTPDevice device(1, USBTransport::factory({"1-2:1.0", 1, 5}, emulation.clock, emulation.roots()), {},
                     emulation.clock);
    // Answers for opening, in the order they are taken: a response for transaction 0, then device
    // info as data and response for transaction 1. The download below is therefore transaction 2.
    phone.queueIn(responseContainer(MTPResponseCode::ok, 0));
    phone.queueIn(container(2, MTPOp::getDeviceInfo, 1, datasets::deviceInfo()));
    phone.queueIn(responseContainer(MTPResponseCode::ok, 1));
    device.queue().runSync([&] { device.open(); });

    // The header announces 12 + 1,048,576 bytes, but only 500 bytes of content follow it. With the
    // 12 of the header they fill one packet of 512, so nothing on the wire hints that the data has
    // ended.
    phone.queueInThenSilence(container(2, MTPOp::getObject, 2, pattern(500), 12 + (1 << 20)));
    std::stop_source stop;
    const std::jthread stopper = stopWhenStalled(phone, stop);
    std::size_t received = 0;
    const auto began = std::chrono::steady_clock::now();
    const std::optional<MTPError> error = mtpErrorOf([&] {
        // runSync holds this thread until the transaction is over, so the stop has to come from
        // the helper thread. The token is handed to the queue along with the work.
        device.queue().runSync(
            [&] {
                MTPDeviceProbe::transact(
                    device, MTPOp::getObject, {5}, nullptr,
                    [&](std::span<const std::uint8_t> bytes) { received += bytes.size(); }, Seconds(60));
            },
            stop.get_token());
    });
    EXPECT_LT(std::chrono::steady_clock::now() - began, wellBeforeTheTimeOut);
    EXPECT_EQ(error, MTPError::cancelled());
    EXPECT_EQ(received, 500u);
    // The cancel request ends with the transaction ID, lowest byte first, here 2. It has to name
    // the transaction that was stopped.
    EXPECT_EQ(phone.controls().front(), (EmulatedDevice::Control{0x21, 0x64, 0, {0x01, 0x40, 2, 0, 0, 0}}));
    // Diagnostics are read on the device's queue, like the other calls into the device here.
    EXPECT_FALSE(device.queue().runSync([&] { return device.diagnostics().needsReconnect; }));
}

// Reads are kept submitted ahead of the calls that take them, and a download keeps the
// buffers they filled: downloads of several buffers, of a container that ends on a packet
// boundary and of a few bytes arrive whole, and the transactions after them stay in step.
TEST(USBEmulation, DownloadsThroughReadsKeptAheadArriveWholeAndInStep) {
    if (!runUnderEmulation())
        return;
    Emulation emulation;
    // The emulated device supplies the USB side, and the bridge passes its traffic to a simulated
    // phone that holds real files and answers by itself.
    EmulatedDevice usb(emulation.testbed, 2, 5, phoneEndpoints);
    sim::SimulatedPhone phone(sim::PhoneIdentity{}, emulation.clock);
    phone.addStorage(sim::PhoneStorage::internal());
    PhoneBridge bridge(phone);
    usb.bridgeTo(bridge);
    struct File {
        std::string name;
        std::shared_ptr<sim::GeneratedContent> content;
        std::uint32_t handle = 0;
    };
    // The sizes pick the edge cases. 2,621,447 bytes need several buffers; 1012 bytes and the 12
    // of the header make 1024, exactly two packets; 10 bytes and the header fit into part of one.
    std::vector<File> files = {{"film.mp4", std::make_shared<sim::GeneratedContent>((5u << 19) + 7, 1)},
                               {"packets.bin", std::make_shared<sim::GeneratedContent>(2 * 512 - 12, 2)},
                               {"note.txt", std::make_shared<sim::GeneratedContent>(10, 3)}};
    for (File &file : files)
        file.handle = phone.addFile(sim::PhoneStorage::internalID, MTPRootHandle, file.name, file.content);
    MTPDevice device(1, USBTransport::factory({"1-2:1.0", 1, 5}, emulation.clock, emulation.roots()), {},
                     emulation.clock);
    device.queue().runSync([&] { device.open(); });

    for (const File &file : files) {
        const std::filesystem::path target = emulation.run.path() / file.name;
        // The call returns a writer once the transfer is done on the queue. The file is in place
        // only when that writer reports completion.
        const auto writer = device.queue().runSync([&] {
            return device.downloadFile(file.handle, file.content->size(), 0, emulation.run.path() / "partial",
                                       target, false, std::nullopt, 8 << 20, std::nullopt,
                                       std::make_shared<PartialRecord>());
        });
        // Carries the outcome from the completion handler to this thread. A null exception pointer
        // means the file was placed, and waiting for it keeps the target from being read too
        // early.
        std::promise<std::exception_ptr> placed;
        writer->completed([&placed](std::exception_ptr outcome) { placed.set_value(outcome); });
        ASSERT_EQ(placed.get_future().get(), nullptr) << file.name;
        std::vector<std::uint8_t> expected(file.content->size());
        file.content->read(0, expected);
        std::ifstream written(target, std::ios::binary);
        EXPECT_EQ(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(written), {}), expected)
            << file.name;
        // One more transaction after each download. Bytes left over from the download would be
        // taken for its answer, and the name would not match.
        EXPECT_EQ(device.queue().runSync([&] { return device.objectInfo(file.handle).name; }), file.name);
    }
    device.queue().runSync([&] { device.close(); });
}

TEST(USBEmulation, CancelSendsTheRequestPollsABusyPhoneThirtyTimesAndDrains) {
    if (!runUnderEmulation())
        return;
    Emulation emulation;
    EmulatedDevice phone(emulation.testbed, 2, 5, phoneEndpoints);
    const auto transport = emulation.open(5, 2);
    // The phone reports this status at each poll, so the transport runs through all of its
    // attempts.
    phone.setStatus(0x2019);
    // Remains of the cancelled transaction: three bytes, then the empty transfer that ends the
    // drain.
    phone.queueIn({1, 2, 3});
    phone.queueIn({});
    transport->cancelTransaction(0x01020304);

    const auto controls = phone.controls();
    // One cancel request and thirty status polls.
    ASSERT_EQ(controls.size(), 31u);
    EXPECT_EQ(controls[0], (EmulatedDevice::Control{0x21, 0x64, 0, {0x01, 0x40, 0x04, 0x03, 0x02, 0x01}}));
    for (std::size_t i = 1; i < controls.size(); ++i)
        EXPECT_EQ(controls[i], (EmulatedDevice::Control{0xA1, 0x67, 0, {}}));
    // Thirty sleeps of 0.1 s, so a phone that stays busy holds up a cancel for about 3 s before
    // the transport goes on.
    EXPECT_EQ(emulation.clock->sleeps(), std::vector<Seconds>(30, Seconds(0.1)));
    // Both directions are cleared, reading first, unlike a failed read, which clears its own
    // endpoint alone.
    EXPECT_EQ(phone.clearedHalts(), (std::vector<std::uint8_t>{0x81, 0x01}));

    // Reset: the request, the stalls cleared, the drain; no status polls.
    phone.queueIn({});
    transport->resetDevice();
    const auto after = phone.controls();
    // One more than before: the reset request was the only control transfer added.
    ASSERT_EQ(after.size(), 32u);
    EXPECT_EQ(after.back(), (EmulatedDevice::Control{0x21, 0x66, 0, {}}));

    // A phone that is ready again at the first poll is polled once.
    phone.setStatus(0x2001);
    phone.queueIn({});
    transport->cancelTransaction(7);
    // 32 so far, the cancel request and one poll make 34. The count of sleeps stays at 30, so a
    // ready answer costs no wait.
    EXPECT_EQ(phone.controls().size(), 34u);
    EXPECT_EQ(emulation.clock->sleeps().size(), 30u);
}

TEST(USBEmulation, EndpointChoiceFromTheDescriptors) {
    if (!runUnderEmulation())
        return;
    Emulation emulation;
    // Later endpoints of a direction are ignored; a packet size below 64 is raised to 64,
    // and only the low 11 bits count.
    EmulatedDevice extra(emulation.testbed, 2, 5,
                         {{0x81, 2, 0x1200}, {0x83, 2, 512}, {0x02, 2, 8}, {0x01, 2, 512}});
    const auto transport = emulation.open(5, 2);
    // 0x1200 is 4608; its low 11 bits are 0x200, which is 512.
    EXPECT_EQ(transport->inPacketSize(), 512u);
    // The endpoint 0x02 is listed before 0x01, so its size of 8 is the one taken and raised. The
    // order of the descriptors decides, not the lowest address.
    EXPECT_EQ(transport->outPacketSize(), 64u);

    // Two bulk endpoints for reading and an interrupt one, but none for writing. The next device
    // has no endpoints at all, and both must give the same error.
    EmulatedDevice twoIn(emulation.testbed, 3, 6, {{0x81, 2, 512}, {0x82, 2, 512}, {0x83, 3, 28}});
    EmulatedDevice none(emulation.testbed, 4, 7, {});
    for (const auto &device : {std::pair{6, 3}, std::pair{7, 4}})
        EXPECT_EQ(messageOf([&] { emulation.open(device.first, device.second); }),
                  "Protocol error: MTP interface has no bulk endpoints");
    // Missing endpoints will not appear by trying again, so the transport gives up after one
    // claim, unlike after a refused claim.
    EXPECT_EQ(twoIn.claims(), 1) << "not retried";
}

TEST(USBEmulation, ClaimRefusedThreeTimesIsInUse) {
    if (!runUnderEmulation())
        return;
    Emulation emulation;
    EmulatedDevice phone(emulation.testbed, 2, 5, phoneEndpoints);
    phone.refuseClaims(EBUSY);
    // The error names no owner, as no program shows as holding the emulated interface.
    EXPECT_EQ(messageOf([&] { emulation.open(5, 2); }), MTPError::deviceInUse(std::nullopt).description());
    EXPECT_EQ(phone.claims(), 3);
    // Two pauses for three attempts: the transport sleeps between them and not after the last.
    EXPECT_EQ(emulation.clock->sleeps(), (std::vector<Seconds>{Seconds(0.3), Seconds(0.3)}));

    // Unplugged before it could be opened.
    EXPECT_EQ(messageOf([&] { emulation.open(9, 9); }),
              "USB error: No such device (it may have been disconnected)");
}

TEST(USBEmulation, HotplugReportsArrivalAndDeparture) {
    if (!runUnderEmulation())
        return;
    Emulation emulation;
    // The control file stands where a running udev daemon keeps its own, below the run folder that
    // roots() hands to the monitor.
    std::filesystem::create_directories(emulation.run.path() / "udev");
    std::ofstream(emulation.run.path() / "udev/control") << "";
    // The handlers run while this thread waits, so both lists are touched only under this lock.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::uint64_t> attached, detached;
    // Declared after what its handlers use, so that it stops before those go.
    DeviceMonitor monitor(emulation.roots(), emulation.clock);
    // Both handlers are set before start, so that no event can come in ahead of them.
    monitor.onAttach = [&](const MTPInterfaceDescriptor &d, const USBInterfaceLocation &) {
        std::lock_guard guard(mutex);
        attached.push_back(d.registryID);
        changed.notify_all();
    };
    monitor.onDetach = [&](std::uint64_t id) {
        std::lock_guard guard(mutex);
        detached.push_back(id);
        changed.notify_all();
    };
    monitor.start();
    std::string path;
    {
        EmulatedDevice phone(emulation.testbed, 2, 5, phoneEndpoints);
        path = phone.sysPath();
        umockdev_testbed_uevent(emulation.testbed, path.c_str(), "add");
        std::unique_lock lock(mutex);
        // The condition looks at the list itself, so an arrival reported before the wait began is
        // not missed. The 10 s are real time and only bound a failing run.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !attached.empty(); }));
    }
    // udev may announce the departure while sysfs still lists the device.
    umockdev_testbed_uevent(emulation.testbed, path.c_str(), "remove");
    umockdev_testbed_remove_device(emulation.testbed, path.c_str());
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return !detached.empty(); }));
    // The departure carries the ID given at arrival, and neither event is reported more often than
    // the other.
    EXPECT_EQ(detached, attached);
}

TEST(USBEmulation, OpeningStopsTheMounterAndLeavesAnotherProgramAlone) {
    if (!runUnderEmulation())
        return;
    Emulation emulation;
    EmulatedDevice phone(emulation.testbed, 2, 5, phoneEndpoints);
    // The holders keep a stand-in of the device's node open, and the interface shows as
    // claimed through usbfs while one of them holds it.
    TemporaryFolder dev;
    SystemRoots roots = emulation.roots();
    roots.dev = dev.path();
    const USBInterfaceLocation location{"1-2:1.0", 1, 5};
    const auto node = dev.path() / location.deviceNode();
    std::filesystem::create_directories(node.parent_path());
    TemporaryFolder::write(node, "");
    gchar *sys = umockdev_testbed_get_sys_dir(emulation.testbed);
    const std::filesystem::path driver = std::filesystem::path(sys) / "devices/1-2/1-2:1.0/driver";
    g_free(sys);
    const auto claimedBy = [&](const DummyMounter &holder) {
        // This link makes the interface look claimed through usbfs. Its target need not exist for
        // the link to be created.
        std::filesystem::create_symlink("../../../bus/usb/drivers/usbfs", driver);
        // The kernel gives the interface up when its holder ends.
        return std::thread([&driver, pid = holder.pid] {
            // WNOWAIT leaves the ended child to be collected, so that endedBy can still learn
            // which signal ended it.
            siginfo_t info{};
            ::waitid(P_PID, pid, &info, WEXITED | WNOWAIT);
            std::filesystem::remove(driver);
        });
    };
    const auto clock = std::make_shared<PatientFakeClock>();
    {
        DummyMounter mounter(node, "gvfsd-mtp", false);
        std::thread kernel = claimedBy(mounter);
        USBTransport transport(location, std::make_shared<LinkActivity>(clock), clock, roots);
        // One claim is enough, because the mounter was ended before the interface was asked for.
        EXPECT_EQ(phone.claims(), 1);
        EXPECT_LT(clock->fake.sleeps().size(), 40u) << "it ended before the 2 s were up";
        // Joined first, because the thread returns only after the mounter has ended; its exit
        // status is then there to read.
        kernel.join();
        EXPECT_EQ(mounter.endedBy(), SIGTERM);
    }
    DummyMounter other(node, "other-app", false);
    std::thread kernel = claimedBy(other);
    phone.refuseClaims(EBUSY);
    EXPECT_EQ(messageOf([&] { USBTransport(location, std::make_shared<LinkActivity>(clock), clock, roots); }),
              MTPError::deviceInUse(USBOwner{"other-app", other.pid}).description());
    // One claim from the first part and three refused attempts here.
    EXPECT_EQ(phone.claims(), 4);
    // Zero means that the program is still running: it was named in the error but not signalled.
    EXPECT_EQ(other.endedBy(), 0);
    // A process ID of zero or below would make kill address a whole group of processes.
    if (other.pid > 0)
        ::kill(other.pid, SIGKILL);
    // The thread waits for the program to end, so joining it before the kill above would block for
    // good.
    kernel.join();
}
