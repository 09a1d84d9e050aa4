/*
 * Makes the two ready-made storages, 64 GiB internal and 32 GiB card, both writable; passing a
 * folder puts them on disk.
 */
#include "testsupport/phone/PhoneStorage.h"

#include <utility>

namespace mtpkit::sim {

PhoneStorage PhoneStorage::internal(std::optional<std::filesystem::path> folder) {
    return {internalID, "Internal shared storage", "", 3, 0, 64ull << 30, std::move(folder)};
}

PhoneStorage PhoneStorage::sdCard(std::optional<std::filesystem::path> folder) {
    return {sdCardID, "SD card", "", 4, 0, 32ull << 30, std::move(folder)};
}

} // namespace mtpkit::sim
