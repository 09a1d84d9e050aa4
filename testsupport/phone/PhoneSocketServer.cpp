/*
 * Runs a simulated phone behind three Unix sockets from a single poll loop. Each round takes at
 * most one message from the phone into `pending`, polls, sends that message when the bulk socket
 * has room, and hands what the host sent to the phone's link. Control requests are answered in the
 * same loop between bulk messages. The bulk connection stands for the cable: accepting it plugs
 * the phone in and closeBulk unplugs it. The loop ends when stop() makes the eventfd readable.
 */
#include "testsupport/phone/PhoneSocketServer.h"

#include "MTPKit/usb/SocketTransport.h"
#include "testsupport/phone/PhoneDescriptors.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <system_error>
#include <unistd.h>

namespace mtpkit::sim {

namespace {

using Setup = SocketTransport::Setup;
using ControlStatus = SocketTransport::ControlStatus;

// Reads errno, so it has to come straight after the call that failed.
[[noreturn]] void fail(const char *what) { throw std::system_error(errno, std::generic_category(), what); }

int listenAt(const std::filesystem::path &path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    // The path needs room for its closing zero byte: a sun_path of 108 bytes takes 107 characters.
    if (text.size() >= sizeof address.sun_path)
        throw std::system_error(ENAMETOOLONG, std::generic_category(), text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    struct stat facts {};
    // Removes a socket but no other kind of file; with one of those in the way, bind fails and the
    // caller hears of it.
    if (::lstat(text.c_str(), &facts) == 0 && S_ISSOCK(facts.st_mode))
        ::unlink(text.c_str());
    // SOCK_SEQPACKET keeps message boundaries, and the phone relies on them to see where a
    // transfer ends.
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        fail("socket");
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
        // close may change errno, so the cause is kept first.
        const int error = errno;
        ::close(fd);
        throw std::system_error(error, std::generic_category(), text);
    }
    return fd;
}

int acceptFrom(int listener) {
    const int fd = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd >= 0) {
        const int sendBuffer = 1 << 20;
        ::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &sendBuffer, sizeof sendBuffer);
    }
    return fd;
}

enum class Received { message, nothing, hungUp };

// One whole message into `into` (recv gives 0 both for an empty message and at the end of
// the connection).
Received receive(int fd, std::span<std::uint8_t> into, std::size_t &count) {
    for (;;) {
        const ssize_t got = ::recv(fd, into.data(), into.size(), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && errno == EAGAIN)
            return Received::nothing;
        if (got < 0)
            return Received::hungUp;
        if (got == 0) {
            // A hang-up flag tells the end of the connection from an empty message, which must
            // reach the phone because it ends a transfer.
            pollfd watched{fd, POLLRDHUP, 0};
            if (::poll(&watched, 1, 0) > 0 && (watched.revents & (POLLHUP | POLLRDHUP)))
                return Received::hungUp;
        }
        count = static_cast<std::size_t>(got);
        return Received::message;
    }
}

} // namespace

PhoneSocketServer::PhoneSocketServer(SimulatedPhone &phone, std::filesystem::path where)
    : phone(phone), folder(std::move(where)), buffer(MTPTransport::bufferSize) {
    wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0)
        fail("eventfd");
    bulkListener = listenAt(folder / "bulk.sock");
    ctrlListener = listenAt(folder / "ctrl.sock");
    intrListener = listenAt(folder / "intr.sock");
    // No phone is plugged in until a host connects.
    phone.unplug();
}

PhoneSocketServer::~PhoneSocketServer() {
    // Comes first because it also unplugs the phone when a host is still connected.
    closeBulk();
    for (const int fd : ctrlClients)
        ::close(fd);
    for (const int fd : intrClients)
        ::close(fd);
    for (const int fd : {bulkListener, ctrlListener, intrListener, wake})
        if (fd >= 0)
            ::close(fd);
    for (const char *name : {"bulk.sock", "ctrl.sock", "intr.sock"})
        ::unlink((folder / name).c_str());
}

void PhoneSocketServer::stop() {
    const std::uint64_t one = 1;
    // The counter is not read back, so a stop() that comes before serve() still ends it on its
    // first poll.
    [[maybe_unused]] const ssize_t ignored = ::write(wake, &one, sizeof one);
}

void PhoneSocketServer::serve() {
    for (;;) {
        // The next message is not taken while one waits, so the phone is read at most one message
        // ahead of the socket.
        if (bulkClient >= 0 && !pending)
            takeFromPhone();
        std::vector<pollfd> watched{{wake, POLLIN, 0}, {ctrlListener, POLLIN, 0}, {intrListener, POLLIN, 0}};
        // A second host waits in the listener's backlog until the first one lets go.
        watched.push_back(
            {bulkClient >= 0 ? bulkClient : bulkListener,
             static_cast<short>(bulkClient >= 0 ? POLLIN | POLLRDHUP | (pending ? POLLOUT : 0) : POLLIN), 0});
        // The clients as polled: one accepted below has no entry in `watched` this round.
        const std::vector<int> polledCtrl = ctrlClients;
        const std::vector<int> polledIntr = intrClients;
        for (const int fd : polledCtrl)
            watched.push_back({fd, POLLIN | POLLRDHUP, 0});
        for (const int fd : polledIntr)
            watched.push_back({fd, POLLRDHUP, 0});
        if (::poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            fail("poll");
        }
        if (watched[0].revents)
            return;
        if (watched[1].revents)
            if (const int fd = acceptFrom(ctrlListener); fd >= 0)
                ctrlClients.push_back(fd);
        if (watched[2].revents)
            if (const int fd = acceptFrom(intrListener); fd >= 0)
                intrClients.push_back(fd);
        const short bulkEvents = watched[3].revents;
        if (bulkEvents && bulkClient < 0) {
            acceptBulk();
        } else if (bulkEvents) {
            if (bulkEvents & POLLOUT)
                sendPending();
            // sendPending may have closed the connection, so the client is looked at again.
            if (bulkClient >= 0 && (bulkEvents & (POLLIN | POLLRDHUP | POLLHUP | POLLERR)))
                receiveBulk();
        }
        // The entries from 4 on follow the order they were pushed in: control clients, then
        // interrupt clients. `at` has to move on for quiet clients too, or events would be matched
        // to the wrong descriptor.
        std::size_t at = 4;
        for (const int fd : polledCtrl) {
            if (watched[at++].revents)
                answerControl(fd);
        }
        for (const int fd : polledIntr) {
            if (watched[at++].revents & (POLLHUP | POLLRDHUP | POLLERR)) {
                ::close(fd);
                std::erase(intrClients, fd);
            }
        }
    }
}

void PhoneSocketServer::acceptBulk() {
    bulkClient = acceptFrom(bulkListener);
    if (bulkClient < 0)
        return;
    // Plugging in is a fresh start: the phone has no session.
    phone.plugIn();
    // connect throws while the phone is unplugged, so plugIn goes first.
    phone.connect();
}

void PhoneSocketServer::closeBulk() {
    if (bulkClient < 0)
        return;
    ::close(bulkClient);
    bulkClient = -1;
    // A message left over from this host must not reach the next one.
    pending.reset();
    phone.unplug();
}

void PhoneSocketServer::takeFromPhone() {
    const PhoneLink::Piece piece =
        phone.link().toHost(phone, std::span(buffer).first(SocketTransport::maxMessage));
    switch (piece.kind) {
    case PhoneLink::Piece::Kind::bytes:
        // A piece of 0 bytes becomes an empty message here, still to be sent, which is not the
        // same as no message.
        pending.emplace(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(piece.count));
        return;
    case PhoneLink::Piece::Kind::unplugged:
        closeBulk();
        return;
    default: // nothing to send, or a stopped pipe: the host times out
        // A phone that stopped sending inside a file dies there, as one pulled out.
        if (phone.faults().sendingStopped())
            ::kill(::getpid(), SIGKILL);
        return;
    }
}

void PhoneSocketServer::dieAfterSending(std::uint64_t bytes) { bytesBeforeDeath = bytes; }

void PhoneSocketServer::sendPending() {
    std::size_t count = pending->size();
    // With 1000 bytes allowed and 900 sent, a message of 512 goes out as 100 bytes and the process
    // dies below.
    if (bytesBeforeDeath)
        count = static_cast<std::size_t>(std::min<std::uint64_t>(count, *bytesBeforeDeath - sentToHost));
    // The allowance was used up before this message, as with a limit of 0. An empty message
    // passes, since it carries no bytes to count.
    if (count == 0 && !pending->empty())
        ::kill(::getpid(), SIGKILL);
    // A sequenced-packet send takes the whole message or nothing, so `count` is what went. On
    // EAGAIN the message stays in `pending` for the next POLLOUT.
    if (::send(bulkClient, pending->data(), count, MSG_NOSIGNAL | MSG_DONTWAIT) >= 0) {
        sentToHost += count;
        if (bytesBeforeDeath && sentToHost >= *bytesBeforeDeath && count > 0)
            ::kill(::getpid(), SIGKILL);
        pending.reset();
        return;
    }
    if (errno != EAGAIN && errno != EINTR)
        closeBulk();
}

void PhoneSocketServer::receiveBulk() {
    std::size_t count = 0;
    switch (receive(bulkClient, buffer, count)) {
    case Received::hungUp:
        return closeBulk();
    case Received::nothing:
        return;
    case Received::message:
        // After a stall or timeout the connection stays open, and the host can still cancel or
        // reset over the control socket.
        if (phone.link().toPhone(phone, std::span(buffer).first(count)) == PhoneLink::Piece::Kind::unplugged)
            closeBulk();
    }
}

void PhoneSocketServer::answerControl(int client) {
    std::size_t count = 0;
    switch (receive(client, buffer, count)) {
    case Received::hungUp:
        ::close(client);
        std::erase(ctrlClients, client);
        return;
    case Received::nothing:
        return;
    case Received::message:
        const std::vector<std::uint8_t> reply = controlReply(std::span(buffer).first(count));
        ::send(client, reply.data(), reply.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    }
}

std::vector<std::uint8_t> PhoneSocketServer::controlReply(std::span<const std::uint8_t> request) {
    constexpr std::uint8_t typeMask = 0x60, classType = 0x20, standardType = 0x00;
    // What follows the setup packet in the request is its data stage; cancelRequest gets that
    // part.
    const std::optional<Setup> setup = Setup::decode(request);
    if (!setup)
        return {static_cast<std::uint8_t>(ControlStatus::badRequest)};
    // No value means the request is refused as stalled, while an empty value means it was done and
    // has nothing to return.
    std::optional<std::vector<std::uint8_t>> data;
    if ((setup->requestType & typeMask) == classType) {
        switch (setup->request) {
        case 0x64:
            phone.cancelRequest(request.subspan(Setup::size));
            data.emplace();
            break;
        case 0x66:
            phone.resetRequest();
            data.emplace();
            break;
        case 0x67:
            data = phone.deviceStatus();
            break;
        }
    } else if ((setup->requestType & typeMask) == standardType && setup->request == 6) { // GET_DESCRIPTOR
        data = PhoneDescriptors::get(phone.identity(), setup->value);
    }
    if (!data)
        return {static_cast<std::uint8_t>(ControlStatus::stalled)};
    std::vector<std::uint8_t> reply{static_cast<std::uint8_t>(ControlStatus::done)};
    // The data is cut to the length the host asked for: 4 bytes asked of an 18-byte descriptor
    // give 4. A host-to-device request gets the status byte alone.
    if (setup->isDeviceToHost())
        reply.insert(reply.end(), data->begin(),
                     data->begin() + std::min<std::size_t>(data->size(), setup->length));
    return reply;
}

} // namespace mtpkit::sim
