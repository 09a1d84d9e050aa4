#include "MTPKit/device/MTPTransport.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/usb/detail/StillImageRequests.h"

#include <gtest/gtest.h>

#include <vector>

using namespace mtpkit;

namespace {

// A phone's bulk-in pipe that answers each read with `reads` in turn, then full buffers for ever.
class StreamingPipe final : public MTPTransport {
public:
    explicit StreamingPipe(std::vector<std::size_t> reads = {})
        : scripted(std::move(reads)), buffer(bufferSize) {}

    std::span<std::uint8_t> inBuffer() override { return buffer; }
    std::span<std::uint8_t> outBuffer() override { return buffer; }
    std::size_t inPacketSize() const override { return 512; }
    std::size_t outPacketSize() const override { return 512; }
    void writeOutBuffer(std::size_t, Seconds) override {}
    void writeZeroLengthPacket() override {}
    std::size_t read(Seconds) override {
        ++readCount;
        if (readCount <= scripted.size())
            return scripted[readCount - 1];
        return bufferSize;
    }
    void cancelTransaction(std::uint32_t) override {}
    void resetDevice() override {}
    void close() override {}

    std::vector<std::size_t> scripted;
    std::vector<std::uint8_t> buffer;
    std::size_t readCount = 0;
};

} // namespace

TEST(StillImageRequests, DrainEndsAtAnEmptyReadOrAfter64MiB) {
    StreamingPipe quiet({MTPTransport::bufferSize, 100, 0});
    StillImageRequests::drain(quiet);
    EXPECT_EQ(quiet.readCount, 3u);

    // A phone that ignores the cancel and never stops sending does not hold the queue for ever.
    StreamingPipe endless;
    StillImageRequests::drain(endless);
    EXPECT_EQ(endless.readCount, 64u);
}
