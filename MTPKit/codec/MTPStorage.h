#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace mtpkit {

// One storage of a phone: its internal memory or an SD card.
struct MTPStorage {
    std::uint32_t id = 0; // the storage ID the dataset was asked for
    std::string description;
    std::string volumeLabel;
    std::uint64_t capacity = 0;         // bytes
    std::uint64_t freeSpace = 0;        // bytes
    std::uint16_t storageType = 0;      // 1 fixed ROM, 2 removable ROM, 3 fixed RAM, 4 removable RAM
    std::uint16_t accessCapability = 0; // 0 read-write, 1 read-only, 2 read-only with deletion

    // Decodes the StorageInfo dataset of storage `id`; throws MTPError::protocolError when
    // it is cut short.
    static MTPStorage decode(std::uint32_t id, std::span<const std::uint8_t> data);

    bool isRemovable() const { return storageType == 2 || storageType == 4; }
    bool isReadOnly() const { return accessCapability != 0; }
    // The name shown for the storage, and the first component of a phone path.
    std::string displayName() const;

    bool operator==(const MTPStorage &) const = default;
};

} // namespace mtpkit
