#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

namespace mtpkit::sim {

// corvane-virtual-phone run by a test as a child process of its own, serving a phone
// folder. Only that child is ever signalled, and it never outlives the object.
class VirtualPhoneProcess {
public:
    // Starts the tool of the test program's build tree with `--dir folder` and `arguments`
    // and returns once it serves its sockets. Throws std::runtime_error when the tool
    // cannot start or ends before it serves.
    VirtualPhoneProcess(const std::filesystem::path &folder, const std::vector<std::string> &arguments);
    // Kills the process unless it was stopped, and waits for it.
    ~VirtualPhoneProcess();
    VirtualPhoneProcess(const VirtualPhoneProcess &) = delete;
    VirtualPhoneProcess &operator=(const VirtualPhoneProcess &) = delete;

    // Sends `signal` and waits for the process to end; returns its wait status.
    int stop(int signal);

    // build/<tree>/tools/corvane-virtual-phone for a test program in build/<tree>/<folder>.
    static std::filesystem::path tool();

private:
    void waitUntilServing();

    pid_t pid = -1;
    int output = -1; // the read end of the process's standard output
};

} // namespace mtpkit::sim
