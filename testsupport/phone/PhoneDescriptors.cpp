/*
 * Builds USB descriptors byte by byte for the type and index packed into a request's value. Device
 * and string descriptors take their contents from the phone's identity, while the configuration is
 * fixed. The string indexes written by device() and configuration() are the ones get() answers, so
 * the two sides must change together.
 */
#include "testsupport/phone/PhoneDescriptors.h"

#include "MTPKit/codec/MTPWriter.h"
#include "MTPKit/codec/UTF16.h"

namespace mtpkit::sim {

namespace {

constexpr std::uint8_t deviceType = 1;
constexpr std::uint8_t configurationType = 2;
constexpr std::uint8_t stringType = 3;
constexpr std::uint8_t interfaceType = 4;
constexpr std::uint8_t endpointType = 5;
constexpr std::uint16_t packetSize = 512;
// Follows indexes 1 to 3, which device() hands out for its own strings.
constexpr std::uint8_t interfaceStringIndex = 4;

std::vector<std::uint8_t> device(const PhoneIdentity &identity) {
    MTPWriter writer;
    // The descriptor's own length in bytes, this one included; it must match the fields written
    // below.
    writer.u8(18);
    writer.u8(deviceType);
    writer.u16(0x0200); // USB 2.0
    writer.u8(0);       // class, subclass and protocol per interface
    writer.u8(0);
    writer.u8(0);
    writer.u8(64); // control endpoint packet size
    writer.u16(identity.vendorID);
    writer.u16(identity.productID);
    writer.u16(0x0100); // device release
    writer.u8(1);       // manufacturer string
    writer.u8(2);       // product string
    writer.u8(3);       // serial number string
    writer.u8(1);       // configurations
    return std::move(writer).bytes();
}

// Bit 7 of the address gives the direction: 0x81 is endpoint 1 towards the host, 0x01 endpoint 1
// towards the phone. Attributes 2 means bulk, 3 interrupt.
void endpoint(MTPWriter &writer, std::uint8_t address, std::uint8_t attributes, std::uint16_t size,
              std::uint8_t interval) {
    writer.u8(7);
    writer.u8(endpointType);
    writer.u8(address);
    writer.u8(attributes);
    writer.u16(size);
    writer.u8(interval);
}

// The interface and endpoint descriptors follow in the same block, since a host gets them as part
// of the configuration.
std::vector<std::uint8_t> configuration() {
    MTPWriter writer;
    writer.u8(9);
    writer.u8(configurationType);
    // 39 bytes: this descriptor, one interface and three endpoints. Another endpoint adds 7 here
    // and 1 to the endpoint count below.
    writer.u16(9 + 9 + 3 * 7); // everything below
    writer.u8(1);              // interfaces
    writer.u8(1);              // configuration value
    writer.u8(0);
    writer.u8(0x80); // bus powered
    // Counted in units of 2 mA.
    writer.u8(250);  // 500 mA
    writer.u8(9);
    writer.u8(interfaceType);
    writer.u8(0);    // interface number
    writer.u8(0);    // alternate setting
    writer.u8(3);    // endpoints
    writer.u8(0xFF); // vendor specific, named by its string
    writer.u8(0xFF);
    writer.u8(0);
    writer.u8(interfaceStringIndex);
    endpoint(writer, 0x81, 2, packetSize, 0); // bulk in
    endpoint(writer, 0x01, 2, packetSize, 0); // bulk out
    endpoint(writer, 0x82, 3, 28, 6);         // interrupt in: events
    return std::move(writer).bytes();
}

std::vector<std::uint8_t> string(const std::string &text) {
    std::u16string units = UTF16::fromUTF8(text);
    // 126 units give a length of 2 + 2 * 126 = 254; one more would give 256 and wrap to 0.
    units.resize(std::min<std::size_t>(units.size(), 126)); // bLength is one byte
    MTPWriter writer;
    writer.u8(static_cast<std::uint8_t>(2 + 2 * units.size()));
    writer.u8(stringType);
    for (const char16_t unit : units)
        writer.u16(unit);
    return std::move(writer).bytes();
}

} // namespace

std::optional<std::vector<std::uint8_t>> PhoneDescriptors::get(const PhoneIdentity &identity,
                                                               std::uint16_t value) {
    const auto type = static_cast<std::uint8_t>(value >> 8);
    const auto index = static_cast<std::uint8_t>(value);
    switch (type) {
    case deviceType:
        return device(identity);
    case configurationType:
        return configuration();
    case stringType:
        switch (index) {
        // Index 0 holds no text but the list of language IDs, here a single one, hence 4 bytes.
        case 0: {
            MTPWriter languages;
            languages.u8(4);
            languages.u8(stringType);
            languages.u16(0x0409); // English (United States)
            return std::move(languages).bytes();
        }
        case 1:
            return string(identity.manufacturer);
        case 2:
            return string(identity.model);
        case 3:
            return string(identity.serial);
        case interfaceStringIndex:
            return string(identity.interfaceName);
        }
        // An unknown string index ends up here and gets the same empty result as an unknown type.
        break;
    }
    return std::nullopt;
}

} // namespace mtpkit::sim
