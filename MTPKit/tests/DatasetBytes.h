/*
 * Builds the byte form of three MTP datasets from plain structs. Each struct holds defaults for a
 * plausible device, and its builder writes the fields through an MTPWriter in wire order and
 * returns the bytes. Nothing in the output tags a field, so a decoder finds each one only by
 * reading all those before it; the order of the writer calls is therefore the format itself.
 */
#pragma once

#include "MTPKit/codec/MTPWriter.h"

#include <cstdint>
#include <string>
#include <vector>

// Datasets as a phone sends them, field by field, for decoding tests and fuzzing seeds.
namespace datasets {

using Bytes = std::vector<std::uint8_t>;

// An aggregate with a default for each member, so a test sets just what it wants to vary. The
// empty captureFormats makes the default dataset cover an array without elements as well.
struct DeviceInfoFields {
    std::string vendorExtension = "microsoft.com: 1.0; android.com: 1.0;";
    std::vector<std::uint16_t> operations = {0x1001, 0x1002, 0x1003, 0x1004, 0x1005, 0x1007, 0x1008,
                                             0x1009, 0x100B, 0x100C, 0x100D, 0x101B, 0x9805, 0x95C1};
    std::vector<std::uint16_t> events = {0x4002, 0x4003, 0x4004};
    std::vector<std::uint16_t> deviceProperties = {0xD401, 0xD402, 0x5001};
    std::vector<std::uint16_t> captureFormats = {};
    std::vector<std::uint16_t> playbackFormats = {0x3000, 0x3001, 0x3801};
    std::string manufacturer = "Google";
    std::string model = "Pixel 7";
    std::string version = "1.0";
    std::string serial = "2B021FDH2006ZL";
};

// The standard and vendor versions, the vendor extension ID and the functional mode are fixed
// here; a test that needs other values has to add them to the fields first.
inline Bytes deviceInfo(const DeviceInfoFields &fields = {}) {
    mtpkit::MTPWriter writer;
    writer.u16(100); // StandardVersion
    writer.u32(6);   // VendorExtensionID
    writer.u16(100); // VendorExtensionVersion
    writer.string(fields.vendorExtension);
    writer.u16(0); // FunctionalMode
    writer.u16Array(fields.operations);
    writer.u16Array(fields.events);
    writer.u16Array(fields.deviceProperties);
    writer.u16Array(fields.captureFormats);
    writer.u16Array(fields.playbackFormats);
    writer.string(fields.manufacturer);
    writer.string(fields.model);
    writer.string(fields.version);
    writer.string(fields.serial);
    return std::move(writer).bytes();
}

struct StorageInfoFields {
    std::uint16_t storageType = 3;
    std::uint16_t filesystemType = 2;
    std::uint16_t accessCapability = 0;
    // Capacity and free space, 128 and 50 billion bytes, both exceed 32 bits, so a decoder that
    // cuts them to 32 bits gives wrong numbers.
    std::uint64_t capacity = 0x1DCD650000; // 128 GB
    std::uint64_t freeSpace = 0x0BA43B7400;
    std::uint32_t freeSpaceInObjects = 0xFFFFFFFF;
    std::string description = "Internal shared storage";
    std::string volumeLabel = "";
};

// The two strings come last because their length varies; the numbers before them stay at fixed
// offsets, with capacity starting at byte 6 after three 16-bit fields.
inline Bytes storageInfo(const StorageInfoFields &fields = {}) {
    mtpkit::MTPWriter writer;
    writer.u16(fields.storageType);
    writer.u16(fields.filesystemType);
    writer.u16(fields.accessCapability);
    writer.u64(fields.capacity);
    writer.u64(fields.freeSpace);
    writer.u32(fields.freeSpaceInObjects);
    writer.string(fields.description);
    writer.string(fields.volumeLabel);
    return std::move(writer).bytes();
}

struct ObjectInfoFields {
    std::uint32_t storageID = 0x00010001;
    std::uint16_t format = 0x3801;
    std::uint16_t protection = 0;
    // Only 32 bits wide in this dataset, so 4,294,967,295 is the largest size a test can state.
    std::uint32_t size = 3'145'728;
    std::uint16_t thumbFormat = 0x3801;
    std::uint32_t thumbSize = 0;
    std::uint32_t imageWidth = 4000;
    std::uint32_t imageHeight = 3000;
    std::uint32_t parent = 0x2A;
    std::uint16_t associationType = 0;
    std::string name = "IMG_20240715_120000.jpg";
    std::string dateCreated = "20240715T120000";
    std::string dateModified = "20240715T120000";
    std::string keywords = "";
};

inline Bytes objectInfo(const ObjectInfoFields &fields = {}) {
    mtpkit::MTPWriter writer;
    writer.u32(fields.storageID);
    writer.u16(fields.format);
    writer.u16(fields.protection);
    writer.u32(fields.size);
    writer.u16(fields.thumbFormat);
    writer.u32(fields.thumbSize);
    // Thumbnail dimensions, bit depth, association description and sequence number have no member
    // in the fields. They must still be written, or each later field would be decoded from the
    // wrong offset.
    writer.u32(160); // ThumbPixWidth
    writer.u32(120); // ThumbPixHeight
    writer.u32(fields.imageWidth);
    writer.u32(fields.imageHeight);
    writer.u32(24); // ImageBitDepth
    writer.u32(fields.parent);
    writer.u16(fields.associationType);
    writer.u32(0); // AssociationDesc
    writer.u32(0); // SequenceNumber
    writer.string(fields.name);
    writer.string(fields.dateCreated);
    writer.string(fields.dateModified);
    writer.string(fields.keywords);
    return std::move(writer).bytes();
}

} // namespace datasets
