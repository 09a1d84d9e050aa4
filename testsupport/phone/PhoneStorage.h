#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace mtpkit::sim {

// One storage of the simulated phone as StorageInfo describes it. A storage with a
// folder serves that folder's files and writes into it; one without keeps its files in
// memory.
struct PhoneStorage {
    std::uint32_t id = 0;
    std::string description;
    std::string volumeLabel;
    std::uint16_t storageType = 3; // fixed RAM
    std::uint16_t accessCapability = 0;
    // Of a storage in memory; a folder-backed storage reports its file system's figures.
    std::uint64_t capacity = 64ull << 30;
    std::optional<std::filesystem::path> folder;

    static constexpr std::uint32_t internalID = 0x00010001;
    static constexpr std::uint32_t sdCardID = 0x00020001;
    static PhoneStorage internal(std::optional<std::filesystem::path> folder = std::nullopt);
    static PhoneStorage sdCard(std::optional<std::filesystem::path> folder = std::nullopt);

    bool operator==(const PhoneStorage &) const = default;
};

} // namespace mtpkit::sim
