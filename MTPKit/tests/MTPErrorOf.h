#pragma once

#include "MTPKit/runtime/MTPError.h"

#include <optional>

// The MTPError `action` throws; empty when it returns. Any other exception escapes.
template <typename Action> std::optional<mtpkit::MTPError> mtpErrorOf(Action &&action) {
    try {
        action();
    } catch (const mtpkit::MTPError &error) {
        return error;
    }
    return std::nullopt;
}
