/*
 * Looks up USB devices, their interfaces, attributes and drivers in a sysfs tree under a given
 * root. Devices and interfaces lie side by side in one folder and are told apart by the form of
 * their names alone. The names that devices() and interfacesOf() return are the keys for text(),
 * hex(), decimal() and driver(). Nothing is cached, so each call sees the tree as it is then, and
 * an entry that has vanished gives an empty result instead of an exception.
 */
#include "MTPKit/usb/SysfsUSB.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <functional>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace mtpkit {

namespace {

// Attributes fill at most one page; anything longer is not an attribute we know.
constexpr std::size_t attributeLimit = 4096;

// The whole text must be one number that fits 32 bits: in base 16 "00ff" gives 255, while "500mA"
// in base 10 is refused for its rest.
std::optional<std::uint32_t> parseNumber(const std::optional<std::string> &text, int base) {
    if (!text)
        return std::nullopt;
    const char *first = text->data();
    const char *last = first + text->size();
    // from_chars does not skip blanks itself, so padded values would fail without this.
    while (first != last && *first == ' ')
        ++first;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(first, last, value, base);
    if (error != std::errc() || end != last || first == last)
        return std::nullopt;
    return value;
}

bool isNumber(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Numbers joined by `separator`, none of them empty.
bool isNumberList(std::string_view text, char separator) {
    for (std::size_t start = 0;;) {
        const auto end = text.find(separator, start);
        // For the last part `end` is npos, and substr cuts the oversized count to what is left. A
        // trailing separator leaves an empty part, so "1." is refused.
        if (!isNumber(text.substr(start, end - start)))
            return false;
        if (end == std::string_view::npos)
            return true;
        start = end + 1;
    }
}

// "<device>:<configuration>.<interface>"
bool isInterfaceOf(const std::string &name, const std::string &device) {
    // The length check guarantees a character at the colon's place and at least one after it. For
    // device "1-2" the name "1-2:1.0" passes, but "1-2.3:1.0", an interface of another device,
    // does not.
    if (name.size() <= device.size() + 1 || name.compare(0, device.size(), device) != 0 ||
        name[device.size()] != ':')
        return false;
    const std::string_view rest = std::string_view(name).substr(device.size() + 1);
    return std::count(rest.begin(), rest.end(), '.') == 1 && isNumberList(rest, '.');
}

// A folder that cannot be opened gives an empty list; an error on the way ends the walk and keeps
// the names found so far.
std::vector<std::string> entriesNamed(const std::filesystem::path &folder,
                                      const std::function<bool(const std::string &)> &wanted) {
    std::vector<std::string> names;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        std::string name = it->path().filename().string();
        if (wanted(name))
            names.push_back(std::move(name));
    }
    // Directory order is unspecified, so sorting keeps results stable. The order is by character:
    // "1-10" comes before "1-2".
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

SysfsUSB::SysfsUSB(std::filesystem::path sysRoot) : root(std::move(sysRoot)) {}

std::filesystem::path SysfsUSB::devicesFolder() const { return root / "bus/usb/devices"; }

std::filesystem::path SysfsUSB::entry(const std::string &name) const { return devicesFolder() / name; }

std::optional<std::string> SysfsUSB::text(const std::string &name, const std::string &attribute) const {
    // O_NOFOLLOW refuses a link as the attribute itself; links earlier in the path, such as the
    // device entry, are still followed.
    const int fd = ::open((entry(name) / attribute).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return std::nullopt;
    // The one extra byte reveals a file that exceeds the limit.
    std::string value(attributeLimit + 1, '\0');
    std::size_t filled = 0;
    ssize_t count = 0;
    while (filled < value.size() && (count = ::read(fd, value.data() + filled, value.size() - filled)) != 0) {
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        filled += static_cast<std::size_t>(count);
    }
    ::close(fd);
    if (count < 0 || filled > attributeLimit)
        return std::nullopt;
    value.resize(filled);
    // Removes a single newline. An empty attribute stays an empty text, distinct from the empty
    // optional of a failed read.
    if (!value.empty() && value.back() == '\n')
        value.pop_back();
    return value;
}

std::optional<std::uint32_t> SysfsUSB::hex(const std::string &name, const std::string &attribute) const {
    return parseNumber(text(name, attribute), 16);
}

std::optional<std::uint32_t> SysfsUSB::decimal(const std::string &name, const std::string &attribute) const {
    return parseNumber(text(name, attribute), 10);
}

// The link's target ends in the driver's name; without a link there is no driver to name.
std::optional<std::string> SysfsUSB::driver(const std::string &name) const {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(entry(name) / "driver", error);
    if (error)
        return std::nullopt;
    return target.filename().string();
}

// Accepts "1-2.4" but neither "usb1", which has no dash, nor "1-2:1.0", where the colon breaks the
// number.
bool SysfsUSB::isDeviceName(const std::string &name) {
    const auto dash = name.find('-');
    return dash != std::string::npos && isNumber(std::string_view(name).substr(0, dash)) &&
           isNumberList(std::string_view(name).substr(dash + 1), '.');
}

std::vector<std::string> SysfsUSB::devices() const { return entriesNamed(devicesFolder(), isDeviceName); }

std::vector<std::string> SysfsUSB::interfacesOf(const std::string &device) const {
    return entriesNamed(devicesFolder(),
                        [&](const std::string &name) { return isInterfaceOf(name, device); });
}

} // namespace mtpkit
