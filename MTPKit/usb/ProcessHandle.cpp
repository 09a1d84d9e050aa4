#include "MTPKit/usb/ProcessHandle.h"

#include "MTPKit/usb/USBHolder.h"

#include <charconv>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>

namespace mtpkit {

namespace {

const std::filesystem::path systemProcessTable = "/proc";

// Called directly: the C library's header of this version lacks C linkage for them.
int openProcessHandle(std::int32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void sendSignal(int handle, int signal) { ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0); }

// The process a handle holds, as the kernel tells it (the "Pid:" line of the handle's
// fdinfo); empty once that process has ended.
std::optional<std::int32_t> processOf(int handle) {
    std::ifstream info(systemProcessTable / "self" / "fdinfo" / std::to_string(handle));
    std::string line;
    while (std::getline(info, line)) {
        if (!line.starts_with("Pid:"))
            continue;
        const std::size_t start = line.find_first_not_of(" \t", 4);
        if (start == std::string::npos)
            return std::nullopt;
        std::int32_t pid = 0;
        const auto [end, error] = std::from_chars(line.data() + start, line.data() + line.size(), pid);
        if (error != std::errc() || end != line.data() + line.size() || pid <= 0)
            return std::nullopt;
        return pid;
    }
    return std::nullopt;
}

// Whether the process belongs to our own user and is named exactly `name`.
bool isOursNamed(std::int32_t pid, const std::string &name) {
    struct stat status {};
    if (::stat((systemProcessTable / std::to_string(pid)).c_str(), &status) != 0 ||
        status.st_uid != ::getuid())
        return false;
    return USBHolder::processName(systemProcessTable, pid) == name;
}

} // namespace

std::optional<ProcessHandle> ProcessHandle::open(std::int32_t pid, const std::string &name) {
    if (pid <= 0)
        return std::nullopt;
    ProcessHandle handle(openProcessHandle(pid));
    if (handle.handle < 0)
        return std::nullopt;
    if (processOf(handle.handle) != pid || !isOursNamed(pid, name))
        return std::nullopt;
    return handle;
}

ProcessHandle::ProcessHandle(ProcessHandle &&other) noexcept : handle(std::exchange(other.handle, -1)) {}

ProcessHandle &ProcessHandle::operator=(ProcessHandle &&other) noexcept {
    if (this != &other) {
        if (handle >= 0)
            ::close(handle);
        handle = std::exchange(other.handle, -1);
    }
    return *this;
}

ProcessHandle::~ProcessHandle() {
    if (handle >= 0)
        ::close(handle);
}

void ProcessHandle::signal(int number) const { sendSignal(handle, number); }

} // namespace mtpkit
