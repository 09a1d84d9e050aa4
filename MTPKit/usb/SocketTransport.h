#pragma once

#include "MTPKit/device/BulkTransport.h"
#include "MTPKit/device/LinkActivity.h"
#include "MTPKit/runtime/Clock.h"
#include "MTPKit/runtime/MTPError.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mtpkit {

// The MTP transport to a phone reached over local sockets in place of USB: a folder
// holding bulk.sock (both bulk pipes), ctrl.sock (control transfers) and intr.sock, each
// a SOCK_SEQPACKET socket. Connecting bulk.sock plugs the phone in; closing it unplugs it.
//
// Host to phone, each bulk-out transfer is sent as messages of at most 128 KiB, split at
// multiples of 512; an empty message is a zero-length packet. Phone to host, the messages
// form a packet stream: a read ends when its buffer is full, at the end of a message whose
// length is not a multiple of 512, or at an empty message; the unread rest of a message
// is kept for the next read. A control request is the 8-byte setup packet and, for a
// host-to-device request, its data; the reply is a status byte and, for a device-to-host
// request, at most wLength data bytes.
class SocketTransport final : public BulkTransport {
public:
    static constexpr std::size_t packetSize = 512;
    static constexpr std::size_t maxMessage = 128 * 1024;

    // The 8-byte setup packet of a control transfer; integers little-endian.
    struct Setup {
        std::uint8_t requestType = 0;
        std::uint8_t request = 0;
        std::uint16_t value = 0;
        std::uint16_t index = 0;
        std::uint16_t length = 0;

        static constexpr std::size_t size = 8;
        bool isDeviceToHost() const { return (requestType & 0x80) != 0; }
        std::array<std::uint8_t, size> encode() const;
        static std::optional<Setup> decode(std::span<const std::uint8_t> bytes);

        bool operator==(const Setup &) const = default;
    };
    // The status byte that starts every control reply.
    enum class ControlStatus : std::uint8_t {
        done = 0,
        stalled = 1,
        timedOut = 2,
        notReady = 3,
        badRequest = 4
    };

    // What the phone's descriptors say about it, read over ctrl.sock exactly as a USB
    // phone's are read.
    struct Description {
        std::uint16_t vendorID = 0;
        std::uint16_t productID = 0;
        std::string manufacturer;
        std::string product;
        std::string serial;
        std::uint8_t interfaceClass = 0;
        std::uint8_t interfaceSubClass = 0;
        std::uint8_t interfaceProtocol = 0;
        std::string interfaceName;

        bool operator==(const Description &) const = default;
    };

    // Plugs the phone in. Throws MTPError::transport when its sockets do not answer.
    SocketTransport(const std::filesystem::path &folder, std::shared_ptr<LinkActivity> activity,
                    std::shared_ptr<Clock> clock = Clock::system());
    ~SocketTransport() override;
    SocketTransport(const SocketTransport &) = delete;
    SocketTransport &operator=(const SocketTransport &) = delete;

    static MTPTransportFactory factory(std::filesystem::path folder,
                                       std::shared_ptr<Clock> clock = Clock::system());
    // Reads the descriptors of the phone in `folder`; throws MTPError::transport when its
    // ctrl.sock does not accept a connection (a phone that went away leaves its socket
    // files behind) or protocolError when the descriptors do not hold an interface.
    static Description describe(const std::filesystem::path &folder);

    void close() override;

private:
    // One transfer in messages that fit the socket; all but the last are whole packets.
    void send(std::span<std::uint8_t> bytes, Seconds timeout) override;
    Received receive(std::vector<std::uint8_t> &into, Seconds timeout) override;
    void requestCancel(std::uint32_t transactionID) override;
    void requestReset() override;

    // One control transfer: the reply's status and data. Throws MTPError::transport when
    // the exchange fails on the socket.
    struct ControlReply {
        ControlStatus status = ControlStatus::done;
        std::vector<std::uint8_t> data;
    };
    static ControlReply control(int socket, const Setup &setup, std::span<const std::uint8_t> data,
                                Seconds timeout);

    void sendMessage(std::span<const std::uint8_t> message, Seconds timeout);
    // Takes the next message of the phone's packet stream; throws MTPError when none
    // comes before the time-out or the work is stopped, or the phone is gone.
    void receiveMessage(Seconds timeout);

    std::shared_ptr<Clock> clock;
    int bulk = -1;
    int ctrl = -1;
    bool unplugged = false;
    // The message being read, and how much of it earlier reads took.
    std::vector<std::uint8_t> message;
    std::size_t messageLength = 0;
    std::size_t messageTaken = 0;
};

} // namespace mtpkit
