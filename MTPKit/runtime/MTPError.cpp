/*
 * Builds each kind of error through its own factory, which fills the fields that kind uses and
 * then stores the text made from them. Fields a kind does not use keep their defaults, so errors
 * of every kind can be compared field by field.
 */
#include "MTPKit/runtime/MTPError.h"

#include "MTPKit/codec/MTPResponseCode.h"

#include <utility>

namespace mtpkit {

// Leaves the description empty; the factories fill it in once the other fields are set.
MTPError::MTPError(Kind kind) : kind_(kind) {}

MTPError MTPError::response(std::uint16_t op, std::uint16_t code) {
    MTPError error(Kind::response);
    error.op_ = op;
    error.code_ = code;
    // Must follow the assignments above, since the text is made from the code as it stands now and
    // is not updated later.
    error.description_ = error.makeDescription();
    return error;
}

MTPError MTPError::transport(std::string message) {
    MTPError error(Kind::transport);
    error.message_ = std::move(message);
    error.description_ = error.makeDescription();
    return error;
}

MTPError MTPError::protocolError(std::string message) {
    MTPError error(Kind::protocolError);
    error.message_ = std::move(message);
    error.description_ = error.makeDescription();
    return error;
}

// An empty owner means the app holding the phone is unknown, and the text then names likely ones
// instead.
MTPError MTPError::deviceInUse(std::optional<USBOwner> owner) {
    MTPError error(Kind::deviceInUse);
    error.owner_ = std::move(owner);
    error.description_ = error.makeDescription();
    return error;
}

MTPError MTPError::incomplete(std::uint64_t received, std::uint64_t expected) {
    MTPError error(Kind::incomplete);
    error.received_ = received;
    error.expected_ = expected;
    error.description_ = error.makeDescription();
    return error;
}

MTPError MTPError::notConnected() {
    MTPError error(Kind::notConnected);
    error.description_ = error.makeDescription();
    return error;
}

MTPError MTPError::cancelled() {
    MTPError error(Kind::cancelled);
    error.description_ = error.makeDescription();
    return error;
}

MTPError MTPError::partialChanged() {
    MTPError error(Kind::partialChanged);
    error.description_ = error.makeDescription();
    return error;
}

// The code has a meaning only for a response error, so other kinds give nullopt rather than a
// default that could pass for an answer.
std::optional<std::uint16_t> MTPError::responseCode() const {
    if (kind_ == Kind::response)
        return code_;
    return std::nullopt;
}

// The description is not compared, as it follows from the fields that are.
bool MTPError::operator==(const MTPError &other) const {
    return kind_ == other.kind_ && op_ == other.op_ && code_ == other.code_ && message_ == other.message_ &&
           owner_ == other.owner_ && received_ == other.received_ && expected_ == other.expected_;
}

std::string MTPError::makeDescription() const {
    switch (kind_) {
    case Kind::response:
        return MTPResponseCode::describe(code_);
    case Kind::transport:
        return "USB error: " + message_;
    case Kind::protocolError:
        return "Protocol error: " + message_;
    case Kind::deviceInUse:
        if (owner_)
            return owner_->displayName() + " is using the phone. Quit it to connect \u2014 only one app can "
                                           "access the phone at a time.";
        return "Another app is using the phone (for example OpenMTP, Android File Transfer or Smart Switch). "
               "Quit it and try again.";
    case Kind::incomplete:
        // Tells a short file from a long one: 900 of 1000 bytes means the phone stopped early,
        // 1200 of 1000 that more came than was listed. Equal counts take the first text.
        if (received_ <= expected_)
            return "The phone stopped sending before the end of the file. Try the copy again.";
        return "The file arrived larger than the phone listed it. Try the copy again.";
    case Kind::notConnected:
        return "The phone is not connected.";
    case Kind::cancelled:
        return "Cancelled";
    case Kind::partialChanged:
        return "The half-copied file was changed by something else, so it was left alone. Try the copy "
               "again.";
    }
    // Reached only if the kind matches no case above; without a default label, compilers can warn
    // when a new kind is not handled.
    return {};
}

} // namespace mtpkit
