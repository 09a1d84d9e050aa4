// Serves a simulated phone over the phone sockets in a folder, until killed.
//
//   corvane-virtual-phone --dir FOLDER [--storage "NAME=DIR"]... [--manufacturer TEXT]
//                         [--product TEXT] [--serial TEXT] [faults]
//
// Each --storage serves a folder as one of the phone's storages (the first as internal
// storage, the second as an SD card); without one the phone has an empty storage in
// memory. A storage shows its folder as it is: files put there, removed or renamed by
// any program appear or go at the host's next listing (a reload). Once the sockets
// accept connections, one line saying so goes to standard output. Faults:
//   --busy N                 answer the next N OpenSessions "Device busy"
//   --session-already-open N answer the next N OpenSessions "Session already open"
//   --misnumber N            give the next N responses another transaction ID
//   --locked                 list no storage (a locked phone)
//   --no-property-lists      do not offer GetObjectPropList
//   --no-partial-64          do not offer GetPartialObject64
//   --unknown-data-length    announce data containers with the length 0xFFFFFFFF
//   --response-with-data     send each response in the same message as its data
//   --short-reads BYTES      send in messages of at most BYTES
//   --empty-reads N          send N empty messages before the next data
//   --unplug-at BYTES        hang up after sending BYTES bytes
//   --timeout-at BYTES       stop sending after BYTES bytes until the host cancels
//   --throttle BYTES         send and receive BYTES bytes a second
//   --die-at BYTES           kill the process (SIGKILL) once BYTES bytes in all have gone
//                            to the host, leaving the sockets as a killed phone does
//   --die-inside NAME:BYTES  die so once the first BYTES bytes of the file NAME have gone to
//                            the host, before its response; with 0 before any of its answer
// SIGTERM or SIGINT ends it and removes the sockets.

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "testsupport/phone/PhoneSocketServer.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <csignal>
#include <cstdlib>
#include <exception>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using namespace mtpkit;
using namespace mtpkit::sim;

namespace {

PhoneSocketServer *running = nullptr;

void stopServing(int) {
    if (running)
        running->stop();
}

[[noreturn]] void usage(const std::string &problem) {
    std::cerr << "corvane-virtual-phone: " << problem << "\n"
              << "usage: corvane-virtual-phone --dir FOLDER [--storage NAME=DIR]... [--manufacturer TEXT] "
                 "[--product TEXT] [--serial TEXT] [faults]\n";
    std::exit(2);
}

std::uint64_t number(const std::string &option, const std::string &text) {
    try {
        std::size_t used = 0;
        const unsigned long long value = std::stoull(text, &used);
        if (used == text.size())
            return value;
    } catch (const std::exception &) {
    }
    usage(option + " needs a number, not \"" + text + "\"");
}

// The fault of --die-inside NAME:BYTES; the phone tool dies where it stops sending.
std::function<void(SimulatedPhone &)> stopInside(const std::string &spec) {
    const std::size_t colon = spec.rfind(':');
    if (colon == std::string::npos || colon == 0)
        usage("--die-inside needs NAME:BYTES, not \"" + spec + "\"");
    const std::uint64_t offset = number("--die-inside", spec.substr(colon + 1));
    return [name = spec.substr(0, colon), offset](SimulatedPhone &p) {
        p.faults().stopSendingInside(name, offset);
    };
}

PhoneStorage storageFor(std::size_t index, const std::string &spec) {
    const std::size_t equals = spec.find('=');
    if (equals == std::string::npos || equals == 0 || equals + 1 == spec.size())
        usage("--storage needs NAME=DIR, not \"" + spec + "\"");
    const std::filesystem::path folder = spec.substr(equals + 1);
    if (!std::filesystem::is_directory(folder))
        usage("no folder " + folder.string());
    PhoneStorage storage = index == 0 ? PhoneStorage::internal(folder) : PhoneStorage::sdCard(folder);
    storage.id = static_cast<std::uint32_t>((index + 1) << 16 | 1);
    storage.description = spec.substr(0, equals);
    return storage;
}

} // namespace

int main(int argc, char **argv) {
    std::filesystem::path folder;
    std::vector<std::string> storages;
    PhoneIdentity identity;
    std::vector<std::function<void(SimulatedPhone &)>> faults;
    std::optional<std::uint64_t> dieAt;

    // Options that take a value, and what they do with it.
    const std::map<std::string, std::function<void(const std::string &)>> withValue{
        {"--dir", [&](const std::string &v) { folder = v; }},
        {"--storage", [&](const std::string &v) { storages.push_back(v); }},
        {"--manufacturer", [&](const std::string &v) { identity.manufacturer = v; }},
        {"--product", [&](const std::string &v) { identity.model = v; }},
        {"--serial", [&](const std::string &v) { identity.serial = v; }},
        {"--die-inside", [&](const std::string &v) { faults.push_back(stopInside(v)); }},
    };
    // Faults that take a number, applied once the phone exists.
    using Fault = std::function<void(SimulatedPhone &, std::uint64_t)>;
    const std::map<std::string, Fault> counted{
        {"--busy",
         [](SimulatedPhone &p, std::uint64_t n) {
             p.faults().answer(MTPOp::openSession, MTPResponseCode::deviceBusy, static_cast<int>(n));
         }},
        {"--session-already-open",
         [](SimulatedPhone &p, std::uint64_t n) {
             p.faults().answer(MTPOp::openSession, MTPResponseCode::sessionAlreadyOpen, static_cast<int>(n));
         }},
        {"--misnumber",
         [](SimulatedPhone &p, std::uint64_t n) { p.faults().misnumberResponses(static_cast<int>(n)); }},
        {"--short-reads", [](SimulatedPhone &p, std::uint64_t n) { p.link().limitMessages(n); }},
        {"--empty-reads",
         [](SimulatedPhone &p, std::uint64_t n) { p.link().sendEmptyMessages(static_cast<int>(n)); }},
        {"--unplug-at",
         [](SimulatedPhone &p, std::uint64_t n) {
             p.link().cutAfter(PhoneLink::Direction::toHost, n, PhoneLink::Cut::unplug);
         }},
        {"--timeout-at",
         [](SimulatedPhone &p, std::uint64_t n) {
             p.link().cutAfter(PhoneLink::Direction::toHost, n, PhoneLink::Cut::timeout);
         }},
        {"--throttle", [](SimulatedPhone &p, std::uint64_t n) { p.link().throttle(static_cast<double>(n)); }},
    };
    const std::map<std::string, std::function<void()>> switches{
        {"--locked", [&] { faults.push_back([](SimulatedPhone &p) { p.setLocked(true); }); }},
        {"--no-property-lists", [&] { identity.remove(MTPOp::getObjectPropList); }},
        {"--no-partial-64", [&] { identity.remove(MTPOp::getPartialObject64); }},
        {"--unknown-data-length",
         [&] { faults.push_back([](SimulatedPhone &p) { p.faults().announceUnknownDataLength(true); }); }},
        {"--response-with-data",
         [&] { faults.push_back([](SimulatedPhone &p) { p.faults().sendResponseWithData(true); }); }},
    };

    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (const auto found = switches.find(option); found != switches.end()) {
            found->second();
        } else if (i + 1 >= argc &&
                   (withValue.contains(option) || counted.contains(option) || option == "--die-at")) {
            usage(option + " needs a value");
        } else if (const auto taking = withValue.find(option); taking != withValue.end()) {
            taking->second(argv[++i]);
        } else if (option == "--die-at") {
            dieAt = number(option, argv[++i]);
        } else if (const auto fault = counted.find(option); fault != counted.end()) {
            const std::uint64_t value = number(option, argv[++i]);
            faults.push_back([apply = fault->second, value](SimulatedPhone &p) { apply(p, value); });
        } else {
            usage("unknown option " + option);
        }
    }
    if (folder.empty())
        usage("--dir is required");

    try {
        SimulatedPhone phone(identity);
        if (storages.empty())
            phone.addStorage(PhoneStorage::internal());
        for (std::size_t index = 0; index < storages.size(); ++index)
            phone.addStorage(storageFor(index, storages[index]));
        for (const auto &fault : faults)
            fault(phone);

        std::filesystem::create_directories(folder);
        PhoneSocketServer server(phone, folder);
        if (dieAt)
            server.dieAfterSending(*dieAt);
        running = &server;
        std::signal(SIGTERM, stopServing);
        std::signal(SIGINT, stopServing);
        std::cout << "corvane-virtual-phone: serving a phone in " << folder.string() << std::endl;
        server.serve();
        running = nullptr;
    } catch (const std::exception &error) {
        std::cerr << "corvane-virtual-phone: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
