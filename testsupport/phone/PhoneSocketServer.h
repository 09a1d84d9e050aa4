#pragma once

#include "testsupport/phone/SimulatedPhone.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <vector>

namespace mtpkit::sim {

// Serves a SimulatedPhone over the phone sockets in a folder: bulk.sock (the bulk pipes,
// one connection at a time; connecting plugs the phone in, closing unplugs it), ctrl.sock
// (class requests and the standard descriptor requests) and intr.sock (accepted, silent).
// One thread runs everything in a poll loop, so a host's cancel is heard while the phone
// is in the middle of sending.
class PhoneSocketServer {
public:
    // Creates the three sockets, replacing ones a killed phone left behind. Throws
    // std::system_error when it cannot.
    PhoneSocketServer(SimulatedPhone &phone, std::filesystem::path folder);
    // Closes every connection and removes the socket files.
    ~PhoneSocketServer();
    PhoneSocketServer(const PhoneSocketServer &) = delete;
    PhoneSocketServer &operator=(const PhoneSocketServer &) = delete;

    // Serves until stop().
    void serve();
    // Ends serve(); safe from any thread and from a signal handler.
    void stop();
    // Once `bytes` bytes in all have gone to the host, the whole process is killed at once
    // (SIGKILL), as a phone pulled out is: the last message is cut to end on that byte,
    // and the socket files stay behind. Call before serve().
    void dieAfterSending(std::uint64_t bytes);
    // A phone whose faults stopped its sending inside a file (PhoneFaults::stopSendingInside)
    // dies the same way once what went before has gone.

private:
    void acceptBulk();
    void closeBulk();
    void takeFromPhone();
    void sendPending();
    void receiveBulk();
    void answerControl(int client);
    std::vector<std::uint8_t> controlReply(std::span<const std::uint8_t> request);

    SimulatedPhone &phone;
    const std::filesystem::path folder;
    int bulkListener = -1;
    int ctrlListener = -1;
    int intrListener = -1;
    int wake = -1;
    int bulkClient = -1;
    std::vector<int> ctrlClients;
    std::vector<int> intrClients;
    // A message taken from the phone that the socket could not take yet.
    std::optional<std::vector<std::uint8_t>> pending;
    std::vector<std::uint8_t> buffer;
    std::optional<std::uint64_t> bytesBeforeDeath;
    std::uint64_t sentToHost = 0;
};

} // namespace mtpkit::sim
