/*
 * Encodes device-info datasets from chosen fields and checks what MTPDeviceInfo::decode makes of
 * them. Complete datasets are compared as whole values; shortened ones are compared by the text of
 * the protocol error they raise.
 */
#include "MTPKit/codec/detail/MTPDeviceInfo.h"

#include "MTPKit/tests/DatasetBytes.h"
#include "MTPKit/tests/ProtocolErrorOf.h"

#include <gtest/gtest.h>

using namespace mtpkit;

TEST(MTPDeviceInfo, DecodesEveryKeptField) {
    datasets::DeviceInfoFields fields;
    // 0x1001 is sent twice but expected once, and the property codes are sent high before low but
    // expected low first.
    fields.operations = {0x1001, 0x95C1, 0x1001};
    fields.deviceProperties = {0xD402, 0x5001};
    fields.manufacturer = "Google";
    fields.model = "Pixel 7";
    fields.version = "1.0";
    fields.serial = "2B021FDH2006ZL";
    fields.vendorExtension = "android.com: 1.0;";
    auto bytes = datasets::deviceInfo(fields);
    bytes.insert(bytes.end(), {0xDE, 0xAD}); // bytes after the serial number are ignored

    const MTPDeviceInfo expected{
        .manufacturer = "Google",
        .model = "Pixel 7",
        .version = "1.0",
        .serial = "2B021FDH2006ZL",
        .vendorExtension = "android.com: 1.0;",
        .operations = {0x1001, 0x95C1},
        .deviceProperties = {0x5001, 0xD402},
    };
    const MTPDeviceInfo info = MTPDeviceInfo::decode(bytes);
    EXPECT_EQ(info, expected);
    EXPECT_TRUE(info.supports(0x95C1));
    EXPECT_FALSE(info.supports(0x101B));
}

TEST(MTPDeviceInfo, EmptyArraysAndStrings) {
    // The initialisers are positional, so a change to the members of DeviceInfoFields must be
    // followed here.
    const datasets::DeviceInfoFields fields{"", {}, {}, {}, {}, {}, "", "", "", ""};
    EXPECT_EQ(MTPDeviceInfo::decode(datasets::deviceInfo(fields)), MTPDeviceInfo{});
}

// Whatever the cut, a short dataset is an error, never a crash or a read past its end.
TEST(MTPDeviceInfo, EveryTruncationFails) {
    const auto bytes = datasets::deviceInfo();
    for (std::size_t length = 0; length < bytes.size(); ++length) {
        const std::span<const std::uint8_t> prefix(bytes.data(), length);
        const std::string error = protocolErrorOf([&] { MTPDeviceInfo::decode(prefix); });
        // Which of the two errors comes depends on where the cut falls, so both are accepted.
        EXPECT_TRUE(error == "Dataset truncated" || error == "Array truncated") << length << ": " << error;
    }
}

TEST(MTPDeviceInfo, OperationsCutShortFailAsAnArray) {
    datasets::DeviceInfoFields fields;
    fields.vendorExtension = "";
    fields.operations = {0x1001, 0x1002};
    const auto bytes = datasets::deviceInfo(fields);
    // StandardVersion, vendor ID and version, the empty description, the mode, the count, one operation.
    const std::size_t inSecondOperation = 2 + 4 + 2 + 1 + 2 + 4 + 2 + 1;
    EXPECT_EQ(protocolErrorOf([&] { MTPDeviceInfo::decode(std::span(bytes.data(), inSecondOperation)); }),
              "Array truncated");
}
