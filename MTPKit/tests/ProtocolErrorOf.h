#pragma once

#include "MTPKit/runtime/MTPError.h"

#include <string>

// The message of the protocol error `action` throws, or a text that says what happened instead.
template <typename Action> std::string protocolErrorOf(Action &&action) {
    try {
        action();
    } catch (const mtpkit::MTPError &error) {
        if (error.kind() == mtpkit::MTPError::Kind::protocolError)
            return error.message();
        return "another error: " + error.description();
    }
    return "no error";
}
