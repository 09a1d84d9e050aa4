#pragma once

#include "MTPKit/device/MTPTransport.h"
#include "MTPKit/runtime/MTPError.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mtpkit::test {

// A phone's side of the bulk pipes played from a script, byte for byte: each read()
// returns the next scripted read, and everything the host writes or requests is kept.
// Shared by every transport its factory makes, so a test can script a reconnection.
class ScriptedLink : public std::enable_shared_from_this<ScriptedLink> {
public:
    // One scripted read, made when the host reads, from the ID of the last command sent.
    using Read = std::function<std::vector<std::uint8_t>(std::uint32_t lastTransactionID)>;

    // The next reads, in order. A read with nothing scripted times out.
    void then(Read read) { reads.push_back(std::move(read)); }
    void then(std::vector<std::uint8_t> bytes);
    void thenEmpty(int count = 1);
    void thenTimeOut();
    // A response container carrying the last command's ID, or `tid` when given.
    void thenResponse(std::uint16_t code, std::vector<std::uint32_t> params = {},
                      std::optional<std::uint32_t> tid = std::nullopt);
    // The answer to OpenSession and GetDeviceInfo that open() needs.
    void thenOpens(const std::vector<std::uint16_t> &operations = {});

    MTPTransportFactory factory();

    std::size_t packetSize = 512;
    // Every bulk-out write in order; a zero-length packet is an empty write.
    std::vector<std::vector<std::uint8_t>> writes;
    std::vector<std::uint32_t> cancels;
    int resets = 0;
    int closes = 0;
    int transportsMade = 0;
    // Makes the factory throw instead, as when the phone was unplugged.
    std::optional<MTPError> unplugged;
    // Makes the write with this index (into `writes`) fail.
    std::optional<std::size_t> failingWrite;

    std::deque<Read> reads;
    std::uint32_t lastTransactionID = 0;
};

// Containers as a phone sends them.
std::vector<std::uint8_t> container(std::uint16_t type, std::uint16_t code, std::uint32_t tid,
                                    const std::vector<std::uint8_t> &payload,
                                    std::optional<std::uint32_t> length = std::nullopt);
std::vector<std::uint8_t> responseContainer(std::uint16_t code, std::uint32_t tid,
                                            const std::vector<std::uint32_t> &params = {});
std::vector<std::uint8_t> pattern(std::size_t count, std::size_t from = 0);

// The fields of a command container the host wrote.
struct Command {
    std::uint32_t length;
    std::uint16_t type;
    std::uint16_t code;
    std::uint32_t tid;
    std::vector<std::uint32_t> params;
};
Command parseCommand(const std::vector<std::uint8_t> &bytes);

} // namespace mtpkit::test
