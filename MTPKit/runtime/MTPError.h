#pragma once

#include "MTPKit/usb/USBOwner.h"

#include <cstdint>
#include <exception>
#include <optional>
#include <string>

namespace mtpkit {

// The one error of all device work. description() is the text the user sees.
class MTPError : public std::exception {
public:
    enum class Kind {
        response,      // the device answered an operation with a code other than OK
        transport,     // a USB-level failure
        protocolError, // the exchange broke the protocol
        deviceInUse,   // another process holds the interface
        incomplete,    // a download ended with another byte count than listed
        notConnected,  // no open transport
        cancelled,     // cancelled during a transaction
        partialChanged // the partial file was changed by something else
    };

    static MTPError response(std::uint16_t op, std::uint16_t code);
    static MTPError transport(std::string message);
    static MTPError protocolError(std::string message);
    static MTPError deviceInUse(std::optional<USBOwner> owner);
    static MTPError incomplete(std::uint64_t received, std::uint64_t expected);
    static MTPError notConnected();
    static MTPError cancelled();
    static MTPError partialChanged();

    Kind kind() const { return kind_; }
    std::uint16_t op() const { return op_; }
    // The code of a response error; empty for every other kind.
    std::optional<std::uint16_t> responseCode() const;
    // The message of a transport or protocol error.
    const std::string &message() const { return message_; }
    const std::optional<USBOwner> &owner() const { return owner_; }
    std::uint64_t received() const { return received_; }
    std::uint64_t expected() const { return expected_; }

    std::string description() const { return description_; }
    const char *what() const noexcept override { return description_.c_str(); }

    bool operator==(const MTPError &other) const;

private:
    explicit MTPError(Kind kind);
    std::string makeDescription() const;

    Kind kind_;
    std::uint16_t op_ = 0;
    std::uint16_t code_ = 0;
    std::string message_;
    std::optional<USBOwner> owner_;
    std::uint64_t received_ = 0;
    std::uint64_t expected_ = 0;
    std::string description_;
};

} // namespace mtpkit
