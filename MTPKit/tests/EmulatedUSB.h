#pragma once

#include <umockdev.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

namespace mtpkit::test {

// Runs the calling test again in a child process under umockdev's preload library, which
// must be in place from the start of a process to emulate /sys and /dev. Returns true in
// that child (go on with the test) and false in the parent, after checking the child's
// result.
bool runUnderEmulation();

// One endpoint of an emulated interface: address, attributes (2 bulk, 3 interrupt) and
// wMaxPacketSize.
struct EmulatedEndpoint {
    std::uint8_t address;
    std::uint8_t attributes;
    std::uint16_t maxPacketSize;
};

// What stands behind the bulk pipes of an EmulatedDevice in place of the bytes a test
// queues: a phone that answers what the host sends. Called on the device's own thread.
class BulkPeer {
public:
    virtual ~BulkPeer() = default;
    // Takes one bulk-out transfer.
    virtual void fromHost(std::span<const std::uint8_t> bytes) = 0;
    // Fills the next bulk-in transfer, of at most into.size() bytes: how many bytes it
    // holds (0 for a zero-length packet), or nothing while the peer has nothing to send.
    virtual std::optional<std::size_t> toHost(std::span<std::uint8_t> into) = 0;
};

// A USB device in umockdev's testbed whose one interface answers the usbfs requests
// libusb makes as a phone would, from what the test queues. Bulk-out transfers and
// control requests are recorded.
class EmulatedDevice {
public:
    struct Control {
        std::uint8_t requestType;
        std::uint8_t request;
        std::uint16_t index;
        std::vector<std::uint8_t> data;
        bool operator==(const Control &) const = default;
    };

    EmulatedDevice(UMockdevTestbed *testbed, int port, int address, std::vector<EmulatedEndpoint> endpoints,
                   std::uint8_t interfaceClass = 0xFF, const char *interfaceString = "MTP");
    ~EmulatedDevice();
    EmulatedDevice(const EmulatedDevice &) = delete;
    EmulatedDevice &operator=(const EmulatedDevice &) = delete;

    std::string sysPath() const { return devicePath; }

    // Bulk transfers go to `peer` and come from it from now on; it outlives the device.
    void bridgeTo(BulkPeer &peer);

    // The next bulk-in transfer receives these bytes (an empty packet when empty), at the
    // host's next request.
    void queueIn(std::vector<std::uint8_t> bytes);
    // The next bulk-in transfer receives these bytes and then nothing more, as from a
    // phone that went quiet in the middle of a container: it ends only when the host gives
    // it up (its time-out, or a stop), with the bytes.
    void queueInThenSilence(std::vector<std::uint8_t> bytes);
    // Bulk-out transfers wait until the host gives them up, as at a phone that stopped
    // taking data.
    void holdWrites();
    // Waits until a transfer waits for the phone with nothing to come: false when none
    // did within 10 s.
    bool waitUntilStalled();
    // Answers of Get Device Status: this response code for every request.
    void setStatus(std::uint16_t code);
    void refuseClaims(int error);
    // Bulk-out transfers complete with at most this many bytes.
    void limitWrites(std::size_t count);

    std::vector<std::vector<std::uint8_t>> written() const;
    std::vector<Control> controls() const;
    std::vector<std::uint8_t> clearedHalts() const;
    int claims() const;
    // How many bulk transfers the host has submitted.
    std::uint64_t bulkSubmissions() const;

private:
    struct Urb {
        UMockdevIoctlData *data;
        std::uint8_t endpoint;
        // Bytes already in its buffer.
        std::size_t moved = 0;
    };
    struct Incoming {
        std::vector<std::uint8_t> bytes;
        bool thenSilence;
    };
    static gboolean handle(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self);
    bool handleIoctl(UMockdevIoctlClient *client);
    void submit(UMockdevIoctlClient *client);
    void finish(Urb urb, int status, std::size_t length);
    void answerPendingIn();
    bool answerFromQueue(Urb urb, std::size_t length);
    bool answerFromPeer(Urb urb, std::size_t length);
    void deliver(Urb &urb, std::span<const std::uint8_t> bytes);
    bool stalled() const;

    UMockdevTestbed *testbed;
    std::string devicePath;
    std::string node;
    GMainContext *context;
    GMainLoop *loop;
    UMockdevIoctlBase *handler;
    std::thread thread;

    mutable std::mutex mutex;
    std::condition_variable changed;
    std::deque<Incoming> inQueue;
    std::deque<Urb> pendingIn;
    // Transfers that wait until the host gives them up.
    std::deque<Urb> waiting;
    std::deque<Urb> completed;
    bool writesHeld = false;
    std::uint16_t status = 0x2001;
    int claimError = 0;
    std::optional<std::size_t> writeLimit;
    int claimCount = 0;
    std::uint64_t bulkCount = 0;
    BulkPeer *peer = nullptr;
    // Where the peer puts the bytes of a bulk-in transfer.
    std::vector<std::uint8_t> scratch;
    std::vector<std::vector<std::uint8_t>> writes;
    std::vector<Control> requests;
    std::vector<std::uint8_t> halts;
};

} // namespace mtpkit::test
