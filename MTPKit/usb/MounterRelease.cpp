#include "MTPKit/usb/detail/MounterRelease.h"

#include "MTPKit/usb/ProcessHandle.h"

#include <csignal>
#include <optional>
#include <system_error>

namespace mtpkit {

namespace {

// The system's own process table: the only one whose process IDs name processes that
// can be signalled.
const std::filesystem::path systemProcessTable = "/proc";

// Whether `procRoot` is the system's process table rather than a prepared tree, whose
// process IDs may belong to any process at all.
bool isSystemProcessTable(const std::filesystem::path &procRoot) {
    std::error_code error;
    return std::filesystem::equivalent(procRoot, systemProcessTable, error) && !error;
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
    const std::optional<ProcessHandle> process = ProcessHandle::open(*owner.pid, owner.name);
    if (!process)
        return;
    process->signal(SIGTERM);
    if (!waitForRelease(released, patience, clock)) {
        process->signal(SIGKILL);
        waitForRelease(released, patience, clock);
    }
}

} // namespace mtpkit
