#include "MTPKit/MounterRelease.h"

#include "MTPKit/USBHolder.h"

#include <charconv>
#include <csignal>
#include <fstream>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <system_error>
#include <unistd.h>

namespace mtpkit {

namespace {

// The system's own process table: the only one whose process IDs name processes that
// can be signalled.
const std::filesystem::path systemProcessTable = "/proc";

// Called directly: the C library's header of this version lacks C linkage for them.
int openProcessHandle(std::int32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void sendSignal(int handle, int signal) { ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0); }

// Whether `procRoot` is the system's process table rather than a prepared tree, whose
// process IDs may belong to any process at all.
bool isSystemProcessTable(const std::filesystem::path &procRoot) {
    std::error_code error;
    return std::filesystem::equivalent(procRoot, systemProcessTable, error) && !error;
}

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

// Whether the process is a mounter of our own user named exactly `name`, read from the
// system's process table.
bool isOurMounter(std::int32_t pid, const std::string &name) {
    struct stat status {};
    if (::stat((systemProcessTable / std::to_string(pid)).c_str(), &status) != 0 ||
        status.st_uid != ::getuid())
        return false;
    return USBHolder::processName(systemProcessTable, pid) == name;
}

} // namespace

bool MounterRelease::waitForRelease(const std::function<bool()> &released, Seconds timeout, Clock &clock) {
    const MonotonicTime deadline =
        clock.monotonic() + std::chrono::duration_cast<MonotonicTime::duration>(timeout);
    if (released())
        return true;
    while (clock.monotonic() < deadline) {
        clock.sleep(pollInterval);
        if (released())
            return true;
    }
    return false;
}

void MounterRelease::release(const USBOwner &owner, const std::function<bool()> &released, Clock &clock,
                             const std::filesystem::path &procRoot) {
    if (!owner.isSystemDaemon() || !owner.pid || !isSystemProcessTable(procRoot))
        return;
    const int handle = openProcessHandle(*owner.pid);
    if (handle < 0)
        return;
    // The handle is opened first and the process it holds checked afterwards, so that the
    // check and the signal are about one process: if the ID was reused before the handle
    // was made, the check sees the new process and refuses it.
    const std::optional<std::int32_t> pid = processOf(handle);
    if (pid == owner.pid && isOurMounter(*pid, owner.name)) {
        sendSignal(handle, SIGTERM);
        if (!waitForRelease(released, patience, clock)) {
            sendSignal(handle, SIGKILL);
            waitForRelease(released, patience, clock);
        }
    }
    ::close(handle);
}

} // namespace mtpkit
