#pragma once

#include "MTPKit/runtime/MTPError.h"

#include <cstdlib>

// Runs a decoder over hostile bytes. A protocol error is the one acceptable failure; any
// other exception escapes and libFuzzer reports it as a crash.
template <typename Decode> void protocolErrorsOnly(Decode &&decode) {
    try {
        decode();
    } catch (const mtpkit::MTPError &error) {
        if (error.kind() != mtpkit::MTPError::Kind::protocolError)
            std::abort();
    }
}
