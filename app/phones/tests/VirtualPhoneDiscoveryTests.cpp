/*
 * Tests the discovery that finds phones by the sockets they serve, one subfolder for each phone in
 * a watched folder. The phones are real servers on threads of their own, while the time between
 * looks comes from a manual clock that the tests advance. A test sets its handlers with record(),
 * calls start(), lets the first look end with settle() or moves the clock on, and then compares
 * the lists the handlers filled. Dead sockets, a phone that never answers and entries that are no
 * phone stand for what a look can meet on disk.
 */
#include "app/phones/VirtualPhoneDiscovery.h"
#include "app/platform/DeviceCall.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/phone/PhoneSocketServer.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace corvane;
using namespace std::chrono_literals;
using mtpkit::MTPInterfaceDescriptor;
namespace fs = std::filesystem;

namespace {

// A simulated phone served over the phone sockets in a folder, on a thread of its own.
class ServedPhone {
public:
    // The comma expression makes the folder before the server is constructed with it, and then
    // yields the phone as the first argument.
    ServedPhone(const fs::path &folder, mtpkit::sim::PhoneIdentity identity = {})
        : phone(std::move(identity)), server((fs::create_directories(folder), phone), folder),
          serving([this] { server.serve(); }) {
        phone.addStorage(mtpkit::sim::PhoneStorage::internal());
    }
    ~ServedPhone() {
        // serve() has to be told to end before the join, which would otherwise wait for ever. The
        // thread must be joined before its member is destroyed, or the program is terminated.
        server.stop();
        serving.join();
    }

    // The order of these members matters: the thread starts last, when the phone and the server it
    // uses exist.
    mtpkit::sim::SimulatedPhone phone;
    mtpkit::sim::PhoneSocketServer server;
    std::thread serving;
};

// What a phone that was killed leaves behind: socket files nobody listens on.
void leaveDeadSockets(const fs::path &folder) {
    fs::create_directories(folder);
    for (const char *name : {"bulk.sock", "ctrl.sock", "intr.sock"}) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string path = (folder / name).native();
        // The extra byte is the closing zero. Path and zero together have to fit in sun_path, so
        // the folder's path must be short.
        std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
        // bind() makes the socket file and close() leaves it there. As nothing ever listened, a
        // connection to it is refused. The name must be free, so a phone served in the same folder
        // has to be gone first. ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
        ::close(fd);
    }
}

// A phone folder whose ctrl.sock takes connections and never answers, as a hung phone's
// would. Its bulk.sock is a socket too, so it looks like a phone until asked.
class SilentPhone {
public:
    explicit SilentPhone(const fs::path &folder) : listener(listenAt(folder / "ctrl.sock")) {
        bulk = listenAt(folder / "bulk.sock");
    }
    ~SilentPhone() {
        // Ends a question still open when a test stops early.
        hangUp();
        for (int fd : {listener, bulk})
            ::close(fd);
    }

    // Waits for a connection that asks something, and keeps it unanswered. False when
    // none came within a generous bound.
    bool waitForQuestion() {
        for (;;) {
            // The ten seconds hold for each wait, not for the whole loop.
            pollfd incoming{listener, POLLIN, 0};
            if (::poll(&incoming, 1, 10000) != 1)
                return false;
            const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return false;
            pollfd question{client, POLLIN, 0};
            char byte = 0;
            // A connection closed without a word becomes readable too, but recv() then gives 0, so
            // it does not count as a question. MSG_PEEK leaves the message unread in the socket.
            if (::poll(&question, 1, 10000) == 1 && ::recv(client, &byte, 1, MSG_PEEK | MSG_DONTWAIT) > 0) {
                // Kept open: closing it would give the asker its answer, a failure, too early.
                asking = client;
                return true;
            }
            // A look that only checked that the phone is there.
            ::close(client);
        }
    }
    // Ends the unanswered connection, so that the question fails at once.
    void hangUp() {
        if (asking >= 0)
            ::close(asking);
        // Back to -1, so that the destructor's call after a test's own does not close the
        // descriptor twice.
        asking = -1;
    }

private:
    static int listenAt(const fs::path &path) {
        fs::create_directories(path.parent_path());
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, path.c_str(), path.native().size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        // EXPECT and not ASSERT, which cannot be used in a function that returns a value.
        EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)), 0);
        // The system completes connections up to this backlog without an accept, so a connection
        // to bulk.sock succeeds although no code here ever accepts it.
        EXPECT_EQ(::listen(fd, 16), 0);
        return fd;
    }

    const int listener;
    int bulk = -1;
    int asking = -1;
};

class VirtualPhoneDiscoveryTest : public ::testing::Test {
protected:
    // Call it before start(), or the first reports find no handler. The factory is used at once,
    // so devices[i] is the device of attached[i].
    void record(DeviceDiscovery &discovery) {
        discovery.onAttach = [this](const MTPInterfaceDescriptor &descriptor,
                                    const DeviceDiscovery::DeviceFactory &factory) {
            attached.push_back(descriptor);
            devices.push_back(factory());
        };
        discovery.onDetach = [this](std::uint64_t id) { detached.push_back(id); };
    }

    static std::vector<std::string> productsOf(const std::vector<MTPInterfaceDescriptor> &descriptors) {
        std::vector<std::string> products;
        for (const MTPInterfaceDescriptor &descriptor : descriptors)
            products.push_back(descriptor.productName);
        return products;
    }

    TemporaryXdg xdg;
    InstalledManualClock clock;
    // Only a path: the fixture does not make the folder, so a test can start its discovery without
    // one. It is built from xdg, which therefore has to be declared first.
    const fs::path folder = xdg.home() / "phones";
    std::vector<MTPInterfaceDescriptor> attached;
    std::vector<std::shared_ptr<mtpkit::MTPDevice>> devices;
    std::vector<std::uint64_t> detached;
};

// The fields not set here keep the simulator's defaults, among them the manufacturer and the USB
// numbers that the tests expect.
mtpkit::sim::PhoneIdentity identity(const char *model, const char *serial = "SER") {
    mtpkit::sim::PhoneIdentity identity;
    identity.model = model;
    identity.serial = serial;
    return identity;
}

} // namespace

TEST_F(VirtualPhoneDiscoveryTest, TheFirstLookReportsTheLivePhonesDescribedAsOnUSB) {
    ServedPhone first(folder / "a", identity("First", "111"));
    mtpkit::sim::PhoneIdentity bare = identity("", "");
    bare.manufacturer = "";
    bare.vendorID = 0x1234;
    ServedPhone second(folder / "b", bare);
    // Answers like the others, but its interface is not an MTP one, so it must not be among the
    // two reported. The same goes for the killed phone and the empty folder below.
    mtpkit::sim::PhoneIdentity debugging = identity("Debugging only");
    debugging.interfaceName = "ADB Interface";
    ServedPhone notMTP(folder / "c", debugging);
    leaveDeadSockets(folder / "killed");
    fs::create_directories(folder / "empty");

    VirtualPhoneDiscovery discovery(folder);
    record(discovery);
    discovery.start();
    // The look begun by start() ends, and its reports arrive, within this call.
    ManualClock::settle();
    ASSERT_EQ(attached.size(), 2u);
    // The ID cannot be foretold, so it is copied from the result; the comparison covers the other
    // fields.
    EXPECT_EQ(attached[0], (MTPInterfaceDescriptor{attached[0].registryID, "First", "Simulated", "111",
                                                   0x18D1, 0x4EE1, false}));
    // Strings the phone does not give fall back as a USB phone's do.
    EXPECT_EQ(attached[1], (MTPInterfaceDescriptor{attached[1].registryID, "Android device", "", "", 0x1234,
                                                   0x4EE1, false}));
    EXPECT_NE(attached[0].registryID, attached[1].registryID);

    // The factory reaches the phone over its sockets.
    const mtpkit::MTPDeviceInfo info = devices[0]->queue().runSync([&] { return devices[0]->open(); });
    EXPECT_EQ(info.model, "First");
    // Open and close both run on the device's own queue.
    devices[0]->queue().runSync([&] { devices[0]->close(); });
}

TEST_F(VirtualPhoneDiscoveryTest, PhonesComingAndGoingAreReportedAtMostOnceASecond) {
    fs::create_directories(folder);
    VirtualPhoneDiscovery discovery(folder);
    record(discovery);
    discovery.start();
    // The first look, of the empty folder, ends before the phone comes.
    ManualClock::settle();
    EXPECT_TRUE(attached.empty());

    auto phone = std::make_unique<ServedPhone>(folder / "a", identity("First"));
    // The clock goes to 0.9 s, too soon for a second look, and then to 2.0 s, by which time one
    // was due.
    clock->advance(0.9s);
    EXPECT_TRUE(attached.empty()) << "no look sooner than a second after the last";
    clock->advance(1.1s);
    ASSERT_EQ(productsOf(attached), std::vector<std::string>{"First"});

    // A phone that was killed leaves its sockets: it is gone all the same.
    phone.reset();
    // Only after the server is gone, as the names have to be free to bind again.
    leaveDeadSockets(folder / "a");
    // The clock stands at 2.9 s here and at 4.0 s after the next step, so the phone's death shows
    // only at the later one.
    clock->advance(0.9s);
    EXPECT_TRUE(detached.empty());
    clock->advance(1.1s);
    EXPECT_EQ(detached, std::vector<std::uint64_t>{attached[0].registryID});

    // Back in the same folder: a new attachment with a new ID.
    phone = std::make_unique<ServedPhone>(folder / "a", identity("First"));
    clock->advance(2s);
    ASSERT_EQ(attached.size(), 2u);
    EXPECT_NE(attached[1].registryID, attached[0].registryID);

    // Removed with its folder.
    phone.reset();
    fs::remove_all(folder / "a");
    clock->advance(2s);
    EXPECT_EQ(detached.size(), 2u);
    // The second detach carries the second ID, though the folder was the same both times.
    EXPECT_EQ(detached[1], attached[1].registryID);
}

TEST_F(VirtualPhoneDiscoveryTest, AFolderMadeAfterTheStartIsWatchedAndItsRemovalEndsItsPhones) {
    VirtualPhoneDiscovery discovery(folder);
    record(discovery);
    discovery.start();
    // Makes the watched folder along with the phone's. There is no settle() before it, so the
    // first look may or may not see the phone; either way it is reported once.
    auto phone = std::make_unique<ServedPhone>(folder / "a", identity("First"));
    clock->advance(2s);
    ASSERT_EQ(productsOf(attached), std::vector<std::string>{"First"});

    phone.reset();
    leaveDeadSockets(folder / "a");
    // Takes away the watched folder itself, not just the phone's: a folder that cannot be listed
    // has to count as one without phones.
    fs::remove_all(folder);
    clock->advance(2s);
    EXPECT_EQ(detached, std::vector<std::uint64_t>{attached[0].registryID});
}

TEST_F(VirtualPhoneDiscoveryTest, LaterArrivalsGoToTheHandlerSetThen) {
    VirtualPhoneDiscovery discovery(folder);
    record(discovery);
    discovery.start();
    std::vector<std::string> laterOnes;
    // Replaced after the start, so a discovery that kept a copy of the first handler would fill
    // attached instead.
    discovery.onAttach = [&](const MTPInterfaceDescriptor &descriptor,
                             const DeviceDiscovery::DeviceFactory &) {
        laterOnes.push_back(descriptor.productName);
    };
    ServedPhone first(folder / "a", identity("First"));
    clock->advance(2s);
    EXPECT_EQ(laterOnes, std::vector<std::string>{"First"});

    // Without a handler an arrival passes unreported. The second phone must reach neither list.
    discovery.onAttach = nullptr;
    ServedPhone second(folder / "b", identity("Second"));
    clock->advance(2s);
    EXPECT_EQ(laterOnes, std::vector<std::string>{"First"});
    EXPECT_TRUE(attached.empty());
}

TEST_F(VirtualPhoneDiscoveryTest, CurrentInterfacesAreTheReportedPhonesStillThere) {
    auto first = std::make_unique<ServedPhone>(folder / "a", identity("First"));
    ServedPhone second(folder / "b", identity("Second"));
    VirtualPhoneDiscovery discovery(folder);
    record(discovery);
    discovery.start();
    ManualClock::settle();

    first.reset();
    // The clock is not moved after this, so no further look can notice the death. The listing has
    // to find out by itself that the phone no longer answers.
    leaveDeadSockets(folder / "a");
    std::vector<MTPInterfaceDescriptor> current;
    discovery.forEachCurrentInterface(
        [&](const MTPInterfaceDescriptor &descriptor, const DeviceDiscovery::DeviceFactory &factory) {
            current.push_back(descriptor);
            EXPECT_TRUE(factory());
        });
    // The whole descriptor is compared, so the listing gives the same ID as the report did.
    EXPECT_EQ(current, std::vector<MTPInterfaceDescriptor>{attached[1]});
}

TEST_F(VirtualPhoneDiscoveryTest, AFirstLookAtAPhoneThatNeverAnswersLeavesTheMainThreadFree) {
    ServedPhone first(folder / "a", identity("First"));
    SilentPhone silent(folder / "b");
    VirtualPhoneDiscovery discovery(folder);
    record(discovery);
    // start() has to return while the look is still going on. Were the look made on this thread,
    // the question below would never be reached.
    discovery.start();
    // Back here while the look still waits for the silent phone's answer.
    ASSERT_TRUE(silent.waitForQuestion());
    // The phone in folder a does answer, but it is not reported while the look is still open.
    EXPECT_TRUE(attached.empty());

    // Hanging up first lets the look end, which settle() waits for.
    silent.hangUp();
    ManualClock::settle();
    EXPECT_EQ(productsOf(attached), std::vector<std::string>{"First"});
}

TEST_F(VirtualPhoneDiscoveryTest, AFolderThatVanishesDuringALookEndsItsPhones) {
    ServedPhone first(folder / "a", identity("First"));
    SilentPhone silent(folder / "b");
    VirtualPhoneDiscovery discovery(folder);
    record(discovery);
    discovery.start();
    // Holds the look halfway, so that the folder surely vanishes during it and not before or
    // after.
    ASSERT_TRUE(silent.waitForQuestion());
    fs::remove_all(folder);
    silent.hangUp();
    ManualClock::settle();

    // Whatever the interrupted look found is gone at the next.
    clock->advance(2s);
    std::vector<std::uint64_t> reported;
    for (const MTPInterfaceDescriptor &descriptor : attached)
        reported.push_back(descriptor.registryID);
    // Two outcomes pass: the first phone was reported and then detached under the same ID, or it
    // was never reported and both lists are empty.
    EXPECT_EQ(detached, reported);
    int current = 0;
    discovery.forEachCurrentInterface(
        [&](const MTPInterfaceDescriptor &, const DeviceDiscovery::DeviceFactory &) { ++current; });
    EXPECT_EQ(current, 0);
}

TEST_F(VirtualPhoneDiscoveryTest, EntriesThatAreNoPhoneAreSkipped) {
    ServedPhone phone(folder / "phone", identity("Phone"));
    // A bulk.sock that is a plain file: the phone's pipes cannot be reached.
    ServedPhone fileForBulk(folder / "file-for-bulk", identity("File for bulk"));
    // The server goes on listening, but with its file unlinked the path no longer leads to it.
    fs::remove(folder / "file-for-bulk" / "bulk.sock");
    std::ofstream(folder / "file-for-bulk" / "bulk.sock") << "not a socket";
    // A ctrl.sock that is a plain file beside a real bulk.sock.
    ServedPhone fileForControl(folder / "file-for-ctrl", identity("File for ctrl"));
    fs::remove(folder / "file-for-ctrl" / "ctrl.sock");
    std::ofstream(folder / "file-for-ctrl" / "ctrl.sock") << "not a socket";
    std::ofstream(folder / "notes.txt") << "a file, not a folder";
    // Ten thousand entries that are no phone (names of one file, cheaper to make than folders).
    for (int i = 0; i < 10000; ++i)
        fs::create_hard_link(folder / "notes.txt", folder / ("notes-" + std::to_string(i)));

    // Made only now, so that the first look meets all the entries at once.
    VirtualPhoneDiscovery discovery(folder);
    record(discovery);
    discovery.start();
    ManualClock::settle();
    EXPECT_EQ(productsOf(attached), std::vector<std::string>{"Phone"});
    // A second look over the same entries must neither report the phone again nor drop it.
    clock->advance(2s);
    EXPECT_EQ(productsOf(attached), std::vector<std::string>{"Phone"});
    EXPECT_TRUE(detached.empty());
}

TEST(VirtualPhoneDiscoveryFromEnvironment, IsThereOnlyWhenTheVariableNamesAFolder) {
    const QByteArray saved = qgetenv(VirtualPhoneDiscovery::environmentVariable);
    // qgetenv() gives an empty array both for an unset variable and for an empty one, so whether
    // it was set is asked separately.
    const bool wasSet = qEnvironmentVariableIsSet(VirtualPhoneDiscovery::environmentVariable);
    qunsetenv(VirtualPhoneDiscovery::environmentVariable);
    EXPECT_EQ(VirtualPhoneDiscovery::fromEnvironment(), nullptr);
    // Set but empty counts as not set.
    qputenv(VirtualPhoneDiscovery::environmentVariable, "");
    EXPECT_EQ(VirtualPhoneDiscovery::fromEnvironment(), nullptr);
    qputenv(VirtualPhoneDiscovery::environmentVariable, "/tmp/phones");
    EXPECT_NE(VirtualPhoneDiscovery::fromEnvironment(), nullptr);
    // The environment belongs to the whole process, so it is put back for the tests that run
    // later.
    if (wasSet)
        qputenv(VirtualPhoneDiscovery::environmentVariable, saved);
    else
        qunsetenv(VirtualPhoneDiscovery::environmentVariable);
}
