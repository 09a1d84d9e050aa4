#pragma once

#include "MTPKit/codec/Date.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace mtpkit {

// One file or folder on a phone. Two listings of the same handle compare unequal when
// anything about the object changed.
struct MTPObject {
    std::uint32_t handle = 0; // unique on the phone while the session lasts
    std::uint32_t storageID = 0;
    std::uint32_t parent = 0;
    std::string name;
    std::uint16_t format = 0; // MTP object format code
    // 0xFFFFFFFF in an ObjectInfo stands for a size of 4 GiB or more, until the listing
    // replaces it with the 64-bit size.
    std::uint64_t size = 0;
    std::optional<Date> modified; // empty when the phone gave none or an unreadable one
    std::uint16_t thumbFormat = 0;

    // Decodes the ObjectInfo dataset of `handle`; throws MTPError::protocolError when it
    // is cut short.
    static MTPObject decode(std::uint32_t handle, std::span<const std::uint8_t> objectInfo);

    bool isFolder() const;
    // The text after the last "." of the name, lower-cased; empty when there is none.
    std::string fileExtension() const;
    bool isImage() const;
    bool isVideo() const;
    bool mayHaveThumbnail() const;

    bool operator==(const MTPObject &) const = default;
};

} // namespace mtpkit
