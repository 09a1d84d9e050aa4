/*
 * Finds which other process holds a USB interface by matching the open files in /proc with the
 * device's node. find() asks sysfs first, scans the processes only when the interface is claimed,
 * and names a match through processName(). ownerLookup() wraps the same search in a callable that
 * repeats it on each call.
 */
#include "MTPKit/usb/USBHolder.h"

#include "MTPKit/usb/SysfsUSB.h"

#include <charconv>
#include <fstream>
#include <string>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace mtpkit {

namespace {

namespace fs = std::filesystem;

std::optional<std::int32_t> processID(const std::string &name) {
    std::int32_t pid = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), pid);
    // The whole folder name must be a positive number that fits, so "1234" is a process while
    // "self" and "12a" are not.
    if (error != std::errc() || end != name.data() + name.size() || pid <= 0)
        return std::nullopt;
    return pid;
}

// Whether one of the process's open files is `node`. A process that ends during the
// scan, or whose files we may not see, has none.
bool hasOpen(const fs::path &processFolder, const fs::path &node) {
    std::error_code error;
    for (fs::directory_iterator it(processFolder / "fd", error), end; !error && it != end;
         it.increment(error)) {
        std::error_code linkError;
        // The link's target is compared as a path, without resolving it, so `node` must be spelled
        // as the kernel shows it.
        if (fs::read_symlink(it->path(), linkError) == node && !linkError)
            return true;
    }
    return false;
}

} // namespace

std::optional<USBHolder> USBHolder::find(const USBInterfaceLocation &location, const SystemRoots &roots) {
    if (SysfsUSB(roots.sys).driver(location.interfaceName) != "usbfs")
        return std::nullopt;
    const fs::path node = roots.dev / location.deviceNode();
    const std::int32_t self = ::getpid();
    bool openHere = false;
    std::optional<USBOwner> named;
    std::error_code error;
    for (fs::directory_iterator it(roots.proc, error), end; !error && it != end; it.increment(error)) {
        const auto pid = processID(it->path().filename().string());
        if (!pid || !hasOpen(it->path(), node))
            continue;
        // Our own match is only noted, since another process may have the node open too.
        if (*pid == self) {
            openHere = true;
            continue;
        }
        const auto name = processName(roots.proc, *pid);
        // The lowest process ID wins, so that the same holder is named on every look.
        if (name && (!named || *pid < *named->pid))
            named = USBOwner{*name, *pid};
    }
    // A named process outranks our own open node. With neither, the result is a holder without an
    // owner, which differs from no holder.
    if (named)
        return USBHolder{named};
    if (openHere)
        return std::nullopt;
    return USBHolder{std::nullopt};
}

std::optional<std::string> USBHolder::processName(const fs::path &procRoot, std::int32_t pid) {
    std::ifstream file(procRoot / std::to_string(pid) / "comm");
    std::string name;
    if (!std::getline(file, name) || name.empty())
        return std::nullopt;
    return name;
}

std::function<std::optional<USBOwner>()> USBHolder::ownerLookup(USBInterfaceLocation location,
                                                                SystemRoots roots) {
    // The callable keeps its own copies, so it can outlive the caller's arguments.
    return [location = std::move(location), roots = std::move(roots)]() -> std::optional<USBOwner> {
        const auto holder = find(location, roots);
        if (!holder)
            return std::nullopt;
        return holder->owner ? *holder->owner : USBOwner{"another app", std::nullopt};
    };
}

} // namespace mtpkit
