#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/tests/MTPDeviceProbe.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

using namespace mtpkit;

namespace {

// The phone's side of one transaction, read from the fuzzer's input: after a byte of
// options, each read is a 16-bit little-endian length and that many bytes. With the top
// bit set, the read fills the whole buffer: the bytes given (the length without that bit)
// and zeros after them. When the input runs out, reads time out.
class InputTransport final : public MTPTransport {
public:
    InputTransport(std::span<const std::uint8_t> input, std::uint64_t &delivered)
        : input(input), delivered(delivered) {}

    std::span<std::uint8_t> inBuffer() override { return in; }
    std::span<std::uint8_t> outBuffer() override { return out; }
    std::size_t inPacketSize() const override { return 512; }
    std::size_t outPacketSize() const override { return 512; }
    void writeOutBuffer(std::size_t, Seconds) override {}
    void writeZeroLengthPacket() override {}

    std::size_t read(Seconds) override {
        if (input.size() < 2)
            throw MTPError::transport("Timed out waiting for the phone");
        std::size_t length = input[0] | input[1] << 8;
        input = input.subspan(2);
        const bool full = length & 0x8000;
        const std::size_t given = std::min<std::size_t>(length & 0x7FFF, input.size());
        std::copy_n(input.begin(), given, in.begin());
        input = input.subspan(given);
        const std::size_t count = full ? in.size() : given;
        std::fill(in.begin() + given, in.begin() + count, 0);
        delivered += count;
        return count;
    }

    void cancelTransaction(std::uint32_t) override {}
    void resetDevice() override {}
    void close() override {}

private:
    static inline std::vector<std::uint8_t> in = std::vector<std::uint8_t>(bufferSize);
    static inline std::vector<std::uint8_t> out = std::vector<std::uint8_t>(bufferSize);
    std::span<const std::uint8_t> input;
    std::uint64_t &delivered;
};

std::span<const std::uint8_t> currentInput;
std::uint64_t delivered = 0;

MTPDevice &device() {
    static MTPDevice device(1, [](std::shared_ptr<LinkActivity>) {
        return std::make_unique<InputTransport>(currentInput, delivered);
    });
    return device;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size == 0)
        return 0;
    const bool dataIn = data[0] & 1;
    const std::uint16_t op = data[0] & 2 ? MTPOp::openSession : MTPOp::getObject;
    currentInput = {data + 1, size - 1};
    delivered = 0;
    std::uint64_t received = 0;
    MTPDevice::Sink sink = [&](std::span<const std::uint8_t> bytes) { received += bytes.size(); };

    device().queue().runSync([&] {
        MTPDeviceProbe::attach(device());
        try {
            MTPDevice::Response response =
                MTPDeviceProbe::transact(device(), op, {1}, nullptr, dataIn ? sink : MTPDevice::Sink{});
            // An answer is made only of bytes that arrived.
            if (12 + 4 * response.params.size() > delivered)
                std::abort();
        } catch (const MTPError &error) {
            // The phone can break the link or the protocol; nothing else may come of it.
            if (error.kind() != MTPError::Kind::protocolError && error.kind() != MTPError::Kind::transport)
                std::abort();
        }
        if (received > delivered)
            std::abort();
    });
    return 0;
}
