#pragma once

#include "MTPKit/runtime/Clock.h"
#include "testsupport/phone/FakeClock.h"

#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace mtpkit::test {

// A stand-in for the desktop's phone mounter: a child process with the mounter's name
// that holds the phone's device node open until it is killed.
class DummyMounter {
public:
    DummyMounter(const std::filesystem::path &node, const char *name, bool ignoresTerm,
                 std::optional<uid_t> user = {}) {
        pid = ::fork();
        if (pid == 0) {
            ::prctl(PR_SET_NAME, name);
            if (ignoresTerm)
                ::signal(SIGTERM, SIG_IGN);
            if (::open(node.c_str(), O_RDONLY) < 0 || (user && ::setuid(*user) != 0))
                ::_exit(2);
            for (;;)
                ::pause();
        }
        // Ready once its name and open file show.
        const std::filesystem::path folder = "/proc/" + std::to_string(pid);
        for (int i = 0; i < 2000 && !holds(folder, node, name); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~DummyMounter() {
        if (pid > 0 && !status) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
    }
    // The signal that ended it, or 0 while it runs.
    int endedBy() {
        if (!status) {
            int raw = 0;
            if (::waitpid(pid, &raw, WNOHANG) == pid)
                status = raw;
        }
        return status && WIFSIGNALED(*status) ? WTERMSIG(*status) : 0;
    }
    pid_t pid = -1;

private:
    static bool holds(const std::filesystem::path &folder, const std::filesystem::path &node,
                      const std::string &name) {
        std::ifstream comm(folder / "comm");
        std::string text;
        std::error_code error;
        if (!std::getline(comm, text) || text != name)
            return false;
        for (std::filesystem::directory_iterator it(folder / "fd", error), end; !error && it != end;
             it.increment(error))
            if (std::filesystem::read_symlink(it->path(), error) == node)
                return true;
        return false;
    }
    std::optional<int> status;
};

// Waits in fake time, but lets real time pass too, since the kernel ends a killed
// process on its own schedule.
class PatientFakeClock final : public Clock {
public:
    Date now() const override { return fake.now(); }
    MonotonicTime monotonic() const override { return fake.monotonic(); }
    void sleep(Seconds duration) override {
        fake.sleep(duration);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sim::FakeClock fake;
};

} // namespace mtpkit::test
