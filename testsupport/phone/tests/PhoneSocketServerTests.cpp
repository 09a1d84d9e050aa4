// The phone's socket server, served in process, talked to through raw sockets.
#include "testsupport/phone/PhoneSocketServer.h"

#include "MTPKit/tests/TemporaryFolder.h"
#include "MTPKit/usb/SocketTransport.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <gtest/gtest.h>

#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace mtpkit;

namespace {

class PhoneSocketServerTest : public ::testing::Test {
protected:
    PhoneSocketServerTest() : server(phone, folder.path()), serving([this] { server.serve(); }) {}
    ~PhoneSocketServerTest() override {
        server.stop();
        serving.join();
        for (const int fd : clients)
            ::close(fd);
    }

    // A client of one of the server's sockets; it gives up on an answer after 5 seconds.
    int connectTo(const char *name) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strcpy(address.sun_path, (folder / name).c_str());
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        const timeval patience{5, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        EXPECT_EQ(::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address), 0);
        clients.push_back(fd);
        return fd;
    }

    // Asks for the device descriptor; the reply's length, or -1 without one.
    static int askDescriptor(int ctrl) {
        const SocketTransport::Setup setup{0x80, 6, 0x0100, 0, 18};
        const auto request = setup.encode();
        if (::send(ctrl, request.data(), request.size(), MSG_NOSIGNAL) !=
            static_cast<ssize_t>(request.size()))
            return -1;
        std::vector<std::uint8_t> reply(64);
        const ssize_t got = ::recv(ctrl, reply.data(), reply.size(), 0);
        if (got < 1 || reply[0] != static_cast<std::uint8_t>(SocketTransport::ControlStatus::done))
            return -1;
        return static_cast<int>(got);
    }

    static bool hungUp(int fd) {
        pollfd watched{fd, POLLRDHUP, 0};
        return ::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLRDHUP)) != 0;
    }

    mtpkit::test::TemporaryFolder folder;
    sim::SimulatedPhone phone;
    sim::PhoneSocketServer server;
    std::thread serving;
    std::vector<int> clients;
};

// Each client is accepted in a round of its own, so every round after the first polls
// fewer clients than the server then holds.
TEST_F(PhoneSocketServerTest, ControlClientsJoiningOneByOneAreEachAnswered) {
    const int interrupt = connectTo("intr.sock");
    std::vector<int> ctrl;
    for (int joined = 0; joined < 14; ++joined) {
        ctrl.push_back(connectTo("ctrl.sock"));
        for (const int client : ctrl)
            ASSERT_EQ(askDescriptor(client), 1 + 18) << "client " << client << " of " << ctrl.size();
    }
    // A control client leaving ends its own connection only.
    ::close(ctrl.front());
    std::erase(clients, ctrl.front());
    ctrl.erase(ctrl.begin());
    for (const int client : ctrl)
        EXPECT_EQ(askDescriptor(client), 1 + 18);
    EXPECT_FALSE(hungUp(interrupt));
}

} // namespace
