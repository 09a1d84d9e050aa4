/*
 * Runs the virtual phone as a separate process and talks to it over its local sockets, mostly
 * through MTPDevice and once through a bare SocketTransport. The fixture makes two storage
 * folders, start() spawns the tool on them and waits until it answers, and openDevice() then
 * connects. Files a test wants served are written before start(). Transfers are compared byte by
 * byte with the folders on disk, and the later tests cover killing, reconnecting to, configuring
 * and terminating the process.
 */
#include "MTPKit/codec/MTPNewObjectInfo.h"
#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/codec/MTPStorage.h"
#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/tests/MTPDeviceProbe.h"
#include "MTPKit/tests/TemporaryFolder.h"
#include "MTPKit/usb/SocketTransport.h"
#include "testsupport/phone/ContainerHeader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char **environ;

using namespace mtpkit;

namespace {

// The i / 509 term keeps the pattern from repeating every 256 bytes, so a block delivered twice or
// out of place shows up: byte 256 is 0 like byte 0, but byte 512 is 1.
std::vector<std::uint8_t> patterned(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 509);
    return bytes;
}

// The stream is a temporary, closed at the end of its statement, so the bytes are in the file
// before a phone started next can look at it.
void writeFile(const std::filesystem::path &path, const std::vector<std::uint8_t> &bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), bytes.size());
}

std::vector<std::uint8_t> readFile(const std::filesystem::path &path) {
    const std::string text = test::TemporaryFolder::read(path);
    return {text.begin(), text.end()};
}

// corvane-virtual-phone run as a process of its own on a temporary folder, with
// two storages: "Internal storage" and "SD card".
class VirtualPhoneProcess : public ::testing::Test {
protected:
    VirtualPhoneProcess() {
        std::filesystem::create_directories(internalFolder);
        std::filesystem::create_directories(cardFolder);
    }
    // The device is released while its phone still runs. The process is then killed and waited
    // for, so that no zombie outlives the test; after stop() the pid is -1 and this part is
    // skipped.
    ~VirtualPhoneProcess() override {
        device.reset();
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }

    // Fault switches follow the fixed arguments. The result is void because ASSERT_EQ and FAIL
    // return from the function they stand in.
    void start(std::vector<std::string> faults = {}) {
        // The tool is found relative to the test binary: for build/tests/x it is
        // build/tools/corvane-virtual-phone.
        const std::filesystem::path tool =
            std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" /
            "corvane-virtual-phone";
        std::vector<std::string> arguments{tool.string(),
                                           "--dir",
                                           phoneFolder.string(),
                                           "--storage",
                                           "Internal storage=" + internalFolder.string(),
                                           "--storage",
                                           "SD card=" + cardFolder.string()};
        arguments.insert(arguments.end(), faults.begin(), faults.end());
        // These pointers lead into the strings of `arguments`, which must not change or go away
        // before the spawn. posix_spawn finds the end of the list by its null pointer.
        std::vector<char *> argv;
        for (std::string &argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        ASSERT_EQ(::posix_spawn(&pid, tool.c_str(), nullptr, nullptr, argv.data(), environ), 0);
        // The process needs a moment to make its sockets; nothing stands in for that wait.
        for (int attempt = 0; attempt < 1000; ++attempt) {
            // describe() throws until the phone answers. The pauses add up to 10 s (1000 times 10
            // ms) before the test gives up.
            try {
                SocketTransport::describe(phoneFolder);
                return;
            } catch (const MTPError &) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        FAIL() << "the virtual phone did not come up";
    }

    // Sends the signal, waits for the process to end and returns the raw wait status, to be read
    // with WIFEXITED and its kin.
    int stop(int signal) {
        // Never signal a pid of 0 or -1: that would reach every process of the group or user.
        if (pid <= 0) {
            ADD_FAILURE() << "the virtual phone is not running";
            return 0;
        }
        ::kill(pid, signal);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Once waited for, the number may go to another process, so neither a second stop() nor
        // the destructor may signal it.
        pid = -1;
        return status;
    }

    // Needs a phone that start() has brought up. Opening runs on the device's own queue, as do the
    // later operations.
    void openDevice() {
        device = std::make_shared<MTPDevice>(1, SocketTransport::factory(phoneFolder));
        device->queue().runSync([this] { device->open(); });
    }
    template <class F> auto onQueue(F fn) { return device->queue().runSync(std::move(fn)); }
    std::vector<std::uint8_t> fetch(std::uint16_t op, const std::vector<std::uint32_t> &params) {
        return onQueue([&] { return MTPDeviceProbe::fetch(*device, op, params); });
    }
    // Asks for the handles under `parent` with no format filter (the 0), then fetches the info of
    // one object after another until the name matches. Gives 0 if none does.
    std::uint32_t handleOf(std::uint32_t storage, std::uint32_t parent, const std::string &name) {
        const std::vector<std::uint8_t> handles = fetch(MTPOp::getObjectHandles, {storage, 0, parent});
        for (const std::uint32_t handle : MTPReader(handles).u32Array())
            if (MTPObject::decode(handle, fetch(MTPOp::getObjectInfo, {handle})).name == name)
                return handle;
        return 0;
    }

    // Declared before the folders, which are built from it in this order, and destroyed after
    // them.
    test::TemporaryFolder base;
    const std::filesystem::path phoneFolder = base / "p";
    const std::filesystem::path internalFolder = base / "i";
    const std::filesystem::path cardFolder = base / "c";
    pid_t pid = -1;
    std::shared_ptr<MTPDevice> device;
};

TEST_F(VirtualPhoneProcess, ServesItsFoldersToADeviceBothWays) {
    const std::vector<std::uint8_t> photo = patterned(3 * 1024 * 1024 + 123);
    writeFile(internalFolder / "DCIM" / "a.jpg", photo);
    start();
    const SocketTransport::Description description = SocketTransport::describe(phoneFolder);
    EXPECT_EQ(description.interfaceName, "MTP");
    EXPECT_EQ(description.vendorID, 0x18D1);
    openDevice();

    const std::vector<std::uint8_t> storageIDs = fetch(MTPOp::getStorageIDs, {});
    // The upper half of an ID counts the --storage arguments in order: 1 is the internal storage,
    // 2 the SD card.
    EXPECT_EQ(MTPReader(storageIDs).u32Array(), (std::vector<std::uint32_t>{0x00010001, 0x00020001}));
    EXPECT_EQ(MTPStorage::decode(0x00020001, fetch(MTPOp::getStorageInfo, {0x00020001})).displayName(),
              "SD card");
    const std::uint32_t dcim = handleOf(0x00010001, MTPRootHandle, "DCIM");
    const std::uint32_t picture = handleOf(0x00010001, dcim, "a.jpg");
    // A name that was not found would come back as 0, so the download stops here instead of asking
    // for handle 0.
    ASSERT_NE(picture, 0u);
    EXPECT_EQ(fetch(MTPOp::getObject, {picture}), photo);

    // With the 12-byte container header this makes exactly 1048576 bytes, a multiple of 512 and of
    // 1024, so no short packet marks the end by itself.
    const std::vector<std::uint8_t> upload = patterned(1024 * 1024 - 12); // ends on a packet boundary
    onQueue([&] {
        // sendObject carries no parameters: the phone ties the bytes to the object info sent just
        // before. Both go in one block on the queue, so no other operation comes between them.
        MTPDevice::Outgoing info(
            MTPNewObjectInfo{0x00020001, MTPRootHandle, "up.bin", 0x3000, upload.size(), {}}.encoded());
        EXPECT_EQ(
            MTPDeviceProbe::transact(*device, MTPOp::sendObjectInfo, {0x00020001, MTPRootHandle}, &info).code,
            MTPResponseCode::ok);
        MTPDevice::Outgoing bytes(upload);
        EXPECT_EQ(MTPDeviceProbe::transact(*device, MTPOp::sendObject, {}, &bytes).code, MTPResponseCode::ok);
    });
    EXPECT_EQ(readFile(cardFolder / "up.bin"), upload);
}

// However the phone frames what it sends over the sockets, the device reads the same bytes.
class VirtualPhoneFraming : public VirtualPhoneProcess,
                            public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(VirtualPhoneFraming, DeliversAWholeFileIntact) {
    // With the 12-byte header, 17 bytes are left over after the last full 512 bytes, so the
    // transfer ends in a short packet.
    const std::vector<std::uint8_t> file = patterned(3 * 1024 * 1024 + 5);
    writeFile(internalFolder / "f.bin", file);
    start(GetParam());
    openDevice();
    EXPECT_EQ(fetch(MTPOp::getObject, {handleOf(0x00010001, MTPRootHandle, "f.bin")}), file);
}

// Each vector is the command line of one run; a switch and its value are separate arguments.
INSTANTIATE_TEST_SUITE_P(Switches, VirtualPhoneFraming,
                         ::testing::Values(std::vector<std::string>{"--short-reads", "1000"},
                                           std::vector<std::string>{"--empty-reads", "3"},
                                           std::vector<std::string>{"--unknown-data-length"},
                                           std::vector<std::string>{"--response-with-data"}));

// The file is large so that much of it is still unsent when the phone dies on the first bytes
// received.
TEST_F(VirtualPhoneProcess, AKilledPhoneIsUnpluggedInTheMiddleOfADataPhase) {
    writeFile(internalFolder / "big.bin", patterned(16 * 1024 * 1024));
    start();
    openDevice();
    const std::uint32_t big = handleOf(0x00010001, MTPRootHandle, "big.bin");
    std::uint64_t received = 0;
    try {
        onQueue([&] {
            MTPDeviceProbe::transact(*device, MTPOp::getObject, {big}, nullptr,
                                     [&](std::span<const std::uint8_t> bytes) {
                                         // Runs on the first delivery only. stop() returns once
                                         // the process has ended, so whatever still arrives was
                                         // already on its way.
                                         if (received == 0)
                                             stop(SIGKILL);
                                         received += bytes.size();
                                     });
        });
        FAIL() << "the download outlived its phone";
    } catch (const MTPError &error) {
        EXPECT_EQ(error.message(), "No such device (it may have been disconnected)");
    }
    // Both bounds are needed to show a cut in the middle: some bytes came, but not all 16777216.
    EXPECT_GT(received, 0u);
    EXPECT_LT(received, 16u * 1024 * 1024);
    EXPECT_TRUE(onQueue([&] { return device->diagnostics().needsReconnect; }));
    // The socket files are left behind, but nobody answers there.
    EXPECT_THROW(SocketTransport::describe(phoneFolder), MTPError);
    EXPECT_THROW(onQueue([&] { MTPDeviceProbe::ensureReady(*device); }), MTPError);
}

// Sends a bare OpenSession command for session 1 and returns the response code, leaving out
// MTPDevice so that a test sees the phone's own answer.
std::uint16_t openSession(SocketTransport &transport) {
    const std::vector<std::uint8_t> command = sim::ContainerHeader::withParameters(
        sim::ContainerHeader::command, MTPOp::openSession, 0, std::vector<std::uint32_t>{1});
    std::memcpy(transport.outBuffer().data(), command.data(), command.size());
    transport.writeOutBuffer(command.size(), Seconds(5));
    const std::size_t count = transport.read(Seconds(5));
    return sim::ContainerHeader::decode(transport.inBuffer().first(count))->code;
}

// The same process serves both connections, so only the reconnect can explain the different
// answers.
TEST_F(VirtualPhoneProcess, ConnectingAgainIsAReplugThatDropsTheSession) {
    start();
    {
        SocketTransport first(phoneFolder, nullptr);
        EXPECT_EQ(openSession(first), MTPResponseCode::ok);
        // Refused because the first session is still open, which proves that the phone remembers
        // it within one connection.
        EXPECT_EQ(openSession(first), MTPResponseCode::sessionAlreadyOpen);
    }
    SocketTransport second(phoneFolder, nullptr);
    EXPECT_EQ(openSession(second), MTPResponseCode::ok);
}

TEST_F(VirtualPhoneProcess, FaultSwitchesReachThePhone) {
    start({"--no-partial-64", "--manufacturer", "Maker", "--busy", "1"});
    openDevice();
    const MTPDeviceInfo info = *device->deviceInfo();
    EXPECT_EQ(info.manufacturer, "Maker");
    // Only the 64-bit operation is switched off; the plain one must stay.
    EXPECT_FALSE(info.supports(MTPOp::getPartialObject64));
    EXPECT_TRUE(info.supports(MTPOp::getPartialObject));
}

// Unlike SIGKILL, SIGTERM lets the phone clean up. It must exit by itself with status 0, as death
// by the signal would make WIFEXITED false.
TEST_F(VirtualPhoneProcess, TerminatingItRemovesItsSockets) {
    start();
    // stop() waits for the exit, so the sockets are looked for only after the phone has finished.
    const int status = stop(SIGTERM);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    for (const char *name : {"bulk.sock", "ctrl.sock", "intr.sock"})
        EXPECT_FALSE(std::filesystem::exists(phoneFolder / name)) << name;
}

} // namespace
