#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace mtpkit {

// Reads USB devices and interfaces out of sysfs (<root>/bus/usb/devices/<name>). Every
// value is the kernel's copy of what a device reported, so each reader returns nothing
// for a file that is missing, unreadable or not in the expected form.
class SysfsUSB {
public:
    explicit SysfsUSB(std::filesystem::path sysRoot = "/sys");

    std::filesystem::path devicesFolder() const;
    std::filesystem::path entry(const std::string &name) const;

    // The attribute's text without its trailing line break.
    std::optional<std::string> text(const std::string &name, const std::string &attribute) const;
    // Attributes the kernel writes in hexadecimal (idVendor, bInterfaceClass).
    std::optional<std::uint32_t> hex(const std::string &name, const std::string &attribute) const;
    // Attributes the kernel writes in decimal (busnum, devnum).
    std::optional<std::uint32_t> decimal(const std::string &name, const std::string &attribute) const;
    // The name of the driver bound to the entry ("usbfs" while a program has claimed an interface).
    std::optional<std::string> driver(const std::string &name) const;
    // The USB devices present ("1-2", "1-2.3"; root hubs are left out), sorted by name.
    std::vector<std::string> devices() const;
    // The interfaces of a device ("1-2" has "1-2:1.0", "1-2:1.1", …), sorted by name.
    std::vector<std::string> interfacesOf(const std::string &device) const;

    // "<bus>-<port>[.<port>…]", the form of a device's name (root hubs are "usb<bus>").
    static bool isDeviceName(const std::string &name);

private:
    std::filesystem::path root;
};

} // namespace mtpkit
