/*
 * Checks how a StorageInfo dataset becomes an MTPStorage and what is shown to the user from it.
 * The first tests decode bytes from a builder, with the storage ID passed in beside them because
 * the dataset does not hold it. The last one fills in storages directly, to check the name, the
 * removable flag and the read-only flag.
 */
#include "MTPKit/codec/MTPStorage.h"

#include "MTPKit/tests/DatasetBytes.h"
#include "MTPKit/tests/ProtocolErrorOf.h"

#include <gtest/gtest.h>

using namespace mtpkit;

TEST(MTPStorage, DecodesEveryField) {
    // Both sizes need more than 32 bits and they differ, so a lost upper half or a swap would
    // show.
    auto bytes = datasets::storageInfo({.storageType = 4,
                                        .accessCapability = 2,
                                        .capacity = 0x0000000E8D4A5100,
                                        .freeSpace = 0x0000000100000001,
                                        .description = "SD card",
                                        .volumeLabel = "3061-6232"});
    bytes.push_back(0x77); // bytes after the volume label are ignored
    const MTPStorage expected{
        .id = 0x00020001,
        .description = "SD card",
        .volumeLabel = "3061-6232",
        .capacity = 0x0000000E8D4A5100,
        .freeSpace = 0x0000000100000001,
        .storageType = 4,
        .accessCapability = 2,
    };
    EXPECT_EQ(MTPStorage::decode(0x00020001, bytes), expected);
}

TEST(MTPStorage, ShortDatasets) {
    // The numbers before the description take 26 bytes: three of 2, two of 8 and one of 4. The
    // strings follow, and here the volume label is required to the last byte.
    const auto bytes = datasets::storageInfo();
    for (std::size_t length = 0; length < bytes.size(); ++length)
        EXPECT_EQ(protocolErrorOf([&] { MTPStorage::decode(1, std::span(bytes.data(), length)); }),
                  "Dataset truncated")
            << length;
    // Ends right after FreeSpaceInObjects: the description is missing.
    EXPECT_EQ(protocolErrorOf([&] { MTPStorage::decode(1, std::span(bytes.data(), 26)); }),
              "Dataset truncated");
}

TEST(MTPStorage, DisplayNameAndFlags) {
    struct Case {
        std::string description;
        std::string volumeLabel;
        std::uint16_t storageType;
        std::string displayName;
        bool removable;
    };
    // The description wins, then the volume label, then a name chosen by type. Types 2 and 4 are
    // removable and become "SD card"; the others listed, 0 among them, count as internal.
    const Case cases[] = {
        {"Internal shared storage", "label", 3, "Internal shared storage", false},
        {"", "3061-6232", 4, "3061-6232", true},
        {"", "", 4, "SD card", true},
        {"", "", 2, "SD card", true},
        {"", "", 3, "Internal storage", false},
        {"", "", 1, "Internal storage", false},
        {"", "", 0, "Internal storage", false},
    };
    for (const auto &c : cases) {
        const MTPStorage storage{
            .description = c.description, .volumeLabel = c.volumeLabel, .storageType = c.storageType};
        EXPECT_EQ(storage.displayName(), c.displayName) << c.storageType;
        EXPECT_EQ(storage.isRemovable(), c.removable) << c.storageType;
    }
    // Access 0 allows writing, while 1 and 2 both mean read-only. The cast is needed because
    // braces do not allow an int to be narrowed to 16 bits.
    for (const auto &[access, readOnly] : {std::pair{0, false}, {1, true}, {2, true}})
        EXPECT_EQ(MTPStorage{.accessCapability = static_cast<std::uint16_t>(access)}.isReadOnly(), readOnly);
}
