#include "app/phones/VirtualPhoneDiscovery.h"

#include <QPointer>

#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"

#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/usb/MTPInterfaceMatching.h"
#include "MTPKit/usb/SocketTransport.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane {

namespace {

// Virtual phones' IDs have the top bit set, so that they never meet a USB interface's.
std::uint64_t newRegistryID() {
    static std::atomic<std::uint64_t> last{0};
    return (std::uint64_t{1} << 63) | ++last;
}

// Whether a phone is listening on `socket`. A phone that is busy with earlier
// connections is still there; one that was killed refuses.
bool acceptsConnection(const std::filesystem::path &socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const std::string &path = socket.native();
    if (path.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    const bool accepted = ::connect(fd, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0 ||
                          errno == EAGAIN || errno == EINPROGRESS;
    ::close(fd);
    return accepted;
}

// The descriptor of the phone in `phone`, as its USB descriptors would describe it on
// USB; empty when it does not answer or offers no MTP or still-image interface.
std::optional<mtpkit::MTPInterfaceDescriptor> describePhone(const std::filesystem::path &phone) {
    mtpkit::SocketTransport::Description description;
    try {
        description = mtpkit::SocketTransport::describe(phone);
    } catch (...) {
        qCDebug(logPhones).noquote() << "The virtual phone in" << Convert::fromPath(phone)
                                     << "could not be described:" << describe(std::current_exception());
        return std::nullopt;
    }
    if (!mtpkit::MTPInterfaceMatching::isWatched(description.interfaceClass, description.interfaceSubClass))
        return std::nullopt;
    // A string the phone does not give reads as empty, as a missing sysfs file does.
    auto given = [](std::string &text) {
        return text.empty() ? std::nullopt : std::optional(std::move(text));
    };
    return mtpkit::MTPInterfaceMatching::describe(newRegistryID(),
                                                  {
                                                      .interfaceClass = description.interfaceClass,
                                                      .interfaceString = description.interfaceName,
                                                      .product = given(description.product),
                                                      .manufacturer = given(description.manufacturer),
                                                      .serial = given(description.serial),
                                                      .vendorID = description.vendorID,
                                                      .productID = description.productID,
                                                  });
}

} // namespace

std::unique_ptr<VirtualPhoneDiscovery> VirtualPhoneDiscovery::fromEnvironment() {
    const char *folder = std::getenv(environmentVariable);
    if (folder == nullptr || *folder == '\0')
        return nullptr;
    return std::make_unique<VirtualPhoneDiscovery>(folder);
}

VirtualPhoneDiscovery::VirtualPhoneDiscovery(std::filesystem::path folder, QObject *parent)
    : QObject(parent), folder(std::move(folder)) {
    QObject::connect(&watcher, &QFileSystemWatcher::directoryChanged, this, [this] {
        changed = true;
        wake.request_stop();
    });
}

VirtualPhoneDiscovery::~VirtualPhoneDiscovery() { watching.cancel(); }

void VirtualPhoneDiscovery::start() {
    if (started)
        return;
    started = true;
    watchFolder();
    watching.start([self = QPointer<VirtualPhoneDiscovery>(this)](std::stop_token stop) -> QCoro::Task<> {
        if (self)
            co_await self->watch(std::move(stop));
    });
}

void VirtualPhoneDiscovery::forEachCurrentInterface(const AttachHandler &body) {
    for (const auto &[phone, descriptor] : known)
        if (acceptsConnection(phone / "ctrl.sock"))
            body(descriptor, factory(phone, descriptor.registryID));
}

VirtualPhoneDiscovery::Phones VirtualPhoneDiscovery::scan(const std::filesystem::path &folder,
                                                          const Phones &known) {
    Phones found;
    std::error_code error;
    // Stepped with error codes, so that a folder that cannot be read ends neither the watch
    // nor its phones: a scan that failed changes nothing. A folder that is gone holds none.
    for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
         entry.increment(error)) {
        mtpkit::throwIfCancelled();
        const std::filesystem::path &phone = entry->path();
        std::error_code missing;
        if (!std::filesystem::is_socket(phone / "bulk.sock", missing) ||
            !acceptsConnection(phone / "ctrl.sock"))
            continue;
        if (const auto same = known.find(phone); same != known.end())
            found.insert(*same);
        else if (std::optional<mtpkit::MTPInterfaceDescriptor> descriptor = describePhone(phone))
            found.emplace(phone, std::move(*descriptor));
    }
    return error && error != std::errc::no_such_file_or_directory ? known : found;
}

DeviceDiscovery::DeviceFactory VirtualPhoneDiscovery::factory(const std::filesystem::path &phone,
                                                              std::uint64_t registryID) {
    return [phone, registryID] {
        return std::make_shared<mtpkit::MTPDevice>(registryID, mtpkit::SocketTransport::factory(phone));
    };
}

void VirtualPhoneDiscovery::apply(Phones found) {
    const Phones previous = std::exchange(known, std::move(found));
    for (const auto &[phone, descriptor] : previous)
        if (!known.contains(phone))
            detached(descriptor.registryID);
    for (const auto &[phone, descriptor] : known)
        if (!previous.contains(phone))
            attached(descriptor, factory(phone, descriptor.registryID));
}

// A folder that does not exist yet is watched once it does.
void VirtualPhoneDiscovery::watchFolder() {
    std::error_code error;
    if (watcher.directories().isEmpty() && std::filesystem::is_directory(folder, error))
        watcher.addPath(Convert::fromPath(folder));
}

// Looks at the folder at once, then again after each wait.
QCoro::Task<> VirtualPhoneDiscovery::watch(std::stop_token stop) {
    QPointer<VirtualPhoneDiscovery> self(this);
    const std::shared_ptr<mtpkit::SerialQueue> queue = scanner;
    for (bool first = true;; first = false) {
        if (!first && !co_await waitForNextScan(self, stop))
            co_return;
        changed = false;
        Phones found;
        try {
            found = co_await queueCall(queue, stop,
                                       [folder = folder, known = known] { return scan(folder, known); });
        } catch (const mtpkit::CancellationError &) {
            co_return;
        }
        if (!self || stop.stop_requested())
            co_return;
        watchFolder();
        apply(std::move(found));
    }
}

// A second at least since the last look, two when the folder did not change meanwhile.
// False when the watch is to end.
QCoro::Task<bool> VirtualPhoneDiscovery::waitForNextScan(QPointer<VirtualPhoneDiscovery> self,
                                                         std::stop_token stop) {
    if (!co_await Clock::shared().sleep(shortestScanInterval, stop) || !self)
        co_return false;
    if (!changed) {
        wake = std::stop_source();
        std::stop_callback relay(stop, [wake = wake]() mutable { wake.request_stop(); });
        co_await Clock::shared().sleep(quietScanInterval - shortestScanInterval, wake.get_token());
        if (!self || stop.stop_requested())
            co_return false;
    }
    co_return true;
}

} // namespace corvane
