/*
 * Converts container headers between bytes and fields, and builds whole containers that carry
 * parameters. Reading and writing go through MTPReader and MTPWriter in the same field order, 4 +
 * 2 + 2 + 4 bytes, so a change to one must be made in the other.
 */
#include "testsupport/phone/ContainerHeader.h"

#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/codec/MTPWriter.h"

namespace mtpkit::sim {

std::optional<ContainerHeader> ContainerHeader::decode(std::span<const std::uint8_t> bytes) {
    if (bytes.size() < size)
        return std::nullopt;
    // Bytes after the first 12 are ignored, and the fields are returned as read: neither the type
    // nor the announced length is checked.
    MTPReader reader(bytes.first(size));
    ContainerHeader header;
    header.length = reader.u32();
    header.type = reader.u16();
    header.code = reader.u16();
    header.transactionID = reader.u32();
    return header;
}

void ContainerHeader::appendTo(std::vector<std::uint8_t> &bytes) const {
    MTPWriter writer;
    writer.u32(length);
    writer.u16(type);
    writer.u16(code);
    writer.u32(transactionID);
    const std::vector<std::uint8_t> &encoded = writer.bytes();
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
}

std::vector<std::uint8_t> ContainerHeader::withParameters(Type type, std::uint16_t code,
                                                          std::uint32_t transactionID,
                                                          std::span<const std::uint32_t> parameters) {
    std::vector<std::uint8_t> bytes;
    // The length counts the header too: two parameters give 12 + 8 = 20.
    const auto length = static_cast<std::uint32_t>(size + 4 * parameters.size());
    ContainerHeader{length, type, code, transactionID}.appendTo(bytes);
    MTPWriter writer;
    for (const std::uint32_t parameter : parameters)
        writer.u32(parameter);
    const std::vector<std::uint8_t> &encoded = writer.bytes();
    bytes.insert(bytes.end(), encoded.begin(), encoded.end());
    return bytes;
}

} // namespace mtpkit::sim
