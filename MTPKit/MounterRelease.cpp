#include "MTPKit/MounterRelease.h"

#include "MTPKit/USBHolder.h"

#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace mtpkit {

namespace {

// Called directly: the C library's header of this version lacks C linkage for them.
int openProcessHandle(std::int32_t pid) { return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)); }
void sendSignal(int handle, int signal) { ::syscall(SYS_pidfd_send_signal, handle, signal, nullptr, 0); }

// The handle is opened first and the process checked afterwards: if the ID was reused
// before the handle was made, the check sees the new process and refuses it.
bool isOurMounter(const std::filesystem::path &procRoot, std::int32_t pid, const std::string &name) {
    struct stat status {};
    if (::stat((procRoot / std::to_string(pid)).c_str(), &status) != 0 || status.st_uid != ::getuid())
        return false;
    return USBHolder::processName(procRoot, pid) == name;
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
    if (!owner.isSystemDaemon() || !owner.pid)
        return;
    const int handle = openProcessHandle(*owner.pid);
    if (handle < 0)
        return;
    if (isOurMounter(procRoot, *owner.pid, owner.name)) {
        sendSignal(handle, SIGTERM);
        if (!waitForRelease(released, patience, clock)) {
            sendSignal(handle, SIGKILL);
            waitForRelease(released, patience, clock);
        }
    }
    ::close(handle);
}

} // namespace mtpkit
