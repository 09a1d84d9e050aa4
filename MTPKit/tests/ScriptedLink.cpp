/*
 * Plays the phone's side of a link from a script and records what the host does. The link holds a
 * queue of reads, and the transport takes one from it per read, passing in the transaction ID of
 * the last command written so that replies can match it. Writes, cancels, resets and closes are
 * recorded on the shared link, where they outlast the transport. The functions at the end build
 * and parse the containers that scripts and tests use.
 */
#include "MTPKit/tests/ScriptedLink.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/MTPWriter.h"
#include "MTPKit/tests/DatasetBytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace mtpkit::test {

namespace {

class ScriptedTransport final : public MTPTransport {
public:
    explicit ScriptedTransport(std::shared_ptr<ScriptedLink> link)
        : link(std::move(link)), in(bufferSize), out(bufferSize) {}

    std::span<std::uint8_t> inBuffer() override { return in; }
    std::span<std::uint8_t> outBuffer() override { return out; }
    std::size_t inPacketSize() const override { return link->packetSize; }
    std::size_t outPacketSize() const override { return link->packetSize; }

    void writeOutBuffer(std::size_t count, Seconds) override {
        // Comes before anything is recorded, so a failed write leaves neither bytes nor a new
        // transaction ID.
        failIfScripted();
        std::vector<std::uint8_t> bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(count));
        if (isCommand(bytes))
            link->lastTransactionID = parseCommand(bytes).tid;
        link->writes.push_back(std::move(bytes));
    }

    void writeZeroLengthPacket() override {
        failIfScripted();
        // An empty entry stands for the zero-length packet, which keeps its place in the order of
        // writes.
        link->writes.emplace_back();
    }

    std::size_t read(Seconds) override {
        if (link->reads.empty())
            throw MTPError::transport("Timed out waiting for the phone");
        ScriptedLink::Read next = std::move(link->reads.front());
        // Removed before it runs, so a step that throws is used up and the next read continues
        // with the following one.
        link->reads.pop_front();
        std::vector<std::uint8_t> bytes = next(link->lastTransactionID);
        if (bytes.size() > in.size())
            throw std::logic_error("a scripted read is larger than the buffer");
        std::copy(bytes.begin(), bytes.end(), in.begin());
        return bytes.size();
    }

    void cancelTransaction(std::uint32_t tid) override { link->cancels.push_back(tid); }
    void resetDevice() override { ++link->resets; }
    void close() override { ++link->closes; }

private:
    // A data chunk could look like a command only by a coincidence the tests' payloads avoid.
    static bool isCommand(const std::vector<std::uint8_t> &bytes) {
        // A command is a 12-byte header with up to five 4-byte parameters, hence 12 to 32 bytes,
        // and has type 1 in bytes 4 and 5. The length fits in the first byte: with two parameters
        // it is 20.
        return bytes.size() >= 12 && bytes.size() <= 32 && bytes[4] == 1 && bytes[5] == 0 &&
               bytes[0] == bytes.size();
    }

    void failIfScripted() {
        // The number of writes so far is the index of the next one, and zero-length packets count.
        // A failed write adds nothing, so a retry fails as well until the test changes the setting
        // or the list.
        if (link->failingWrite == link->writes.size())
            throw MTPError::transport("Timed out waiting for the phone");
    }

    std::shared_ptr<ScriptedLink> link;
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
};

} // namespace

void ScriptedLink::then(std::vector<std::uint8_t> bytes) {
    then([bytes = std::move(bytes)](std::uint32_t) { return bytes; });
}

void ScriptedLink::thenEmpty(int count) {
    for (int i = 0; i < count; ++i)
        then(std::vector<std::uint8_t>{});
}

void ScriptedLink::thenTimeOut() {
    then([](std::uint32_t) -> std::vector<std::uint8_t> {
        throw MTPError::transport("Timed out waiting for the phone");
    });
}

void ScriptedLink::thenResponse(std::uint16_t code, std::vector<std::uint32_t> params,
                                std::optional<std::uint32_t> tid) {
    // Without a given ID, the response takes that of the last command at the time of the read, not
    // when it was scripted.
    then([=](std::uint32_t last) { return responseContainer(code, tid.value_or(last), params); });
}

// Queues three reads in the order the device asks for them: the response to opening the session,
// the device info data, and the response that ends that transaction.
void ScriptedLink::thenOpens(const std::vector<std::uint16_t> &operations) {
    thenResponse(MTPResponseCode::ok);
    datasets::DeviceInfoFields fields;
    fields.operations = operations;
    fields.vendorExtension = "microsoft.com: 1.0;";
    std::vector<std::uint8_t> dataset = datasets::deviceInfo(fields);
    then([dataset](std::uint32_t last) { return container(2, MTPOp::getDeviceInfo, last, dataset); });
    thenResponse(MTPResponseCode::ok);
}

MTPTransportFactory ScriptedLink::factory() {
    // The factory shares ownership of the link, so the link must itself be held by a shared
    // pointer. The unplugged state is checked on each call, so a test can change it between
    // connections.
    return [self = shared_from_this()](std::shared_ptr<LinkActivity>) -> std::unique_ptr<MTPTransport> {
        if (self->unplugged)
            throw *self->unplugged;
        ++self->transportsMade;
        return std::make_unique<ScriptedTransport>(self);
    };
}

std::vector<std::uint8_t> container(std::uint16_t type, std::uint16_t code, std::uint32_t tid,
                                    const std::vector<std::uint8_t> &payload,
                                    std::optional<std::uint32_t> length) {
    MTPWriter writer;
    // The length covers the 12-byte header, so a 4-byte payload gives 16. A caller can pass
    // another length to build a container whose header disagrees with its contents.
    writer.u32(length.value_or(static_cast<std::uint32_t>(12 + payload.size())));
    writer.u16(type);
    writer.u16(code);
    writer.u32(tid);
    std::vector<std::uint8_t> bytes = std::move(writer).bytes();
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

std::vector<std::uint8_t> responseContainer(std::uint16_t code, std::uint32_t tid,
                                            const std::vector<std::uint32_t> &params) {
    MTPWriter writer;
    for (std::uint32_t param : params)
        writer.u32(param);
    return container(3, code, tid, writer.bytes());
}

// Each byte depends only on its absolute position, so a chunk made with a starting offset equals
// that slice of the whole. Multiplying by 7 alone would repeat every 256 bytes; the division
// breaks this. Position 0 gives 0, while position 256 gives 1792 + 1, which is 1 in a byte.
std::vector<std::uint8_t> pattern(std::size_t count, std::size_t from) {
    std::vector<std::uint8_t> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<std::uint8_t>((from + i) * 7 + (from + i) / 251);
    return bytes;
}

Command parseCommand(const std::vector<std::uint8_t> &bytes) {
    MTPReader reader(bytes);
    // Braces evaluate their elements from left to right, which makes the reads follow the header's
    // order: length, type, code, transaction ID.
    Command command{reader.u32(), reader.u16(), reader.u16(), reader.u32(), {}};
    // Needs at least the 12 header bytes, since the subtraction is unsigned. The count comes from
    // the actual size, not the length field: 20 bytes give two parameters.
    while (command.params.size() < (bytes.size() - 12) / 4)
        command.params.push_back(reader.u32());
    return command;
}

} // namespace mtpkit::test
