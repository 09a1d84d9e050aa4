#include "MTPKit/codec/detail/ContainerFraming.h"

#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/codec/detail/MTPContainer.h"
#include "MTPKit/runtime/MTPError.h"

#include <algorithm>
#include <string>

namespace mtpkit {

namespace {

using namespace MTPContainer;

// A response carries at most five parameters.
constexpr std::size_t longestResponse = headerSize + 5 * 4;
// A phone that keeps answering with empty reads is given this many in all.
constexpr int emptyReadLimit = 4;

// How many bytes the response that `start` begins says it has, as far as a response can.
std::size_t announcedResponseLength(std::span<const std::uint8_t> start) {
    if (start.size() < 4)
        return headerSize;
    const std::size_t length = MTPReader(start).u32();
    return std::clamp(length, headerSize, longestResponse);
}

} // namespace

ContainerFraming::ContainerFraming(bool dataExpected, std::size_t bufferSize)
    : bufferSize(bufferSize), stage(dataExpected ? Stage::dataHeader : Stage::response) {}

std::span<const std::uint8_t> ContainerFraming::feed(std::span<const std::uint8_t> read) {
    switch (stage) {
    case Stage::dataHeader:
        return startData(read);
    case Stage::statedData:
        return continueData(read);
    case Stage::unstatedData:
        // Without a length, the data ends with the first read that does not fill the buffer.
        if (read.size() < bufferSize)
            awaitResponse();
        return read;
    case Stage::responseRest:
        completeResponse(read);
        return {};
    case Stage::response:
        takeResponse(read);
        return {};
    case Stage::done:
        break;
    }
    return {};
}

bool ContainerFraming::emptyReadAllowed() { return ++emptyReads < emptyReadLimit; }

std::span<const std::uint8_t> ContainerFraming::startData(std::span<const std::uint8_t> read) {
    if (read.empty() && emptyReadAllowed())
        return {};
    if (read.size() < headerSize)
        throw MTPError::protocolError("Short container (" + std::to_string(read.size()) + " bytes)");
    MTPReader header(read);
    length = header.u32();
    const std::uint16_t type = header.u16();
    if (type == responseType) {
        takeResponse(read);
        return {};
    }
    if (type != dataType)
        throw MTPError::protocolError("Unexpected container type " + std::to_string(type));
    if (length == unknownLength) {
        if (read.size() < bufferSize)
            awaitResponse();
        else
            stage = Stage::unstatedData;
        return read.subspan(headerSize);
    }
    if (length < headerSize)
        throw MTPError::protocolError("Bad data length " + std::to_string(length));
    const std::size_t inContainer = std::min<std::size_t>(read.size(), length);
    arrived = inContainer;
    endData(read, inContainer);
    return read.subspan(headerSize, inContainer - headerSize);
}

std::span<const std::uint8_t> ContainerFraming::continueData(std::span<const std::uint8_t> read) {
    if (read.empty())
        throw MTPError::protocolError("Data phase ended early");
    const std::size_t belongs =
        static_cast<std::size_t>(std::min<std::uint64_t>(read.size(), length - arrived));
    arrived += belongs;
    endData(read, belongs);
    return read.first(belongs);
}

void ContainerFraming::endData(std::span<const std::uint8_t> read, std::size_t used) {
    if (arrived < length) {
        stage = Stage::statedData;
        return;
    }
    const std::span<const std::uint8_t> surplus = read.subspan(used);
    if (surplus.empty()) {
        awaitResponse();
        return;
    }
    responseBytes.assign(surplus.begin(), surplus.end());
    // A phone that sends its response in the same write as the data has the response cut
    // by the end of a read that the data nearly filled: the rest starts the next read.
    stage = read.size() == bufferSize && responseBytes.size() < announcedResponseLength(responseBytes)
                ? Stage::responseRest
                : Stage::done;
}

void ContainerFraming::awaitResponse() {
    stage = Stage::response;
    emptyReads = 0;
}

void ContainerFraming::completeResponse(std::span<const std::uint8_t> read) {
    responseBytes.insert(responseBytes.end(), read.begin(), read.end());
    if (read.empty() || responseBytes.size() >= announcedResponseLength(responseBytes))
        stage = Stage::done;
}

void ContainerFraming::takeResponse(std::span<const std::uint8_t> read) {
    if (read.empty()) {
        if (emptyReadAllowed())
            return;
        throw MTPError::protocolError("No response from device");
    }
    responseBytes.assign(read.begin(), read.end());
    stage = Stage::done;
}

} // namespace mtpkit
