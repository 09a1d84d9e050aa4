/*
 * Decodes a storage info dataset in field order and picks a name to show for the storage. The
 * description comes first, then the volume label, then a fixed text chosen by isRemovable(), so
 * the name is never empty.
 */
#include "MTPKit/codec/MTPStorage.h"

#include "MTPKit/codec/MTPReader.h"

namespace mtpkit {

MTPStorage MTPStorage::decode(std::uint32_t id, std::span<const std::uint8_t> data) {
    MTPReader reader(data);
    MTPStorage storage;
    storage.id = id;
    storage.storageType = reader.u16();
    reader.u16(); // FilesystemType
    storage.accessCapability = reader.u16();
    storage.capacity = reader.u64();
    storage.freeSpace = reader.u64();
    reader.u32(); // FreeSpaceInObjects
    storage.description = reader.string();
    storage.volumeLabel = reader.string();
    return storage;
}

std::string MTPStorage::displayName() const {
    if (!description.empty())
        return description;
    if (!volumeLabel.empty())
        return volumeLabel;
    return isRemovable() ? "SD card" : "Internal storage";
}

} // namespace mtpkit
