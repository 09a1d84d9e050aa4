#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/tests/AllocationPeak.h"
#include "MTPKit/tests/MTPErrorOf.h"
#include "MTPKit/tests/ScriptedDeviceTest.h"

#include <gmock/gmock.h>

#include <functional>

using namespace mtpkit;
using namespace mtpkit::test;

namespace {

constexpr std::uint32_t storage = 0x00010001;
constexpr std::uint32_t folder = 42;

// A phone's lists against a lowered dataset limit: what a listing holds at its peak is
// measured, as a multiple of the bytes the phone sent.
class OversizedLists : public ScriptedDeviceTest {
protected:
    static constexpr std::size_t limit = 1 << 20;

    // A phone that lists by handles, or by property lists when it offers them.
    void openWithLimit(bool propertyLists) {
        std::vector<std::uint16_t> operations = {MTPOp::getObjectHandles, MTPOp::getObjectInfo};
        if (propertyLists)
            operations.push_back(MTPOp::getObjectPropList);
        open(operations);
        onQueue([this] { MTPDeviceProbe::setDatasetLimit(*device, limit); });
    }

    // The data container of a dataset of `size` bytes, each given by `byteAt`, made read by
    // read as the device asks, so that the script itself holds no copy of it.
    void thenDataset(std::uint16_t op, std::size_t size, std::function<std::uint8_t(std::size_t)> byteAt) {
        constexpr std::size_t readSize = 64 << 10;
        const std::size_t total = 12 + size;
        for (std::size_t start = 0; start < total; start += readSize)
            link->then([=](std::uint32_t tid) {
                const std::vector<std::uint8_t> head =
                    container(2, op, tid, {}, static_cast<std::uint32_t>(total));
                std::vector<std::uint8_t> read(std::min(readSize, total - start));
                for (std::size_t i = 0; i < read.size(); ++i) {
                    const std::size_t at = start + i;
                    read[i] = at < head.size() ? head[at] : byteAt(at - head.size());
                }
                return read;
            });
    }

    // Runs `listing` and gives the most it held at once as a multiple of `received`.
    double peakTimes(std::size_t received, const std::function<void()> &listing) {
        const AllocationPeak peak;
        listing();
        return static_cast<double>(peak.bytes()) / static_cast<double>(received);
    }

    std::vector<MTPObject> list() {
        return onQueue([this] { return device->children(storage, folder); });
    }
};

// The bytes of a UInt32 array announcing `count` handles: 1, 2, 3 and so on.
std::uint8_t handleListByte(std::size_t at, std::uint32_t count) {
    const std::uint32_t value = at < 4 ? count : static_cast<std::uint32_t>((at - 4) / 4 + 1);
    return static_cast<std::uint8_t>(value >> (8 * (at % 4)));
}

} // namespace

TEST_F(OversizedLists, AHandleListMakesRoomForWhatIsDecodedNotForItsCount) {
    // A list as long as the limit allows, and the first object refused.
    openWithLimit(false);
    const std::uint32_t count = (limit - 4) / 4;
    thenDataset(MTPOp::getObjectHandles, limit, [=](std::size_t at) { return handleListByte(at, count); });
    link->thenResponse(MTPResponseCode::ok);
    link->thenResponse(MTPResponseCode::generalError);
    std::optional<MTPError> error;
    const double times = peakTimes(limit, [&] { error = mtpErrorOf([&] { list(); }); });
    EXPECT_EQ(error, MTPError::response(MTPOp::getObjectInfo, MTPResponseCode::generalError));
    EXPECT_LE(times, 3) << times;
}

TEST_F(OversizedLists, AHandleListBeyondTheLimitIsRefusedHavingHeldLittleMore) {
    openWithLimit(false);
    const std::uint32_t count = limit;
    thenDataset(MTPOp::getObjectHandles, 4 + 4 * std::size_t{count},
                [=](std::size_t at) { return handleListByte(at, count); });
    std::optional<MTPError> error;
    const double times = peakTimes(limit, [&] { error = mtpErrorOf([&] { list(); }); });
    EXPECT_EQ(error, MTPError::protocolError("Dataset too large"));
    EXPECT_LE(times, 2) << times;
}

TEST_F(OversizedLists, APropertyListOfTheSmallestElementsIsHeldInAFewTimesItsBytes) {
    openWithLimit(true);
    // A new handle in every element, of a property the listing does not read.
    const std::size_t elements = (limit - 4) / 9;
    const std::size_t size = 4 + 9 * elements;
    thenDataset(MTPOp::getObjectPropList, size, [=](std::size_t at) -> std::uint8_t {
        if (at < 4)
            return static_cast<std::uint8_t>(elements >> (8 * at));
        const std::size_t element = (at - 4) / 9;
        const std::uint8_t bytes[9] = {static_cast<std::uint8_t>(element),
                                       static_cast<std::uint8_t>(element >> 8),
                                       static_cast<std::uint8_t>(element >> 16),
                                       0x01,
                                       0x44,
                                       0xDC,
                                       0x02,
                                       0x00,
                                       1};
        return bytes[(at - 4) % 9];
    });
    link->thenResponse(MTPResponseCode::ok);
    const std::vector<std::uint8_t> none = {0, 0, 0, 0};
    for (int query = 1; query < 5; ++query) {
        link->then([none](std::uint32_t tid) { return container(2, MTPOp::getObjectPropList, tid, none); });
        link->thenResponse(MTPResponseCode::ok);
    }
    // Nothing listed: the folder's handles are asked for once.
    link->then([none](std::uint32_t tid) { return container(2, MTPOp::getObjectHandles, tid, none); });
    link->thenResponse(MTPResponseCode::ok);
    std::vector<MTPObject> listed;
    const double times = peakTimes(size, [&] { listed = list(); });
    EXPECT_TRUE(listed.empty()) << "none has a name";
    EXPECT_LE(times, 6) << times;
}
