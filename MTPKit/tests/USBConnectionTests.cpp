/*
 * Checks how a USB link is read from sysfs and turned into a description: speed text, rate, port
 * details and a note. Expected values are built whole and compared whole, so a change to one field
 * shows up wherever that field is set. The lookups by path read either the prepared fixture tree
 * or a small tree the test writes itself. The lookups by registry ID go through USBRegistry first,
 * and the last test takes the same values to JSON and back.
 */
#include "MTPKit/usb/USBConnection.h"
#include "MTPKit/usb/detail/USBRegistry.h"

#include "MTPKit/tests/USBFixtures.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>

using namespace mtpkit;
using namespace mtpkit::test;

namespace mtpkit {
// googletest finds this through argument-dependent lookup, so it has to stand in the namespace of
// USBConnection. A failed comparison then shows the fields as JSON.
void PrintTo(const USBConnection &connection, std::ostream *out) {
    *out << nlohmann::json(connection).dump();
}
} // namespace mtpkit

namespace {

// Both notes are compared letter by letter, so a change of wording has to be made here too.
const char *const hubNote =
    "The phone is connected through a hub or dock, so the port details are the hub's. Plug "
    "the phone straight into the computer to check its own cable.";
const char *const usb2Note =
    "Only USB 2 came up, although the computer's port offers USB 3: either the cable "
    "carries USB 2 data only, or the phone's own port is USB 2.";

// The constructor takes just the speed and the rate; the remaining fields are assigned afterwards,
// so that a case in the table can be written as one expression.
USBConnection connection(std::string speed, std::optional<std::int64_t> bits, std::string port,
                         std::vector<std::string> provisioned, std::vector<std::string> active, bool viaHub,
                         std::optional<std::string> note) {
    USBConnection c(std::move(speed), bits);
    c.port = std::move(port);
    c.portProvisioned = std::move(provisioned);
    c.portActive = std::move(active);
    c.viaHub = viaHub;
    c.note = std::move(note);
    return c;
}

} // namespace

TEST(USBConnection, DescribesTheLinkFromSysfs) {
    const std::filesystem::path devices = fixtureRoots().sys / "bus/usb/devices";
    const std::pair<std::filesystem::path, USBConnection> cases[] = {
        // USB 2 on a port whose USB 3 peer did not come up.
        {devices / "1-2", connection("High speed, USB 2 (480 Mb/s)", 480'000'000, "usb1-port2",
                                     {"USB2", "USB3"}, {"USB2"}, false, usb2Note)},
        // Described from one of its interfaces; a USB 2 port has no USB 3 to miss.
        {devices / "1-3:1.0", connection("Full speed (12 Mb/s)", 12'000'000, "usb1-port3", {"USB2"}, {"USB2"},
                                         false, std::nullopt)},
        // Behind a hub, found from a disk below it: the hub's port and the hub note.
        {devices / "1-4.1/1-4.1:1.0/host0/block/sda",
         connection("High speed, USB 2 (480 Mb/s)", 480'000'000, "usb1-port4", {"USB2"}, {"USB2"}, true,
                    hubNote)},
        {devices / "2-2", connection("SuperSpeed, USB 3 (5 Gb/s)", 5'000'000'000, "usb2-port2",
                                     {"USB2", "USB3"}, {"USB3"}, false, std::nullopt)},
        // No speed and no port folder.
        {devices / "1-5", USBConnection("unknown")},
        {fixtureRoots().sys, USBConnection("unknown")},
    };
    // The path may name a device, an interface or something far below either. The last two cases
    // show that a path without link details gives the bare "unknown" value and does not fail.
    for (const auto &[entry, expected] : cases)
        EXPECT_EQ(USBConnection::of(entry, fixtureRoots()), expected) << entry;
}

TEST(USBConnection, SpeedTextsAndRates) {
    TemporaryFolder folder;
    const SystemRoots roots{folder.path()};
    const auto device = folder.path() / "bus/usb/devices/3-1";
    std::filesystem::create_directories(device);
    // A rate without a name of its own, such as 20000, keeps its number as text and still counts
    // as USB 3. Text that is no number and a negative number both give "unknown" with no rate at
    // all.
    const struct {
        const char *speed;
        const char *text;
        std::optional<std::int64_t> bits;
        bool usb3;
        // This is the bit rate divided by 8 and by a million: 480,000,000 bits become 60 MB/s, and
        // 1,500,000 become 0.1875.
        std::optional<double> megabytes;
    } cases[] = {
        {"1.5", "Low speed (1.5 Mb/s)", 1'500'000, false, 0.1875},
        {"12", "Full speed (12 Mb/s)", 12'000'000, false, 1.5},
        {"480", "High speed, USB 2 (480 Mb/s)", 480'000'000, false, 60},
        {"5000", "SuperSpeed, USB 3 (5 Gb/s)", 5'000'000'000, true, 625},
        {"10000", "SuperSpeed+, USB 3 (10 Gb/s)", 10'000'000'000, true, 1250},
        {"20000", "20000 Mb/s", 20'000'000'000, true, 2500},
        {"fast", "unknown", std::nullopt, false, std::nullopt},
        {"-480", "unknown", std::nullopt, false, std::nullopt},
    };
    for (const auto &c : cases) {
        // The stream is a temporary, so it is closed and flushed at the end of this statement,
        // before the speed is read back.
        std::ofstream(device / "speed") << c.speed << "\n";
        const USBConnection connection = USBConnection::of(device, roots);
        EXPECT_EQ(connection.speed, c.text) << c.speed;
        EXPECT_EQ(connection.bitsPerSecond, c.bits) << c.speed;
        EXPECT_EQ(connection.isUSB3(), c.usb3) << c.speed;
        EXPECT_EQ(connection.maxMBps(), c.megabytes) << c.speed;
    }
}

TEST(USBConnection, OfARegistryIDOnlyWhileThatAttachmentLasts) {
    const std::uint64_t phone = USBRegistry::idFor({"1-2:1.0", 1, 5});
    // Same interface and bus as the phone above, but address 4 where the fixture tree has 5. The
    // address is what tells two attachments at one port apart.
    const std::uint64_t earlierAttachment = USBRegistry::idFor({"1-2:1.0", 1, 4});
    ASSERT_TRUE(USBConnection::of(phone, fixtureRoots()));
    EXPECT_EQ(USBConnection::of(phone, fixtureRoots())->port, "usb1-port2");
    EXPECT_EQ(USBConnection::of(earlierAttachment, fixtureRoots()), std::nullopt);
    // The fixture tree still lists the phone after this, so the empty result comes from the
    // registry having dropped the ID.
    USBRegistry::forget(phone);
    EXPECT_EQ(USBConnection::of(phone, fixtureRoots()), std::nullopt);
}

TEST(USBConnection, JSONLeavesOutUnsetKeysAndNeedsSpeed) {
    EXPECT_EQ(nlohmann::json(USBConnection("unknown")), nlohmann::json::parse(R"({"speed":"unknown"})"));
    const USBConnection full = connection("High speed, USB 2 (480 Mb/s)", 480'000'000, "usb1-port2",
                                          {"USB2", "USB3"}, {"USB2"}, false, usb2Note);
    const nlohmann::json json = full;
    // The seven keys are those that the helper fills in. viaHub is false here and is written all
    // the same: just an unset value is left out.
    EXPECT_EQ(json.size(), 7u);
    EXPECT_EQ(json["bitsPerSecond"], 480'000'000);
    EXPECT_EQ(json.get<USBConnection>(), full);
    // A null counts as a missing key, while a value of the wrong type, as in the last check, is an
    // error.
    EXPECT_EQ(nlohmann::json::parse(R"({"speed":"x","viaHub":null})").get<USBConnection>(),
              USBConnection("x"));
    EXPECT_THROW(nlohmann::json::parse(R"({"bitsPerSecond":1})").get<USBConnection>(),
                 nlohmann::json::exception);
    EXPECT_THROW(nlohmann::json::parse(R"({"speed":"x","viaHub":"yes"})").get<USBConnection>(),
                 nlohmann::json::exception);
}
