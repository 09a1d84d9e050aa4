/*
 * Carries MTP bulk and control transfers over Unix sockets, each message sent or received whole.
 * The free functions at the top wait under a Deadline and turn socket errors into MTPError;
 * sendMessage and receiveMessage build the bulk pipes on them, and control() builds one request
 * with its reply. Bulk waits also watch the current stop, while control exchanges run to their own
 * time-out. Once the peer of the bulk socket is found gone, `unplugged` stays set and later bulk
 * messages fail without touching the socket. describe() needs no transport object: it opens a
 * control connection of its own and closes it again.
 */
#include "MTPKit/usb/SocketTransport.h"

#include "MTPKit/codec/UTF16.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/runtime/StopScope.h"
#include "MTPKit/usb/detail/StillImageRequests.h"

#include <libusb-1.0/libusb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <poll.h>
#include <stop_token>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <utility>

namespace mtpkit {

namespace {

constexpr std::uint8_t standardDeviceToHost = 0x80;
constexpr std::uint8_t getDescriptor = 6;
constexpr std::uint8_t deviceDescriptor = 1;
constexpr std::uint8_t configurationDescriptor = 2;
constexpr std::uint8_t stringDescriptor = 3;
constexpr std::uint8_t interfaceDescriptor = 4;
constexpr std::uint16_t englishUS = 0x0409;

// The same texts a USB phone's failures carry, so the user reads one message for both.
const char *const timedOut = "Timed out waiting for the phone";
std::string noDevice() { return libusb_strerror(LIBUSB_ERROR_NO_DEVICE); }

// Takes the error number as an argument so that a caller can save errno before a cleanup call
// changes it, as connectTo does.
MTPError systemError(int error) { return MTPError::transport(std::strerror(error)); }

class Deadline {
public:
    // Measured on the steady clock, so a change of the wall clock neither shortens nor lengthens a
    // wait.
    explicit Deadline(Seconds timeout)
        : end(std::chrono::steady_clock::now() +
              std::chrono::duration_cast<std::chrono::nanoseconds>(timeout)) {}
    int remainingMilliseconds() const {
        // Rounded up: with 0.3 ms left this gives 1, where rounding down would give 0 and report a
        // time-out before the deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // A passed deadline must give 0, because poll takes a negative time-out as waiting without
        // end. The upper bound of one day, 86,400,000 ms, keeps the value within an int.
        return static_cast<int>(std::clamp<std::int64_t>(left.count(), 0, 24 * 3600 * 1000));
    }

private:
    std::chrono::steady_clock::time_point end;
};

const int sliceMilliseconds =
    static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(MTPTransport::waitSlice).count());

// The events that arrived on `socket` before the deadline; 0 when none did. With a
// `stop` that can be stopped it waits in slices and throws MTPError::cancelled once it is.
short waitFor(int socket, short events, const Deadline &deadline, const std::stop_token &stop = {}) {
    for (;;) {
        // Worked out anew in each round, so interrupted polls and finished slices do not extend
        // the wait.
        const int left = deadline.remainingMilliseconds();
        const int slice = stop.stop_possible() ? std::min(left, sliceMilliseconds) : left;
        pollfd watched{socket, events, 0};
        const int ready = ::poll(&watched, 1, slice);
        if (ready > 0)
            return watched.revents;
        if (ready < 0 && errno != EINTR)
            throw systemError(errno);
        // The stop is looked at only after a slice without events, so data that is already there
        // is still delivered once a stop has been requested.
        if (ready == 0 && stop.stop_requested())
            throw MTPError::cancelled();
        // The slice that just passed covered all the time that was left. With slices of 100 ms and
        // 250 ms to wait, the rounds see about 250, 150 and 50 left, and the third one ends the
        // wait.
        if (ready == 0 && left <= slice)
            return 0;
    }
}

bool hasHungUp(int socket) {
    // POLLRDHUP has to be asked for, whereas poll reports POLLHUP unasked. The zero time-out makes
    // this a look at the present state, not a wait.
    pollfd watched{socket, POLLRDHUP, 0};
    return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLRDHUP)) != 0;
}

// Returns a connected socket that the caller must close; when it throws, no socket is left open.
int connectTo(const std::filesystem::path &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // Equal length is refused too, since the copy below includes the terminating zero byte.
    if (text.size() >= sizeof address.sun_path)
        throw MTPError::transport("Socket path too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw systemError(errno);
    if (::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        // Saved first because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        throw systemError(error);
    }
    // A whole message of 128 KiB must fit in the send buffer.
    const int sendBuffer = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    return fd;
}

// Owns a control socket for one scope, so describe() closes it also when a descriptor check
// throws. Not copyable, as two owners would close the same descriptor.
class Connection {
public:
    explicit Connection(const std::filesystem::path &path) : fd(connectTo(path)) {}
    ~Connection() { ::close(fd); }
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;
    const int fd;
};

// Sends one whole message; false when the peer is gone. A wait for room ends as waitFor's.
bool sendWhole(int socket, std::span<const std::uint8_t> message, const Deadline &deadline,
               const std::stop_token &stop = {}) {
    for (;;) {
        // MSG_NOSIGNAL turns a vanished peer into EPIPE instead of a SIGPIPE that would end the
        // program. MSG_DONTWAIT turns a full buffer into EAGAIN, so the waiting happens in
        // waitFor, where the deadline and the stop count. A sequenced-packet socket takes a
        // message whole or not at all, so any result from 0 up is success, 0 being an empty
        // message.
        if (::send(socket, message.data(), message.size(), MSG_NOSIGNAL | MSG_DONTWAIT) >= 0)
            return true;
        if (errno == EINTR)
            continue;
        if (errno == EPIPE || errno == ECONNRESET || errno == ENOTCONN)
            return false;
        if (errno != EAGAIN)
            throw systemError(errno);
        // Any event, an error or hang-up included, leads to another send, which then reports the
        // actual cause.
        if (waitFor(socket, POLLOUT, deadline, stop) == 0)
            throw MTPError::transport(timedOut);
    }
}

// Receives one whole message into `buffer`; empty when the peer hung up. A message
// longer than the buffer is refused rather than cut short in silence.
std::optional<std::size_t> receiveWhole(int socket, std::span<std::uint8_t> buffer) {
    for (;;) {
        // recvmsg is used because its msg_flags tell whether the message was cut.
        iovec part{buffer.data(), buffer.size()};
        msghdr header{};
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        const ssize_t count = ::recvmsg(socket, &header, MSG_DONTWAIT);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && errno == ECONNRESET)
            return std::nullopt;
        // This includes EAGAIN, so callers wait for input with waitFor before they come here.
        if (count < 0)
            throw systemError(errno);
        if (header.msg_flags & MSG_TRUNC)
            throw MTPError::protocolError("The phone sent a message longer than " +
                                          std::to_string(buffer.size()) + " bytes");
        // recv gives 0 both for an empty message and at the end of the connection.
        if (count == 0 && hasHungUp(socket))
            return std::nullopt;
        // A 0 returned here is an empty message, which the bulk side reads as a zero-length
        // packet.
        return static_cast<std::size_t>(count);
    }
}

// Decodes a USB string descriptor: a length byte, a type byte, then UTF-16 units with the low byte
// first. Fewer than two bytes give an empty text.
std::string stringFrom(std::span<const std::uint8_t> descriptor) {
    if (descriptor.size() < 2)
        return {};
    // The descriptor's own length may be larger or smaller than what arrived; the smaller one
    // bounds the loop.
    const std::size_t length = std::min<std::size_t>(descriptor[0], descriptor.size());
    std::u16string units;
    // An odd last byte is left out: length 6 gives the units at 2 and 4, length 5 just the one at
    // 2.
    for (std::size_t i = 2; i + 1 < length; i += 2)
        units.push_back(static_cast<char16_t>(descriptor[i] | descriptor[i + 1] << 8));
    return UTF16::toUTF8(units);
}

} // namespace

// Each 16-bit field goes out low byte first, whatever the host's byte order: a length of 18
// becomes 0x12, 0x00.
std::array<std::uint8_t, SocketTransport::Setup::size> SocketTransport::Setup::encode() const {
    return {requestType,
            request,
            static_cast<std::uint8_t>(value),
            static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(index),
            static_cast<std::uint8_t>(index >> 8),
            static_cast<std::uint8_t>(length),
            static_cast<std::uint8_t>(length >> 8)};
}

// The inverse of encode(). Bytes after the first eight are ignored, so a request with its data
// attached can be passed as it is.
std::optional<SocketTransport::Setup> SocketTransport::Setup::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < size)
        return std::nullopt;
    return Setup{bytes[0], bytes[1], static_cast<std::uint16_t>(bytes[2] | bytes[3] << 8),
                 static_cast<std::uint16_t>(bytes[4] | bytes[5] << 8),
                 static_cast<std::uint16_t>(bytes[6] | bytes[7] << 8)};
}

SocketTransport::SocketTransport(const std::filesystem::path &folder, std::shared_ptr<LinkActivity> activity,
                                 std::shared_ptr<Clock> clock)
    : BulkTransport(std::move(activity)), clock(std::move(clock)), message(bufferSize) {
    setPacketSizes(packetSize, packetSize);
    // The control socket first: a phone counts as attached only while it answers there.
    ctrl = connectTo(folder / "ctrl.sock");
    try {
        bulk = connectTo(folder / "bulk.sock");
    } catch (...) {
        ::close(ctrl);
        // The destructor does not run for an object whose constructor threw, so the control socket
        // has to be closed here.
        throw;
    }
}

SocketTransport::~SocketTransport() { close(); }

// The returned function can be called repeatedly: each call copies the folder and the clock and
// connects a new transport. Connection failures therefore surface at that call, not here.
MTPTransportFactory SocketTransport::factory(std::filesystem::path folder, std::shared_ptr<Clock> clock) {
    return [folder = std::move(folder), clock = std::move(clock)](std::shared_ptr<LinkActivity> activity) {
        return std::make_unique<SocketTransport>(folder, std::move(activity), clock);
    };
}

void SocketTransport::sendMessage(std::span<const std::uint8_t> bytes, Seconds timeout) {
    if (bulk < 0)
        throw MTPError::notConnected();
    // A time-out or a stop throws out of sendWhole and leaves `unplugged` unset; just a lost peer
    // sets it for good.
    if (unplugged || !sendWhole(bulk, bytes, Deadline(timeout), currentStop())) {
        unplugged = true;
        throw MTPError::transport(noDevice());
    }
}

void SocketTransport::send(std::span<std::uint8_t> bytes, Seconds timeout) {
    std::size_t sent = 0;
    // The body runs at least once, so an empty span still sends one empty message. For 300,000
    // bytes the messages are 131,072, 131,072 and 37,856 long. The time-out applies to each
    // message, not to the transfer, and messages sent before a failure are not taken back.
    do {
        const std::size_t chunk = std::min(maxMessage, bytes.size() - sent);
        sendMessage(bytes.subspan(sent, chunk), timeout);
        sent += chunk;
    } while (sent < bytes.size());
}

void SocketTransport::receiveMessage(Seconds timeout) {
    if (unplugged)
        throw MTPError::transport(noDevice());
    // POLLRDHUP wakes the wait when the phone closes its end, so the loss shows at once instead of
    // after the time-out.
    if (waitFor(bulk, POLLIN | POLLRDHUP, Deadline(timeout), currentStop()) == 0)
        throw MTPError::transport(timedOut);
    const std::optional<std::size_t> count = receiveWhole(bulk, message);
    if (!count) {
        unplugged = true;
        throw MTPError::transport(noDevice());
    }
    // Replaces the previous message, so receive() calls this only once that one is used up; an
    // unread rest would be lost.
    messageLength = *count;
    messageTaken = 0;
}

// Fills `into` up to its present size without resizing it; the count in the result tells how much
// of it is valid.
SocketTransport::Received SocketTransport::receive(std::vector<std::uint8_t> &into, Seconds timeout) {
    if (bulk < 0)
        throw MTPError::notConnected();
    // One deadline spans all the messages of this read, unlike send(), where each message gets the
    // full time.
    const Deadline deadline(timeout);
    std::size_t filled = 0;
    for (;;) {
        if (messageTaken < messageLength) {
            const std::size_t count = std::min(messageLength - messageTaken, into.size() - filled);
            std::copy_n(message.begin() + static_cast<std::ptrdiff_t>(messageTaken), count,
                        into.begin() + static_cast<std::ptrdiff_t>(filled));
            messageTaken += count;
            filled += count;
            // A message of 1000 bytes read into 600 fills the first read; the next read takes the
            // other 400 and ends there, as 1000 is no multiple of 512. After a message of 1024 the
            // read goes on with the next message.
            const bool shortPacket = messageTaken == messageLength && messageLength % packetSize != 0;
            if (shortPacket || filled == into.size())
                break;
            continue;
        }
        try {
            // With no time left this still polls once, so a message that is already queued is
            // taken.
            receiveMessage(Seconds(deadline.remainingMilliseconds() / 1000.0));
        } catch (const MTPError &failure) {
            // The failure is returned rather than thrown so that the bytes copied before it are
            // not lost.
            return {filled, failure};
        }
        if (messageLength == 0) // a zero-length packet ends the read
            break;
    }
    return {filled, std::nullopt};
}

// The deadline covers the request and the reply together. No stop is passed on, so a requested
// stop does not cut the exchange short.
SocketTransport::ControlReply SocketTransport::control(int socket, const Setup &setup,
                                                       std::span<const std::uint8_t> data, Seconds timeout) {
    const Deadline deadline(timeout);
    std::vector<std::uint8_t> request(Setup::size);
    std::ranges::copy(setup.encode(), request.begin());
    if (!setup.isDeviceToHost()) {
        // The message always carries exactly the announced length: shorter data is padded with
        // zeros, longer data is cut.
        request.resize(Setup::size + setup.length);
        std::copy_n(data.begin(), std::min<std::size_t>(data.size(), setup.length),
                    request.begin() + Setup::size);
    }
    if (!sendWhole(socket, request, deadline))
        throw MTPError::transport(noDevice());
    if (waitFor(socket, POLLIN | POLLRDHUP, deadline) == 0)
        throw MTPError::transport(timedOut);
    // Room for the status byte and the largest length a 16-bit field can ask for.
    std::vector<std::uint8_t> reply(1 + 0xFFFF);
    const std::optional<std::size_t> count = receiveWhole(socket, reply);
    if (!count)
        throw MTPError::transport(noDevice());
    // Rules out values outside ControlStatus before the cast below, and an empty reply before its
    // status byte is used.
    if (*count == 0 || reply[0] > static_cast<std::uint8_t>(ControlStatus::badRequest))
        throw MTPError::protocolError("Bad control reply");
    // A reply to a host-to-device request yields no data, whatever followed the status byte.
    const std::size_t length = setup.isDeviceToHost() ? std::min<std::size_t>(*count - 1, setup.length) : 0;
    return {static_cast<ControlStatus>(reply[0]), {reply.begin() + 1, reply.begin() + 1 + length}};
}

// Announces the cancel, polls the phone's status until it is no longer busy or the polls run out,
// then empties the bulk pipe.
void SocketTransport::requestCancel(std::uint32_t transactionID) {
    namespace requests = StillImageRequests;
    if (ctrl < 0)
        return;
    try {
        control(ctrl, {requests::hostToInterface, requests::cancel, 0, 0, requests::cancelLength},
                requests::cancelData(transactionID), requests::timeout);
        requests::awaitReady(
            [&]() -> std::optional<std::vector<std::uint8_t>> {
                ControlReply status = control(
                    ctrl,
                    {requests::interfaceToHost, requests::getDeviceStatus, 0, 0, requests::statusLength}, {},
                    requests::timeout);
                // An empty result makes awaitReady stop polling, so a refused status request ends
                // the wait.
                if (status.status != ControlStatus::done)
                    return std::nullopt;
                return std::move(status.data);
            },
            *clock);
    } catch (const MTPError &) {
    }
    // Runs even when the control exchange failed, as data of the cancelled transaction may still
    // be in the pipe and would be read as part of the next one.
    requests::drain(*this);
}

// Unlike requestCancel, this does not poll the status before draining. A failed exchange is
// swallowed here too.
void SocketTransport::requestReset() {
    if (ctrl < 0)
        return;
    try {
        control(ctrl, {StillImageRequests::hostToInterface, StillImageRequests::deviceReset, 0, 0, 0}, {},
                StillImageRequests::timeout);
    } catch (const MTPError &) {
    }
    StillImageRequests::drain(*this);
}

// May be called repeatedly. The -1 makes later sends and receives throw notConnected, and turns
// requestCancel and requestReset into no-ops.
void SocketTransport::close() {
    for (int *fd : {&bulk, &ctrl}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
}

// Leaves bulk.sock alone, so describing a phone does not plug it in.
SocketTransport::Description SocketTransport::describe(const std::filesystem::path &folder) {
    const Connection connection(folder / "ctrl.sock");
    auto descriptor = [&](std::uint8_t type, std::uint8_t index, std::uint16_t language,
                          std::uint16_t length) {
        // The value field holds the type in its high byte and the index in its low byte, so
        // configuration 0 is 0x0200. The index field carries the language.
        const Setup setup{standardDeviceToHost, getDescriptor, static_cast<std::uint16_t>(type << 8 | index),
                          language, length};
        ControlReply reply = control(connection.fd, setup, {}, StillImageRequests::timeout);
        // A refused request becomes empty data, so the callers below need to check nothing but
        // sizes.
        if (reply.status != ControlStatus::done)
            reply.data.clear();
        // The explicit move matters: a member of a local object would otherwise be copied on
        // return.
        return std::move(reply.data);
    };

    const std::vector<std::uint8_t> device = descriptor(deviceDescriptor, 0, 0, 18);
    if (device.size() < 18 || device[1] != deviceDescriptor)
        throw MTPError::protocolError("The phone gave no device descriptor");
    // Asked for twice: the first 9 bytes hold the total length in bytes 2 and 3, and the second
    // request fetches that much, interface descriptors included.
    std::vector<std::uint8_t> configuration = descriptor(configurationDescriptor, 0, 0, 9);
    if (configuration.size() < 9)
        throw MTPError::protocolError("The phone gave no configuration descriptor");
    configuration = descriptor(configurationDescriptor, 0, 0,
                               static_cast<std::uint16_t>(configuration[2] | configuration[3] << 8));

    Description description;
    description.vendorID = static_cast<std::uint16_t>(device[8] | device[9] << 8);
    description.productID = static_cast<std::uint16_t>(device[10] | device[11] << 8);
    std::uint8_t interfaceString = 0;
    bool found = false;
    // Walks the chain of descriptors, each starting with its length and type, and stops at the
    // first interface. After a configuration header of 9 bytes the next one is looked at from
    // offset 9.
    for (std::size_t at = 0; at + 2 <= configuration.size() && !found;) {
        const std::size_t length = configuration[at];
        // A length of 0 would keep the walk in place forever, and one past the end would lead to
        // reads outside the data.
        if (length < 2 || at + length > configuration.size())
            break;
        if (configuration[at + 1] == interfaceDescriptor && length >= 9) {
            description.interfaceClass = configuration[at + 5];
            description.interfaceSubClass = configuration[at + 6];
            description.interfaceProtocol = configuration[at + 7];
            interfaceString = configuration[at + 8];
            found = true;
        }
        at += length;
    }
    if (!found)
        throw MTPError::protocolError("The phone describes no interface");

    // String descriptor 0 lists the language codes the phone offers, starting at byte 2; the first
    // is used for all the texts below.
    const std::vector<std::uint8_t> languages = descriptor(stringDescriptor, 0, 0, 255);
    const std::uint16_t language =
        languages.size() >= 4 ? static_cast<std::uint16_t>(languages[2] | languages[3] << 8) : englishUS;
    auto text = [&](std::uint8_t index) {
        // Index 0 means that the phone has no such text; asking for it would return the language
        // list instead.
        return index == 0 ? std::string() : stringFrom(descriptor(stringDescriptor, index, language, 255));
    };
    description.manufacturer = text(device[14]);
    description.product = text(device[15]);
    description.serial = text(device[16]);
    description.interfaceName = text(interfaceString);
    return description;
}

} // namespace mtpkit
