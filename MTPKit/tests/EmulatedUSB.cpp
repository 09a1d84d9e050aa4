/*
 * Emulates a USB phone by answering the usbfs ioctls that libusb sends to a device node in
 * umockdev's testbed. A test first restarts itself in a child that has the preload library, then
 * builds a device, whose constructor adds the sysfs entries and starts a thread with a GLib main
 * loop. On that thread a submitted transfer is answered from the test's queue or by the peer, or
 * is kept waiting; once finished it joins a completed list, from which a later reap request
 * returns it. The test's thread and the loop's thread share this state under one mutex.
 */
#include "MTPKit/tests/EmulatedUSB.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <linux/usbdevice_fs.h>
#include <spawn.h>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace mtpkit::test {

namespace {

constexpr const char *preload = "libumockdev-preload.so.0";

std::string hex(const std::vector<std::uint8_t> &bytes) {
    std::string text;
    char pair[3];
    for (const std::uint8_t byte : bytes) {
        std::snprintf(pair, sizeof pair, "%02X", byte);
        text += pair;
    }
    return text;
}

// Device, configuration, interface and endpoint descriptors, as sysfs offers them.
std::vector<std::uint8_t> descriptors(const std::vector<EmulatedEndpoint> &endpoints,
                                      std::uint8_t interfaceClass) {
    // The total covers the configuration, interface and endpoint descriptors but not the 18-byte
    // device descriptor: three endpoints give 9 + 9 + 21 = 39. Its high byte below is a fixed 0,
    // so the sum has to stay under 256.
    const auto total = static_cast<std::uint8_t>(9 + 9 + 7 * endpoints.size());
    // Values of two bytes stand low byte first, so 0xD1, 0x18 is vendor 18d1 and 0xE1, 0x4E is
    // product 4ee1. Both must agree with idVendor and idProduct in the constructor's sysfs text.
    std::vector<std::uint8_t> bytes = {18,
                                       1,
                                       0x00,
                                       0x02,
                                       0,
                                       0,
                                       0,
                                       64,
                                       0xD1,
                                       0x18,
                                       0xE1,
                                       0x4E,
                                       0x00,
                                       0x01,
                                       1,
                                       2,
                                       3,
                                       1,
                                       9,
                                       2,
                                       total,
                                       0,
                                       1,
                                       1,
                                       0,
                                       0x80,
                                       50,
                                       9,
                                       4,
                                       0,
                                       0,
                                       static_cast<std::uint8_t>(endpoints.size()),
                                       interfaceClass,
                                       0xFF,
                                       0,
                                       4};
    for (const EmulatedEndpoint &e : endpoints) {
        // The packet size is split low byte first: 512 (0x0200) becomes 0x00, 0x02.
        const std::uint8_t endpoint[] = {7,
                                         5,
                                         e.address,
                                         e.attributes,
                                         static_cast<std::uint8_t>(e.maxPacketSize),
                                         static_cast<std::uint8_t>(e.maxPacketSize >> 8),
                                         0};
        bytes.insert(bytes.end(), std::begin(endpoint), std::end(endpoint));
    }
    return bytes;
}

usbdevfs_urb &urbOf(UMockdevIoctlData *data) { return *reinterpret_cast<usbdevfs_urb *>(data->data); }

// The client's memory that the pointer at `offset` of `data` points to (nothing for an
// empty buffer). Resolving the same pointer again returns the same memory.
UMockdevIoctlData *pointee(UMockdevIoctlData *data, std::size_t size, std::size_t offset = 0) {
    // An empty buffer has no memory to resolve, so callers must expect null for size 0.
    if (size == 0)
        return nullptr;
    GError *error = nullptr;
    UMockdevIoctlData *resolved = umockdev_ioctl_data_resolve(data, offset, size, &error);
    if (!resolved) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
        // Callers use the result without a check, so a failed resolve ends the process here.
        std::abort();
    }
    return resolved;
}

} // namespace

// Must be called from inside a running test, since the child's filter is built from the current
// test's name. The parent's copy of the test should return when it gets false; the body runs in
// the child.
bool runUnderEmulation() {
    const char *loaded = std::getenv("LD_PRELOAD");
    // This match is what ends the recursion: the child finds the library in its own LD_PRELOAD and
    // does not spawn again.
    if (loaded && std::string_view(loaded).find("libumockdev-preload") != std::string_view::npos)
        return true;
    const auto *test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
    // Libraries that were already preloaded are kept behind umockdev's, so a value of "a.so"
    // becomes "libumockdev-preload.so.0:a.so".
    std::string preloadVariable =
        std::string("LD_PRELOAD=") + preload + (loaded ? std::string(":") + loaded : "");
    std::vector<char *> environment;
    // The old LD_PRELOAD is left out, so that the child's environment holds just the one added
    // below.
    for (char **variable = environ; *variable; ++variable)
        if (std::strncmp(*variable, "LD_PRELOAD=", 11) != 0)
            environment.push_back(*variable);
    // The vector holds bare pointers, so the string must live until the spawn call; the null after
    // it ends the list as posix_spawn requires.
    environment.push_back(preloadVariable.data());
    environment.push_back(nullptr);
    std::string program = "/proc/self/exe";
    char *arguments[] = {program.data(), const_cast<char *>(filter.c_str()), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, "/proc/self/exe", nullptr, nullptr, arguments, environment.data()) != 0) {
        ADD_FAILURE() << "could not start the emulated run";
        return false;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal counts as a failure too, not only one with a nonzero exit code.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the emulated run failed (status " << status << ")";
    return false;
}

// Adds the device to the testbed, attaches the ioctl handler and only then starts the thread that
// serves it. Port 2 and address 5 give the sysfs name 1-2 and the node /dev/bus/usb/001/005. A
// step that fails is reported as a test failure, not thrown.
EmulatedDevice::EmulatedDevice(UMockdevTestbed *testbed, int port, int address,
                               std::vector<EmulatedEndpoint> endpoints, std::uint8_t interfaceClass,
                               const char *interfaceString)
    : testbed(testbed) {
    char text[2048];
    const std::string name = "1-" + std::to_string(port);
    std::snprintf(text, sizeof text, "bus/usb/001/%03d", address);
    // The path is copied out here because the same buffer is filled again with the sysfs
    // description.
    node = std::string("/dev/") + text;
    std::snprintf(text, sizeof text,
                  // Each entry's identifying attribute comes last, so that a reader that sees it
                  // sees the entry whole.
                  "P: /devices/%s\nN: bus/usb/001/%03d\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\n"
                  "E: DEVNAME=%s\nE: BUSNUM=001\nE: DEVNUM=%03d\nA: dev=189:%d\\n\n"
                  "A: bConfigurationValue=1\\n\nA: idVendor=18d1\\n\nA: idProduct=4ee1\\n\n"
                  "A: manufacturer=Example Phones\\n\nA: product=Emulated Phone\\n\nA: serial=EMU%d\\n\n"
                  "A: speed=480\\n\nH: descriptors=%s\nA: busnum=1\\n\nA: devnum=%d\\n\n\n"
                  "P: /devices/%s/%s:1.0\nE: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\n"
                  "A: bInterfaceSubClass=ff\\n\nA: bInterfaceNumber=00\\n\nA: interface=%s\\n\n"
                  "A: bInterfaceClass=%02x\\n\n",
                  name.c_str(), address, node.c_str(), address, address, address,
                  hex(descriptors(endpoints, interfaceClass)).c_str(), address, name.c_str(), name.c_str(),
                  interfaceString, interfaceClass);
    GError *error = nullptr;
    if (!umockdev_testbed_add_from_string(testbed, text, &error)) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    devicePath = "/sys/devices/" + name;
    // The handler's signals are emitted on the main context that is current while it is attached.
    context = g_main_context_new();
    loop = g_main_loop_new(context, FALSE);
    handler = umockdev_ioctl_base_new();
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(&EmulatedDevice::handle), this);
    g_main_context_push_thread_default(context);
    if (!umockdev_testbed_attach_ioctl(testbed, node.c_str(), handler, &error)) {
        ADD_FAILURE() << error->message;
        g_error_free(error);
    }
    g_main_context_pop_thread_default(context);
    // From here on handleIoctl runs on this thread, so the members it shares with the test need
    // the mutex.
    thread = std::thread([this] { g_main_loop_run(loop); });
}

EmulatedDevice::~EmulatedDevice() {
    umockdev_testbed_detach_ioctl(testbed, node.c_str(), nullptr);
    // Quit from inside the loop: quitting before it has begun to run would not end it.
    g_main_context_invoke(
        context,
        [](gpointer running) {
            g_main_loop_quit(static_cast<GMainLoop *>(running));
            return G_SOURCE_REMOVE;
        },
        loop);
    // Once the thread has ended nothing else touches the lists, so they are emptied below without
    // the mutex. The loop and its context must outlive the thread and are released after it.
    thread.join();
    // Transfers that were never reaped still own the reference that submit took, whichever list
    // they ended in.
    for (const std::deque<Urb> *list : {&pendingIn, &waiting, &completed})
        for (const Urb &urb : *list)
            g_object_unref(urb.data);
    g_object_unref(handler);
    g_main_loop_unref(loop);
    g_main_context_unref(context);
}

// One entry answers one bulk-in transfer. It is not joined with the next, and bytes beyond the
// transfer's buffer are dropped.
void EmulatedDevice::queueIn(std::vector<std::uint8_t> bytes) {
    std::lock_guard guard(mutex);
    inQueue.push_back({std::move(bytes), false});
}

void EmulatedDevice::queueInThenSilence(std::vector<std::uint8_t> bytes) {
    std::lock_guard guard(mutex);
    inQueue.push_back({std::move(bytes), true});
}

// Applies to writes submitted afterwards, and only without a peer, which takes precedence in
// submit. A held write does not appear in written().
void EmulatedDevice::holdWrites() {
    std::lock_guard guard(mutex);
    writesHeld = true;
}

bool EmulatedDevice::waitUntilStalled() {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, std::chrono::seconds(10), [this] { return stalled(); });
}

// Call with the mutex held. A pending read counts only while the queue is empty, because queued
// bytes will answer it at the host's next request.
bool EmulatedDevice::stalled() const { return !waiting.empty() || (!pendingIn.empty() && inQueue.empty()); }

void EmulatedDevice::setStatus(std::uint16_t code) {
    std::lock_guard guard(mutex);
    status = code;
}

void EmulatedDevice::refuseClaims(int error) {
    std::lock_guard guard(mutex);
    // A positive errno value, or 0 to grant claims again. Refused claims are counted as well.
    claimError = error;
}

void EmulatedDevice::limitWrites(std::size_t count) {
    std::lock_guard guard(mutex);
    writeLimit = count;
}

std::vector<std::vector<std::uint8_t>> EmulatedDevice::written() const {
    std::lock_guard guard(mutex);
    return writes;
}

std::vector<EmulatedDevice::Control> EmulatedDevice::controls() const {
    std::lock_guard guard(mutex);
    return requests;
}

std::vector<std::uint8_t> EmulatedDevice::clearedHalts() const {
    std::lock_guard guard(mutex);
    return halts;
}

int EmulatedDevice::claims() const {
    std::lock_guard guard(mutex);
    return claimCount;
}

void EmulatedDevice::bridgeTo(BulkPeer &bridged) {
    std::lock_guard guard(mutex);
    // The peer is not owned. Once set, it replaces the queue for reads, and writes go to it
    // without being recorded.
    peer = &bridged;
}

std::uint64_t EmulatedDevice::bulkSubmissions() const {
    std::lock_guard guard(mutex);
    return bulkCount;
}

gboolean EmulatedDevice::handle(UMockdevIoctlBase *, UMockdevIoctlClient *client, gpointer self) {
    return static_cast<EmulatedDevice *>(self)->handleIoctl(client);
}

// Completes each request once on every path and returns true to mark it as handled; submit does
// the completing for its own case.
bool EmulatedDevice::handleIoctl(UMockdevIoctlClient *client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    // Held for the whole request, including calls into the peer, so a peer must not call back into
    // this device's locking methods: the mutex is not recursive.
    std::unique_lock guard(mutex);
    // The client's memory is reached only while it waits for one of its requests, so what
    // the test queued meets the reads already submitted at the next request.
    if (!inQueue.empty())
        answerPendingIn();
    switch (request) {
    case USBDEVFS_GET_CAPABILITIES:
        *reinterpret_cast<std::uint32_t *>(pointee(arg, 4)->data) =
            USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_NO_PACKET_SIZE_LIM;
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    case USBDEVFS_GETDRIVER:
        // ENODATA is how usbfs says that no kernel driver is bound to the interface.
        umockdev_ioctl_client_complete(client, -1, ENODATA);
        return true;
    case USBDEVFS_CLAIMINTERFACE:
        ++claimCount;
        umockdev_ioctl_client_complete(client, claimError ? -1 : 0, claimError);
        return true;
    case USBDEVFS_RELEASEINTERFACE:
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    case USBDEVFS_CLEAR_HALT:
        halts.push_back(static_cast<std::uint8_t>(*reinterpret_cast<unsigned int *>(pointee(arg, 4)->data)));
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    case USBDEVFS_SUBMITURB:
        submit(client);
        return true;
    case USBDEVFS_DISCARDURB: {
        // libusb gives up on a transfer (its time-out, or the host's cancel): the transfer
        // ends as cancelled, with the bytes it moved.
        const unsigned long address = *reinterpret_cast<unsigned long *>(arg->data);
        for (std::deque<Urb> *list : {&pendingIn, &waiting})
            for (auto it = list->begin(); it != list->end(); ++it)
                if (it->data->client_addr == address) {
                    // Copied first, because erasing the entry invalidates the iterator.
                    const Urb urb = *it;
                    list->erase(it);
                    // A silenced read that received 12 bytes ends with a length of 12, and a held
                    // write with 0.
                    finish(urb, -ENOENT, urb.moved);
                    umockdev_ioctl_client_complete(client, 0, 0);
                    return true;
                }
        // Only unfinished transfers are searched, so one that already completed gets EINVAL and is
        // still there to be reaped.
        umockdev_ioctl_client_complete(client, -1, EINVAL);
        return true;
    }
    case USBDEVFS_REAPURBNDELAY:
    case USBDEVFS_REAPURB:
        // The blocking form gets EAGAIN as well, since waiting here would hold up the thread that
        // has to serve further requests.
        if (completed.empty()) {
            umockdev_ioctl_client_complete(client, -1, EAGAIN);
            return true;
        }
        // The argument points at the caller's variable that receives the finished request.
        umockdev_ioctl_data_set_ptr(pointee(arg, sizeof(void *)), 0, completed.front().data);
        // Gives up the reference taken in submit, after the last use of the data.
        g_object_unref(completed.front().data);
        completed.pop_front();
        umockdev_ioctl_client_complete(client, 0, 0);
        return true;
    default:
        umockdev_ioctl_client_complete(client, -1, ENOTTY);
        return true;
    }
}

// Sorts a transfer by kind: control requests are answered at once, reads join the pending list,
// and writes go to the peer, are held, or are recorded. Success for the ioctl means only that the
// transfer was accepted; its own result comes with the reap.
void EmulatedDevice::submit(UMockdevIoctlClient *client) {
    UMockdevIoctlData *data = pointee(umockdev_ioctl_client_get_arg(client), sizeof(usbdevfs_urb));
    usbdevfs_urb &urb = urbOf(data);
    // A bulk-in buffer is reached only when it is answered, and only as far as the answer
    // goes: each byte reached is copied from the client and back, as usbfs does not.
    const bool bulkIn = urb.type != USBDEVFS_URB_TYPE_CONTROL && (urb.endpoint & 0x80);
    UMockdevIoctlData *buffer =
        bulkIn ? nullptr : pointee(data, urb.buffer_length, offsetof(usbdevfs_urb, buffer));
    // The extra reference keeps the data alive past this ioctl, until the transfer is reaped or
    // the device is destroyed.
    const Urb submitted{static_cast<UMockdevIoctlData *>(g_object_ref(data)), urb.endpoint};
    const std::uint8_t *bytes = buffer ? buffer->data : nullptr;
    if (urb.type == USBDEVFS_URB_TYPE_BULK)
        ++bulkCount;
    if (urb.type == USBDEVFS_URB_TYPE_CONTROL) {
        // The buffer starts with the 8-byte setup packet, its numbers low byte first: 0x0C, 0x01
        // reads as 0x010C. Data of a request towards the device follows at byte 8.
        const std::uint16_t index = bytes[4] | bytes[5] << 8;
        const std::uint16_t length = bytes[6] | bytes[7] << 8;
        const bool toHost = bytes[0] & 0x80;
        requests.push_back({bytes[0], bytes[1], index,
                            toHost ? std::vector<std::uint8_t>{}
                                   : std::vector<std::uint8_t>(bytes + 8, bytes + 8 + length)});
        // Counts the data stage without the setup packet. Other requests towards the host succeed
        // with 0 bytes.
        std::size_t answered = 0;
        if (toHost && bytes[1] == 0x67 && length >= 4) {
            // Get Device Status: length 4, then the response code.
            std::uint8_t *reply = buffer->data + 8;
            // With the default status 0x2001 the reply is 04 00 01 20.
            reply[0] = 4;
            reply[1] = 0;
            reply[2] = static_cast<std::uint8_t>(status);
            reply[3] = static_cast<std::uint8_t>(status >> 8);
            answered = 4;
        }
        finish(submitted, 0, answered);
    } else if (bulkIn) {
        pendingIn.push_back(submitted);
        answerPendingIn();
    } else if (peer) {
        peer->fromHost({bytes, static_cast<std::size_t>(urb.buffer_length)});
        finish(submitted, 0, urb.buffer_length);
        // What the peer just received may have given it something to send, so reads already
        // waiting are tried again.
        answerPendingIn();
    } else if (writesHeld) {
        waiting.push_back(submitted);
    } else {
        // Only the reported length is limited: with a limit of 512, a write of 1000 bytes reports
        // 512 while written() shows all 1000.
        const std::size_t accepted =
            std::min<std::size_t>(urb.buffer_length, writeLimit.value_or(urb.buffer_length));
        writes.emplace_back(bytes, bytes + urb.buffer_length);
        finish(submitted, 0, accepted);
    }
    changed.notify_all();
    umockdev_ioctl_client_complete(client, 0, 0);
}

// Serves reads oldest first and stops at the first that gets no answer, which keeps the bytes in
// the order the host asked for them. Call with the mutex held and during a client's request.
void EmulatedDevice::answerPendingIn() {
    while (!pendingIn.empty()) {
        const Urb urb = pendingIn.front();
        const auto length = static_cast<std::size_t>(urbOf(urb.data).buffer_length);
        if (!(peer ? answerFromPeer(urb, length) : answerFromQueue(urb, length)))
            break;
        pendingIn.pop_front();
    }
    changed.notify_all();
}

// Puts `bytes` at the start of the buffer of `urb`.
void EmulatedDevice::deliver(Urb &urb, std::span<const std::uint8_t> bytes) {
    if (!bytes.empty())
        std::memcpy(pointee(urb.data, bytes.size(), offsetof(usbdevfs_urb, buffer))->data, bytes.data(),
                    bytes.size());
    // Set in the caller's copy, which is the one then put on a list, so a later cancel can report
    // these bytes.
    urb.moved = bytes.size();
}

bool EmulatedDevice::answerFromQueue(Urb urb, std::size_t length) {
    if (inQueue.empty())
        return false;
    const Incoming incoming = std::move(inQueue.front());
    inQueue.pop_front();
    deliver(urb, std::span(incoming.bytes).first(std::min(incoming.bytes.size(), length)));
    if (incoming.thenSilence)
        waiting.push_back(urb);
    else
        finish(urb, 0, urb.moved);
    return true;
}

bool EmulatedDevice::answerFromPeer(Urb urb, std::size_t length) {
    if (scratch.size() < length)
        scratch.resize(length);
    // No value leaves the read pending, while a count of 0 completes it as an empty packet.
    const std::optional<std::size_t> count = peer->toHost(std::span(scratch).first(length));
    if (!count)
        return false;
    deliver(urb, std::span(scratch).first(*count));
    finish(urb, 0, urb.moved);
    return true;
}

// Takes a status of 0 or a negative errno value. Completed transfers are reaped in the order they
// pass through here.
void EmulatedDevice::finish(Urb urb, int result, std::size_t length) {
    usbdevfs_urb &fields = urbOf(urb.data);
    fields.status = result;
    fields.actual_length = static_cast<int>(length);
    completed.push_back(urb);
}

} // namespace mtpkit::test
