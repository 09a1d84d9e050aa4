/*
 * Exercises a transport that reaches a phone over two local sockets in a folder, one for bulk data
 * and one for control requests. The first fixture plays the phone by hand, so each test decides
 * which messages arrive, how long they are and when the phone hangs up. It covers where a read
 * ends, how writes are split, and how time-outs, stops and hang-ups are reported. The later tests
 * read a phone's description through its descriptors, from a simulated phone and from a small
 * responder that serves a table of raw bytes.
 */
#include "MTPKit/usb/SocketTransport.h"

#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/runtime/StopScope.h"
#include "MTPKit/tests/TemporaryFolder.h"
#include "testsupport/phone/PhoneSocketServer.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <poll.h>
#include <stop_token>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace mtpkit;

namespace {

int listenAt(const std::filesystem::path &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strcpy(address.sun_path, path.c_str());
    // This socket type keeps message boundaries, which the tests count on: one send is one message
    // for the receiver, even an empty one.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(fd, 4), 0);
    return fd;
}

// The phone's end of the sockets, by hand, to send exactly the messages a test needs.
class SocketFraming : public ::testing::Test {
protected:
    SocketFraming() {
        const int bulkListener = listenAt(folder / "bulk.sock");
        const int ctrlListener = listenAt(folder / "ctrl.sock");
        // Both sockets must be listening before this line. The connections then wait in the
        // backlog, so they can be accepted afterwards on the same thread.
        transport = std::make_unique<SocketTransport>(folder.path(), nullptr);
        bulk = ::accept(bulkListener, nullptr, nullptr);
        ctrl = ::accept(ctrlListener, nullptr, nullptr);
        ::close(bulkListener);
        ::close(ctrlListener);
        // Asks for a send buffer large enough to queue over 1 MiB of messages before anyone reads,
        // since one thread plays both sides.
        const int buffer = 4 << 20;
        ::setsockopt(bulk, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    }
    ~SocketFraming() override {
        transport.reset();
        // A test that hangs up closes this end itself and sets it to -1, so it is not closed
        // twice.
        if (bulk >= 0)
            ::close(bulk);
        ::close(ctrl);
    }

    void phoneSends(std::size_t length, std::uint8_t fill = 0) {
        const std::vector<std::uint8_t> message(length, fill);
        ASSERT_EQ(::send(bulk, message.data(), message.size(), MSG_NOSIGNAL), static_cast<ssize_t>(length));
    }
    std::vector<std::size_t> phoneReceives(std::size_t messages) {
        std::vector<std::size_t> lengths;
        // Larger than the longest message the transport sends, as recv would cut a longer one
        // short and report a wrong length.
        std::vector<std::uint8_t> buffer(1 << 20);
        for (std::size_t i = 0; i < messages; ++i)
            lengths.push_back(static_cast<std::size_t>(::recv(bulk, buffer.data(), buffer.size(), 0)));
        return lengths;
    }
    std::size_t read(double seconds = 1) { return transport->read(Seconds(seconds)); }

    test::TemporaryFolder folder;
    std::unique_ptr<SocketTransport> transport;
    int bulk = -1;
    int ctrl = -1;
};

TEST_F(SocketFraming, AReadEndsAtAShortMessageOrAnEmptyOne) {
    phoneSends(512, 1);
    phoneSends(100, 2); // not a whole packet: the read ends here
    phoneSends(1024, 3);
    phoneSends(0); // a zero-length packet ends this one
    phoneSends(0); // and alone is an empty read
    EXPECT_EQ(read(), 612u);
    // The two messages lie end to end: 511 is the last byte of the first, 611 the last of the
    // second.
    EXPECT_EQ(transport->inBuffer()[511], 1);
    EXPECT_EQ(transport->inBuffer()[611], 2);
    EXPECT_EQ(read(), 1024u);
    EXPECT_EQ(read(), 0u);
}

TEST_F(SocketFraming, TheRestOfAMessageBeyondAFullReadComesNext) {
    // 512 bytes and eight messages of 128 KiB make 1 MiB + 512, just 512 more than one read holds.
    // The first read therefore ends inside the eighth message, whose fill is 10 + 7 = 17.
    phoneSends(512, 1);
    for (int i = 0; i < 8; ++i)
        phoneSends(SocketTransport::maxMessage, static_cast<std::uint8_t>(10 + i));
    phoneSends(100, 99);
    EXPECT_EQ(read(), MTPTransport::bufferSize);
    EXPECT_EQ(transport->inBuffer().back(), 17);
    // The last 512 bytes of the eighth message, then the short one.
    EXPECT_EQ(read(), 612u);
    EXPECT_EQ(transport->inBuffer()[0], 17);
    EXPECT_EQ(transport->inBuffer()[611], 99);
}

TEST_F(SocketFraming, WritesAreSplitIntoMessagesOfAtMost128KiB) {
    transport->writeOutBuffer(300 * 1024, Seconds(1));
    EXPECT_EQ(phoneReceives(3), (std::vector<std::size_t>{128 * 1024, 128 * 1024, 44 * 1024}));
    // The empty packet travels as an empty message. The socket is still open, so the 0 received
    // stands for that packet and not for a hang-up.
    transport->writeZeroLengthPacket();
    EXPECT_EQ(phoneReceives(1), std::vector<std::size_t>{0});
}

TEST_F(SocketFraming, NothingArrivingIsATimeOut) {
    try {
        read(0.05);
        FAIL() << "a read of nothing returned";
    } catch (const MTPError &error) {
        EXPECT_EQ(error.message(), "Timed out waiting for the phone");
    }
}

// Gives the error's text, or "no error" when nothing was thrown, so that a missing failure shows
// up as a mismatch in the comparison. Other exceptions pass through. The description carries a
// prefix, "USB error: " for a time-out, that message() leaves out.
std::string messageOf(const std::function<void()> &action) {
    try {
        action();
    } catch (const MTPError &error) {
        return error.description();
    }
    return "no error";
}

TEST_F(SocketFraming, ATimedOutReadHandsOverWhatArrivedAndTheNextReadFails) {
    phoneSends(1024, 5); // whole packets: the read waits for more until its time-out
    EXPECT_EQ(read(0.05), 1024u);
    phoneSends(100, 6);
    EXPECT_EQ(messageOf([&] { read(); }), "USB error: Timed out waiting for the phone")
        << "the failure is the next read's, whatever came since";
    // The failed read did not consume the 100 bytes, so they are still there for the read after
    // this write.
    transport->writeOutBuffer(12, Seconds(1));
    EXPECT_EQ(read(), 100u) << "a write begins a new exchange";
}

// A stop of the current work ends a wait for the phone within a slice, long before the
// time-out: reads that wait for data and writes that wait for room alike.
TEST_F(SocketFraming, AStopGivesUpAWaitLongBeforeItsTimeOut) {
    const std::string cancelled = MTPError::cancelled().description();
    const auto began = std::chrono::steady_clock::now();
    std::stop_source stop;
    // Makes the token current on this thread, where the reads and writes below run. It stays in
    // place, stopped, until the test ends.
    const StopScope scope(stop.get_token());
    std::jthread stopper([&stop] { stop.request_stop(); });
    EXPECT_EQ(messageOf([&] { read(60); }), cancelled);

    phoneSends(1024, 5);
    // The stop is already requested here, yet data that has arrived comes first; only the next
    // read, with nothing to give, reports the cancellation.
    EXPECT_EQ(read(60), 1024u) << "what came is handed over";
    EXPECT_EQ(messageOf([&] { read(60); }), cancelled);

    // The phone takes nothing in: the socket fills up, then the write waits for room.
    std::string outcome;
    // Writes succeed while the socket has room, even after the stop. The bound of 64 buffers ends
    // the loop should no write ever have to wait.
    for (int write = 0; write < 64 && outcome.empty(); ++write)
        try {
            transport->writeOutBuffer(MTPTransport::bufferSize, Seconds(60));
        } catch (const MTPError &error) {
            outcome = error.description();
        }
    EXPECT_EQ(outcome, cancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
}

TEST_F(SocketFraming, AHangUpIsAnUnplugAfterWhatArrivedBeforeIt) {
    phoneSends(1024, 5); // whole packets: the read goes on waiting for more
    ::close(bulk);
    bulk = -1;
    EXPECT_EQ(read(), 1024u);
    // Tried twice, because a hang-up is lasting: unlike a time-out, it is not used up by the read
    // that reports it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            read();
            FAIL() << "a hung-up phone still answers";
        } catch (const MTPError &error) {
            EXPECT_EQ(error.message(), "No such device (it may have been disconnected)");
        }
    }
    EXPECT_THROW(transport->writeOutBuffer(12, Seconds(1)), MTPError);
}

TEST_F(SocketFraming, AControlRequestIsItsSetupAndDataAndItsReplyIsAStatusByte) {
    // cancelTransaction waits for replies, so the phone's side needs a thread of its own.
    std::thread phone([this] {
        std::vector<std::uint8_t> request(64);
        const ssize_t count = ::recv(ctrl, request.data(), request.size(), 0);
        // The first eight bytes are the setup. Its last field, 6, counts the data that follows:
        // the code 0x4001 in two bytes and the transaction ID 7 in four, low byte first.
        EXPECT_EQ(std::vector<std::uint8_t>(request.begin(), request.begin() + count),
                  (std::vector<std::uint8_t>{0x21, 0x64, 0, 0, 0, 0, 6, 0, 0x01, 0x40, 7, 0, 0, 0}));
        const std::uint8_t done = 0;
        ::send(ctrl, &done, 1, 0);
        // The status poll: OK at once.
        EXPECT_EQ(::recv(ctrl, request.data(), request.size(), 0), 8);
        EXPECT_EQ(request[0], 0xA1);
        EXPECT_EQ(request[1], 0x67);
        // The first 0 is the socket's status byte. The rest is the phone's data: its length, 4,
        // and the code 0x2001.
        const std::uint8_t status[] = {0, 4, 0, 0x01, 0x20};
        ::send(ctrl, status, sizeof status, 0);
    });
    transport->cancelTransaction(7);
    phone.join();
}

TEST(SocketTransportSetup, EncodesLittleEndian) {
    const SocketTransport::Setup setup{0x80, 6, 0x0302, 0x0409, 255};
    EXPECT_EQ(setup.encode(), (std::array<std::uint8_t, 8>{0x80, 6, 0x02, 0x03, 0x09, 0x04, 255, 0}));
    EXPECT_EQ(SocketTransport::Setup::decode(setup.encode()), setup);
    // A setup takes eight bytes, so seven decode to nothing.
    EXPECT_FALSE(SocketTransport::Setup::decode(std::vector<std::uint8_t>(7)));
}

// A simulated phone served in process on its own thread.
class ServedPhone : public ::testing::Test {
protected:
    // The thread uses the server and the phone, so it is declared after them and starts once both
    // are built.
    ServedPhone() : server(phone, folder.path()), serving([this] { server.serve(); }) {
        phone.addStorage(sim::PhoneStorage::internal());
    }
    ~ServedPhone() override {
        // Must come before the join, which waits for serve() to return.
        server.stop();
        serving.join();
    }

    test::TemporaryFolder folder;
    sim::SimulatedPhone phone;
    sim::PhoneSocketServer server;
    std::thread serving;
};

TEST_F(ServedPhone, DescribesItselfThroughItsDescriptorsAsAUSBPhoneDoes) {
    const SocketTransport::Description description = SocketTransport::describe(folder.path());
    EXPECT_EQ(description, (SocketTransport::Description{0x18D1, 0x4EE1, "Simulated", "Virtual Phone",
                                                         "SIM0123456789", 0xFF, 0xFF, 0, "MTP"}));
}

// A responder on ctrl.sock that answers descriptor requests from a table, stalling the rest.
class DescriptorResponder {
public:
    // Serves a single client until it hangs up. Answers are keyed by the setup's value field, with
    // the descriptor's type in the high byte and its index in the low one: 0x0304 is string 4. A
    // reply is a status byte, 0 for success or 1 for a stall, then the descriptor.
    explicit DescriptorResponder(std::map<std::uint16_t, std::vector<std::uint8_t>> answers)
        : listener(listenAt(folder / "ctrl.sock")), serving([this, answers = std::move(answers)] {
              const int client = ::accept(listener, nullptr, nullptr);
              std::vector<std::uint8_t> request(64);
              while (::recv(client, request.data(), request.size(), 0) >= 8) {
                  const auto setup = SocketTransport::Setup::decode(request);
                  const auto found = answers.find(setup->value);
                  std::vector<std::uint8_t> reply{static_cast<std::uint8_t>(found == answers.end() ? 1 : 0)};
                  if (found != answers.end())
                      reply.insert(reply.end(), found->second.begin(), found->second.end());
                  ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
              }
              ::close(client);
          }) {}
    ~DescriptorResponder() {
        // Ends only after a client has connected and gone, so each test must call describe() on
        // this folder.
        serving.join();
        ::close(listener);
    }

    test::TemporaryFolder folder;
    const int listener;
    std::thread serving;
};

// The IDs are stored low byte first: 0xD1, 0x18 is 0x18D1. Near the end, 1, 2, 0 are the string
// indexes of manufacturer, product and serial number, where 0 means there is none.
const std::vector<std::uint8_t> deviceDescriptor{18,   1,    0,    2, 0, 0, 0, 64, 0xD1,
                                                 0x18, 0xE1, 0x4E, 0, 1, 1, 2, 0,  1};

TEST(SocketTransportDescribe, ReadsOnlyWhatTheDescriptorsHold) {
    // The interface string claims 255 bytes but holds two characters; the product string is
    // missing (a stalled request) and reads as empty.
    const std::vector<std::uint8_t> configuration{9, 2, 18, 0, 1, 1, 0, 0x80, 250, 9, 4, 0, 0, 0, 6, 1, 1, 4};
    // The interface has class 6, 1, 1 and names string 4. String 1 is 8 bytes long: 2 of header
    // and three characters of 2 bytes each, "Acm".
    DescriptorResponder phone({{0x0100, deviceDescriptor},
                               {0x0200, configuration},
                               {0x0300, {4, 3, 0x09, 0x04}},
                               {0x0301, {8, 3, 'A', 0, 'c', 0, 'm', 0}},
                               {0x0304, {255, 3, 'P', 0, 'T', 0}}});
    const SocketTransport::Description description = SocketTransport::describe(phone.folder.path());
    EXPECT_EQ(description, (SocketTransport::Description{0x18D1, 0x4EE1, "Acm", "", "", 6, 1, 1, "PT"}));
}

TEST(SocketTransportDescribe, RefusesDescriptorsWithoutAnInterface) {
    // A descriptor of length 0 would never end a walk that trusted it.
    DescriptorResponder phone(
        {{0x0100, deviceDescriptor}, {0x0200, {9, 2, 20, 0, 1, 1, 0, 0x80, 250, 0, 4, 9, 4}}});
    EXPECT_THROW(SocketTransport::describe(phone.folder.path()), MTPError);
}

TEST(SocketTransportDescribe, APhoneThatWentAwayIsNotThere) {
    test::TemporaryFolder folder;
    ::close(listenAt(folder / "ctrl.sock")); // the socket file stays behind
    // Here the file exists but nobody listens, so connecting is refused. In the next case there is
    // no socket file at all. Both must surface as the same error type.
    EXPECT_THROW(SocketTransport::describe(folder.path()), MTPError);
    EXPECT_THROW(SocketTransport::describe(folder / "missing"), MTPError);
}

} // namespace
