#include "MTPKit/codec/detail/ContainerFraming.h"
#include "MTPKit/fuzz/ProtocolErrorsOnly.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

using namespace mtpkit;

// The reads of one transaction's answer, from the fuzzer's input: a byte whose low bit says
// whether a data phase is expected, a byte that sets the buffer size (12 more than its
// value, so that full reads are cheap), then per read a length byte and that many bytes;
// the length 255 is a read that fills the buffer, padded with zeros where the input ends.
// The reads stop with the input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2)
        return 0;
    const bool dataExpected = data[0] & 1;
    std::vector<std::uint8_t> buffer(12 + std::size_t{data[1]});
    std::span<const std::uint8_t> input(data + 2, size - 2);
    ContainerFraming framing(dataExpected, buffer.size());
    std::size_t fed = 0;
    std::size_t payload = 0;
    protocolErrorsOnly([&] {
        while (!framing.finished() && !input.empty()) {
            const std::size_t wanted =
                input[0] == 255 ? buffer.size() : std::min<std::size_t>(input[0], buffer.size());
            input = input.subspan(1);
            const std::size_t given = std::min(wanted, input.size());
            std::fill(std::copy_n(input.begin(), given, buffer.begin()), buffer.end(), 0);
            input = input.subspan(given);
            const std::span<const std::uint8_t> read(buffer.data(), wanted);
            const std::span<const std::uint8_t> part = framing.feed(read);
            // The payload is a piece of the read, never more than arrived.
            if (!part.empty() &&
                (part.data() < read.data() || part.data() + part.size() > read.data() + read.size()))
                std::abort();
            if (!dataExpected && !part.empty())
                std::abort();
            fed += wanted;
            payload += part.size();
        }
    });
    if (payload > fed ||
        (framing.finished() && (framing.response().empty() || framing.response().size() > fed)))
        std::abort();
    return 0;
}
