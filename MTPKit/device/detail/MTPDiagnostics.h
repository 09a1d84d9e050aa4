#pragma once

#include "MTPKit/codec/Date.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mtpkit {

// A snapshot of one phone's link and session, with the newest errors it recorded.
struct MTPDiagnostics {
    struct ErrorRecord {
        Date date;
        std::uint16_t operation = 0;
        // Empty for transport, protocol and other failures that carry no response code.
        std::optional<std::uint16_t> responseCode;
        std::string message;

        bool operator==(const ErrorRecord &) const = default;
    };

    bool interfaceOpen = false;
    bool sessionOpen = false;
    bool needsReconnect = false;
    std::uint32_t lastTransactionID = 0;
    std::optional<std::string> mtpExtension;
    int supportedOperations = 0;
    bool supportsPartialRead = false;
    // Oldest first.
    std::vector<ErrorRecord> recentErrors;

    bool operator==(const MTPDiagnostics &) const = default;
};

} // namespace mtpkit
