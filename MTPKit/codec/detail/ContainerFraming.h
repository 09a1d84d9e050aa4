#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace mtpkit {

// Tells apart, in the bytes of successive reads of the bulk-in pipe, the containers a
// phone sends in answer to one command: the data container of a data-in phase, when one
// is expected, then the response container. It reads nothing itself: the caller reads and
// hands over each read's bytes until the response is complete.
class ContainerFraming {
public:
    // `dataExpected`: the operation has a data-in phase. `bufferSize`: the most one read
    // brings; a read that fills it may be followed by more.
    ContainerFraming(bool dataExpected, std::size_t bufferSize);

    // Takes the bytes of the next read (possibly none) and returns the part of them that is
    // data-phase payload, a view of `read`. Throws MTPError::protocolError.
    std::span<const std::uint8_t> feed(std::span<const std::uint8_t> read);
    // The response container is complete: no more reads are wanted.
    bool finished() const { return stage == Stage::done; }
    // The bytes of the response container, once finished.
    std::span<const std::uint8_t> response() const { return responseBytes; }

private:
    enum class Stage {
        dataHeader,   // waiting for the data container, or for a response in its place
        statedData,   // the rest of a data container of stated length
        unstatedData, // more of a data container whose length is not stated
        responseRest, // the rest of a response that came right after the data
        response,     // waiting for the response
        done,
    };

    std::span<const std::uint8_t> startData(std::span<const std::uint8_t> read);
    std::span<const std::uint8_t> continueData(std::span<const std::uint8_t> read);
    // The data container ended `used` bytes into `read`; what follows starts the response.
    void endData(std::span<const std::uint8_t> read, std::size_t used);
    void awaitResponse();
    void completeResponse(std::span<const std::uint8_t> read);
    void takeResponse(std::span<const std::uint8_t> read);
    bool emptyReadAllowed();

    const std::size_t bufferSize;
    Stage stage;
    int emptyReads = 0;
    std::uint32_t length = 0;
    std::uint64_t arrived = 0;
    std::vector<std::uint8_t> responseBytes;
};

} // namespace mtpkit
