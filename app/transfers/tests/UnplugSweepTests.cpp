/*
 * Cuts a download at chosen bytes by killing a simulated phone, starts the phone again on the same
 * folder and checks that the copy carries on from the cut and ends identical. A first connection
 * without a cut measures what the phone sends before a download; that count plus the protocol's
 * framing turns a position in the file into the byte at which the process dies. Resuming hangs on
 * the device becoming ready, so plugging in is enough to finish an interrupted copy.
 */
#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/platform/Convert.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/GeneratedContent.h"
#include "testsupport/phone/PhoneStorage.h"
#include "testsupport/phone/VirtualPhoneProcess.h"
#include "testsupport/transfers/TestTransferHost.h"

#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/usb/SocketTransport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>

using namespace corvane;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The phone's transport, counting the bytes the host has read from it.
class CountingTransport final : public mtpkit::MTPTransport {
public:
    CountingTransport(std::unique_ptr<mtpkit::MTPTransport> inner,
                      std::shared_ptr<std::atomic<std::uint64_t>> count)
        : inner(std::move(inner)), count(std::move(count)) {}

    std::span<std::uint8_t> inBuffer() override { return inner->inBuffer(); }
    std::span<std::uint8_t> outBuffer() override { return inner->outBuffer(); }
    std::size_t inPacketSize() const override { return inner->inPacketSize(); }
    std::size_t outPacketSize() const override { return inner->outPacketSize(); }
    void writeOutBuffer(std::size_t bytes, mtpkit::Seconds timeout) override {
        inner->writeOutBuffer(bytes, timeout);
    }
    void writeZeroLengthPacket() override { inner->writeZeroLengthPacket(); }
    std::size_t read(mtpkit::Seconds timeout) override {
        // Added once the inner read has returned, so a read that throws counts nothing.
        const std::size_t bytes = inner->read(timeout);
        *count += bytes;
        return bytes;
    }
    void cancelTransaction(std::uint32_t transactionID) override { inner->cancelTransaction(transactionID); }
    void resetDevice() override { inner->resetDevice(); }
    void close() override { inner->close(); }

private:
    std::unique_ptr<mtpkit::MTPTransport> inner;
    std::shared_ptr<std::atomic<std::uint64_t>> count;
};

// A phone served by the virtual phone tool from a folder, killed at an exact byte of a
// download and started again on the same folder, as a phone pulled out and plugged back.
class UnplugSweepTest : public ::testing::Test, protected AppSandbox {
protected:
    static constexpr std::uint64_t mebibyte = 1024 * 1024;
    // An MTP container over USB starts with 12 bytes: length, type, code and transaction id. The
    // response below adds one 4-byte parameter, 12 + 4 = 16.
    static constexpr std::uint64_t containerHeader = 12;
    // A partial read's response carries the number of bytes sent.
    static constexpr std::uint64_t partialReadResponse = 16;

    void SetUp() override {
        fs::create_directories(storage);
        std::ofstream(storage / "movie.bin", std::ios::binary) << bytes;
        defaults->set("resumeTransfers", true);
        manager->setHost(&transferHost);
        transferHost.phones = [this](std::uint64_t id) -> ConnectedDevice * {
            const auto found = attached.find(id);
            return found == attached.end() ? nullptr : found->second.get();
        };
    }
    void TearDown() override {
        for (const auto &[id, device] : attached)
            device->disconnect();
        ManualClock::settle();
    }

    std::vector<std::string> arguments(std::optional<std::uint64_t> dieAt = std::nullopt) const {
        std::vector<std::string> list{"--storage", "Phone=" + storage.string()};
        if (dieAt) {
            list.push_back("--die-at");
            list.push_back(std::to_string(*dieAt));
        }
        return list;
    }

    // Plugs the phone in as a new connection and waits until it is ready.
    ConnectedDevice &plugIn() {
        // The phone gets a new id at each plugging in, so an interrupted item has to be matched
        // with the returning phone by something other than its id.
        const std::uint64_t id = nextID++;
        // The count starts anew, so it covers this connection alone.
        read->store(0);
        mtpkit::MTPTransportFactory sockets = mtpkit::SocketTransport::factory(phoneFolder);
        mtpkit::MTPTransportFactory counting =
            [sockets, count = read](std::shared_ptr<mtpkit::LinkActivity> activity) {
                return std::make_unique<CountingTransport>(sockets(std::move(activity)), count);
            };
        auto device = std::make_unique<ConnectedDevice>(
            mtpkit::MTPInterfaceDescriptor{
                .registryID = id, .productName = "Virtual", .vendorName = "Simulated"},
            std::make_shared<mtpkit::MTPDevice>(id, counting, mtpkit::MTPDevice::OwnerLookup{}, phoneClock));
        ConnectedDevice *ready = device.get();
        // Set before connect, as is the entry in attached: resuming starts from this callback, and
        // the host finds the phone by its id in that map.
        device->onReady = [this, ready] {
            if (Prefs::resumesTransfers())
                manager->resumeInterrupted(*ready);
        };
        attached[id] = std::move(device);
        ready->connect();
        ManualClock::settle();
        return *ready;
    }
    void unplug(ConnectedDevice &device) {
        // The id is copied first because erase destroys the device behind the reference, which
        // callers must not use afterwards. The manager is told before the link closes, so that the
        // items fail with this reason and not with a link error.
        const std::uint64_t id = device.id();
        manager->deviceDisconnected(id, "Phone disconnected");
        device.disconnect();
        attached.erase(id);
        ManualClock::settle();
    }
    mtpkit::MTPObject movie(ConnectedDevice &device) {
        std::vector<mtpkit::MTPObject> children;
        device.mtp()->queue().runSync([&] {
            children = device.mtp()->children(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle);
        });
        return children.at(0);
    }
    static std::string contents(const fs::path &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string generated(std::uint64_t size) {
        std::string text(size, '\0');
        mtpkit::sim::GeneratedContent(size, 21).read(
            0, std::span(reinterpret_cast<std::uint8_t *>(text.data()), size));
        return text;
    }

    // Socket paths are short, so the phone lives in a short folder of its own.
    const fs::path base = [] {
        // mkdtemp writes the unique letters into this array, so it can't be a pointer to a string
        // literal.
        char name[] = "/tmp/cvsweepXXXXXX";
        return fs::path(::mkdtemp(name));
    }();
    const fs::path phoneFolder = base / "p";
    const fs::path storage = base / "s";
    // Long enough for two reads: 8 MiB, then the remaining 1 MiB + 5000 bytes.
    const std::string bytes = generated(9 * mebibyte + 5000);
    std::shared_ptr<mtpkit::sim::FakeClock> phoneClock = std::make_shared<mtpkit::sim::FakeClock>();
    std::shared_ptr<std::atomic<std::uint64_t>> read = std::make_shared<std::atomic<std::uint64_t>>(0);
    corvane::test::TestTransferHost transferHost;
    std::unique_ptr<TransferManager> manager = std::make_unique<TransferManager>();
    // Declared after transferHost and manager, so the devices are destroyed before both.
    std::map<std::uint64_t, std::unique_ptr<ConnectedDevice>> attached;
    std::uint64_t nextID = 1;

public:
    ~UnplugSweepTest() override { fs::remove_all(base); }
};

TEST_F(UnplugSweepTest, APhoneKilledAtAnyByteOfADownloadLeavesNoWrongFileAndTheResumedFileIsIdentical) {
    // What the phone sends before the download: the connection and one listing.
    std::uint64_t before = 0;
    {
        mtpkit::sim::VirtualPhoneProcess phone(phoneFolder, arguments());
        ConnectedDevice &device = plugIn();
        movie(device);
        // The same steps, plugIn and then one listing, come before each download below. Another
        // request added there but not here would shift all the cuts.
        before = read->load();
        unplug(device);
    }
    const std::uint64_t size = bytes.size();
    // Cuts, as bytes of the file that reached the host; the file is read in an 8 MiB piece
    // and then the rest, each with its container header and followed by a response.
    for (const std::uint64_t cut :
         {std::uint64_t{1}, mebibyte - 1, mebibyte + 1, 8 * mebibyte - 1, 8 * mebibyte + 1, size - 1, size}) {
        SCOPED_TRACE(cut);
        // In the first piece one header precedes the file's bytes, so cut 1 kills the phone at
        // before + 13. Past 8 MiB the first response and the second header have gone by too, 12 +
        // 16 + 12 = 40. At cut == size the whole file has arrived but its last response has not,
        // so the copy still counts as interrupted.
        const std::uint64_t framing =
            cut <= 8 * mebibyte ? containerHeader : containerHeader + partialReadResponse + containerHeader;
        // A folder for each cut, so that the final count of one entry also proves that no partial
        // file of this cut is left.
        const fs::path target = base / ("t" + std::to_string(cut));
        fs::create_directories(target);
        std::shared_ptr<TransferItem> item;
        {
            mtpkit::sim::VirtualPhoneProcess phone(phoneFolder, arguments(before + framing + cut));
            ConnectedDevice &device = plugIn();
            manager->enqueueDownloads({movie(device)}, device, target,
                                      [](const mtpkit::MTPObject &) { return "Phone"; });
            ManualClock::settle();
            item = manager->items().back();
            // Less than the 2 s a run waits after a link failure for a disconnect to explain it,
            // so the unplug below still supplies the outcome.
            clock->advance(1.5s);
            unplug(device);
        }
        EXPECT_EQ(item->state(), TransferItem::State::failed("Phone disconnected"));
        EXPECT_TRUE(item->interruptedByDisconnect());
        EXPECT_FALSE(fs::exists(target / "movie.bin"));

        mtpkit::sim::VirtualPhoneProcess phone(phoneFolder, arguments());
        // Resumes and finishes the item before it returns: onReady calls resumeInterrupted, and
        // the settle in plugIn runs the copy to its end.
        ConnectedDevice &device = plugIn();
        EXPECT_EQ(item->state(), TransferItem::State::completed());
        EXPECT_EQ(item->resumedFrom(), cut) << "the copy carried on from the byte where it was cut";
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 9 MiB strings on a
        // mismatch.
        EXPECT_TRUE(contents(target / "movie.bin") == bytes);
        EXPECT_EQ(std::distance(fs::directory_iterator(target), fs::directory_iterator()), 1);
        unplug(device);
    }
}

} // namespace
