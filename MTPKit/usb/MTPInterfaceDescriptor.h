#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace mtpkit {

// What the device monitor reports for one MTP (or plain PTP) interface of a phone.
struct MTPInterfaceDescriptor {
    // The identity of this connection of the phone in the whole application.
    std::uint64_t registryID = 0;
    std::string productName;
    std::string vendorName;
    std::string serial;
    int vendorID = 0;
    int productID = 0;
    // A still-image interface that is not announced as MTP.
    bool isPTP = false;

    bool operator==(const MTPInterfaceDescriptor &) const = default;
};

} // namespace mtpkit

template <> struct std::hash<mtpkit::MTPInterfaceDescriptor> {
    std::size_t operator()(const mtpkit::MTPInterfaceDescriptor &d) const noexcept {
        std::size_t h = std::hash<std::uint64_t>()(d.registryID);
        for (const std::string *text : {&d.productName, &d.vendorName, &d.serial})
            h = h * 31 + std::hash<std::string>()(*text);
        h = h * 31 + std::hash<int>()(d.vendorID);
        h = h * 31 + std::hash<int>()(d.productID);
        return h * 31 + std::hash<bool>()(d.isPTP);
    }
};
