/*
 * Decides which USB interfaces matter and turns their facts into a descriptor. isWatched() goes by
 * class numbers alone, and describe() then uses the interface string to tell MTP from PTP.
 */
#include "MTPKit/usb/MTPInterfaceMatching.h"

#include <algorithm>
#include <cctype>

namespace mtpkit::MTPInterfaceMatching {

namespace {

bool namesMTP(const std::string &text) {
    std::string upper = text;
    // toupper is undefined for negative values, hence the unsigned char.
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    return upper.find("MTP") != std::string::npos;
}

} // namespace

// A missing subclass equals no number, so a still-image interface without one is not watched.
bool isWatched(std::uint32_t interfaceClass, std::optional<std::uint32_t> interfaceSubclass) {
    return (interfaceClass == stillImageClass && interfaceSubclass == stillImageSubclass) ||
           interfaceClass == vendorSpecificClass;
}

std::optional<MTPInterfaceDescriptor> describe(std::uint64_t registryID, const Facts &facts) {
    const bool mtp = namesMTP(facts.interfaceString);
    // Only vendor-specific interfaces need the name; a still-image one without it is kept as PTP.
    if (facts.interfaceClass == vendorSpecificClass && !mtp)
        return std::nullopt;
    return MTPInterfaceDescriptor{
        .registryID = registryID,
        .productName = facts.product.value_or("Android device"),
        .vendorName = facts.manufacturer.value_or(""),
        .serial = facts.serial.value_or(""),
        .vendorID = static_cast<int>(facts.vendorID.value_or(0)),
        .productID = static_cast<int>(facts.productID.value_or(0)),
        .isPTP = !mtp,
    };
}

} // namespace mtpkit::MTPInterfaceMatching
