/*
 * Describes a file or folder about to be created and turns that into two things: the dataset that
 * announces it and the MTPObject that stands for it once it has a handle. file() and folder()
 * settle the format code, and encoded() later tells a folder from a file by that code alone.
 */
#include "MTPKit/codec/MTPNewObjectInfo.h"

#include "MTPKit/codec/MTPDate.h"
#include "MTPKit/codec/MTPObjectFormat.h"
#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/codec/MTPWriter.h"

#include <algorithm>
#include <filesystem>

namespace mtpkit {

namespace {

constexpr std::uint32_t sizeTooLargeFor32Bits = 0xFFFFFFFF;
constexpr std::uint16_t genericFolder = 1;

} // namespace

MTPNewObjectInfo MTPNewObjectInfo::file(std::uint32_t storageID, std::uint32_t parent, std::string name,
                                        std::uint64_t size, std::optional<Date> modified) {
    // Must run before `name` is moved from below. The extension keeps its dot: "a.JPG" gives
    // ".JPG", and substr(1) leaves "JPG".
    const std::string extension = std::filesystem::path(name).extension().string();
    const std::uint16_t format =
        MTPObjectFormat::forExtension(extension.empty() ? extension : extension.substr(1));
    return {storageID, parent, std::move(name), format, size, modified};
}

MTPNewObjectInfo MTPNewObjectInfo::folder(std::uint32_t storageID, std::uint32_t parent, std::string name,
                                          std::optional<Date> modified) {
    return {storageID, parent, std::move(name), MTPObjectFormat::association, 0, modified};
}

// The parent stays MTPRootHandle at the root and the size keeps its 64 bits, unlike in encoded();
// thumbFormat is left at its default 0.
MTPObject MTPNewObjectInfo::made(std::uint32_t handle) const {
    return {handle, storageID, parent, name, format, size, modified};
}

std::vector<std::uint8_t> MTPNewObjectInfo::encoded() const {
    MTPWriter writer;
    writer.u32(storageID);
    writer.u16(format);
    writer.u16(0); // ProtectionStatus
    // The field has 32 bits: 5,000,000,000 bytes are written as 0xFFFFFFFF, where a bare cast
    // would give 705,032,704.
    writer.u32(static_cast<std::uint32_t>(std::min<std::uint64_t>(size, sizeTooLargeFor32Bits)));
    writer.u16(0); // ThumbFormat
    for (int i = 0; i < 6; ++i)
        writer.u32(0); // thumbnail and image sizes and the bit depth
    // Phones take 0, not the root handle, as the parent of an object at a storage's root.
    writer.u32(parent == MTPRootHandle ? 0 : parent);
    writer.u16(format == MTPObjectFormat::association ? genericFolder : 0); // AssociationType
    writer.u32(0);                                                          // AssociationDesc
    writer.u32(0);                                                          // SequenceNumber
    writer.string(name);
    writer.string(""); // DateCreated
    writer.string(modified ? MTPDate::format(*modified) : "");
    writer.string(""); // Keywords
    return std::move(writer).bytes();
}

} // namespace mtpkit
