/*
 * Works out how a USB device is attached and turns the result to and from JSON. Both `of` lookups
 * end in describe(): one climbs from a sysfs folder to its device, the other turns a registry ID
 * into a location and checks that the same attachment is still there. describe() reads the speed
 * before the root port, so a link whose port cannot be found still reports its speed. Nothing is
 * cached; each lookup reads sysfs again.
 */
#include "MTPKit/usb/USBConnection.h"

#include "MTPKit/usb/SysfsUSB.h"
#include "MTPKit/usb/detail/USBRegistry.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <system_error>

namespace mtpkit {

namespace {

namespace fs = std::filesystem;

// Shared by isUSB3() and the slow-link note, so both draw the line at the same rate.
constexpr std::int64_t usb3BitsPerSecond = 5'000'000'000;

const char *const hubNote =
    "The phone is connected through a hub or dock, so the port details are the hub's. "
    "Plug the phone straight into the computer to check its own cable.";
const char *const usb2Note =
    "Only USB 2 came up, although the computer's port offers USB 3: either the cable "
    "carries USB 2 data only, or the phone's own port is USB 2.";

// The kernel gives the link speed in Mb/s: "1.5", "12", "480", "5000", "10000", …
std::optional<std::int64_t> bitsPerSecond(const std::optional<std::string> &megabits) {
    if (!megabits)
        return std::nullopt;
    double value = 0;
    const char *last = megabits->data() + megabits->size();
    // from_chars ignores the locale, so "1.5" parses the same everywhere. The whole text must be
    // used up, and the negated range test also rejects NaN. The upper bound keeps the product
    // below 1e15, which fits the result: "480" gives 480'000'000.
    const auto [end, error] = std::from_chars(megabits->data(), last, value);
    if (error != std::errc() || end != last || !(value > 0 && value < 1e9))
        return std::nullopt;
    return static_cast<std::int64_t>(std::llround(value * 1e6));
}

std::string speedText(std::optional<std::int64_t> bits) {
    static const std::pair<std::int64_t, const char *> table[] = {
        {1'500'000, "Low speed (1.5 Mb/s)"},
        {12'000'000, "Full speed (12 Mb/s)"},
        {480'000'000, "High speed, USB 2 (480 Mb/s)"},
        {5'000'000'000, "SuperSpeed, USB 3 (5 Gb/s)"},
        {10'000'000'000, "SuperSpeed+, USB 3 (10 Gb/s)"},
    };
    if (!bits)
        return "unknown";
    // Rates must match exactly; another rate falls through to whole megabits, so 20'000'000'000
    // gives "20000 Mb/s".
    for (const auto &[rate, text] : table)
        if (*bits == rate)
            return text;
    return std::to_string(*bits / 1'000'000) + " Mb/s";
}

// "USB2" for a root hub of version " 2.00", "USB3" for " 3.10", …
std::optional<std::string> transport(const SysfsUSB &sysfs, const std::string &rootHub) {
    const auto version = sysfs.text(rootHub, "version");
    if (!version)
        return std::nullopt;
    // Looking for the first digit from 1 to 9 skips the padding space: " 2.10" gives "USB2".
    const auto digit =
        std::find_if(version->begin(), version->end(), [](char c) { return c >= '1' && c <= '9'; });
    if (digit == version->end())
        return std::nullopt;
    return "USB" + std::string(1, *digit);
}

// The sysfs name of the device at or above `entry` (an interface "1-2:1.0" names its device).
std::optional<std::string> deviceAbove(const fs::path &entry) {
    std::error_code error;
    // canonical() resolves the links under bus/usb/devices first; otherwise the parents would be
    // those of the link, not of the hardware. From …/1-2/1-2:1.0/host0 the climb passes "host0",
    // cuts "1-2:1.0" at the colon and returns "1-2". A path that does not exist, or reaching the
    // root, gives nothing.
    for (fs::path folder = fs::canonical(entry, error); !error && folder.has_relative_path();
         folder = folder.parent_path()) {
        const std::string name = folder.filename().string();
        const std::string device = name.substr(0, name.find(':'));
        if (SysfsUSB::isDeviceName(device))
            return device;
    }
    return std::nullopt;
}

struct Port {
    std::string name;
    std::vector<std::string> provisioned;
    std::vector<std::string> active;
};

// The computer's own port that the device's chain starts at. A USB 3 port shows as two
// ports, one on a USB 2 root hub and its peer on a USB 3 root hub; the chain came up on
// the root hub of the device's own bus.
std::optional<Port> portOf(const SysfsUSB &sysfs, const std::string &device) {
    const auto dash = device.find('-');
    const std::string bus = device.substr(0, dash);
    // For "1-2.3" the bus is "1" and the root port "2", which leads to usb1/1-0:1.0/usb1-port2.
    // Without a "." find() returns npos, the length becomes huge and substr stops at the end of
    // the name, so "1-2" also gives "2".
    const std::string rootPort = device.substr(dash + 1, device.find('.') - dash - 1);
    const std::string rootHub = "usb" + bus;
    const std::string name = rootHub + "-port" + rootPort;
    const fs::path portFolder = sysfs.entry(rootHub) / (bus + "-0:1.0") / name;
    std::error_code error;
    const auto active = transport(sysfs, rootHub);
    if (!fs::is_directory(portFolder, error) || !active)
        return std::nullopt;
    // The root hub's own transport counts as both offered and active; the peer can only add to
    // what is offered.
    Port port{name, {*active}, {*active}};
    const fs::path peer = fs::read_symlink(portFolder / "peer", error);
    // A port without a readable peer link keeps just its own transport. The peer's name, such as
    // "usb2-port1", is cut at the dash to get its root hub.
    if (!error) {
        const std::string peerName = peer.filename().string();
        if (const auto other = transport(sysfs, peerName.substr(0, peerName.find('-'))))
            port.provisioned.push_back(*other);
    }
    // unique() drops only neighbouring duplicates, hence the sort before it.
    std::sort(port.provisioned.begin(), port.provisioned.end());
    port.provisioned.erase(std::unique(port.provisioned.begin(), port.provisioned.end()),
                           port.provisioned.end());
    return port;
}

// Fills in as much as can be read: without a device the result is the default "unknown"
// connection, and without a port the port fields, viaHub and note stay empty.
USBConnection describe(const SysfsUSB &sysfs, const std::optional<std::string> &device) {
    if (!device)
        return USBConnection();
    const auto bits = bitsPerSecond(sysfs.text(*device, "speed"));
    USBConnection connection(speedText(bits), bits);
    const auto port = portOf(sysfs, *device);
    if (!port)
        return connection;
    connection.port = port->name;
    connection.portProvisioned = port->provisioned;
    connection.portActive = port->active;
    // A dot marks a port below the root port: "1-2.3" sits behind a hub, "1-2" does not.
    connection.viaHub = device->find('.') != std::string::npos;
    const auto offers = [](const std::vector<std::string> &transports) {
        return std::find(transports.begin(), transports.end(), "USB3") != transports.end();
    };
    // The hub case comes first because the ports compared below would describe the hub's link. An
    // unknown speed counts as not USB 3, which leaves the decision to the transports.
    if (*connection.viaHub)
        connection.note = hubNote;
    else if (!(bits && *bits >= usb3BitsPerSecond) && offers(port->provisioned) && !offers(port->active))
        connection.note = usb2Note;
    return connection;
}

} // namespace

USBConnection::USBConnection(std::string speed, std::optional<std::int64_t> bitsPerSecond)
    : speed(std::move(speed)), bitsPerSecond(bitsPerSecond) {}

bool USBConnection::isUSB3() const { return bitsPerSecond && *bitsPerSecond >= usb3BitsPerSecond; }

std::optional<double> USBConnection::maxMBps() const {
    if (!bitsPerSecond)
        return std::nullopt;
    // Eight bits to the byte and decimal megabytes: 480'000'000 gives 60.
    return double(*bitsPerSecond) / 8 / 1'000'000;
}

USBConnection USBConnection::of(const fs::path &entry, const SystemRoots &roots) {
    return describe(SysfsUSB(roots.sys), deviceAbove(entry));
}

std::optional<USBConnection> USBConnection::of(std::uint64_t registryID, const SystemRoots &roots) {
    const auto location = USBRegistry::location(registryID);
    const SysfsUSB sysfs(roots.sys);
    // The address tells attachments apart: if another device now sits in the same port, devnum
    // differs. If the port is empty, devnum cannot be read, and an empty optional compares unequal
    // to a number, so that case ends here too.
    if (!location ||
        sysfs.decimal(location->deviceName(), "devnum") != std::uint32_t(location->deviceAddress))
        return std::nullopt;
    return describe(sysfs, location->deviceName());
}

namespace {

template <typename T> void put(nlohmann::json &json, const char *key, const std::optional<T> &value) {
    if (value)
        json[key] = *value;
}

// A missing key and a null both clear the field, so nothing of the object's earlier state
// survives.
template <typename T> void take(const nlohmann::json &json, const char *key, std::optional<T> &value) {
    const auto found = json.find(key);
    value =
        found == json.end() || found->is_null() ? std::nullopt : std::optional<T>(found->template get<T>());
}

} // namespace

void to_json(nlohmann::json &json, const USBConnection &connection) {
    json = nlohmann::json{{"speed", connection.speed}};
    put(json, "bitsPerSecond", connection.bitsPerSecond);
    put(json, "port", connection.port);
    put(json, "portProvisioned", connection.portProvisioned);
    put(json, "portActive", connection.portActive);
    put(json, "viaHub", connection.viaHub);
    put(json, "note", connection.note);
}

void from_json(const nlohmann::json &json, USBConnection &connection) {
    connection.speed = json.at("speed").get<std::string>();
    take(json, "bitsPerSecond", connection.bitsPerSecond);
    take(json, "port", connection.port);
    take(json, "portProvisioned", connection.portProvisioned);
    take(json, "portActive", connection.portActive);
    take(json, "viaHub", connection.viaHub);
    take(json, "note", connection.note);
}

} // namespace mtpkit
