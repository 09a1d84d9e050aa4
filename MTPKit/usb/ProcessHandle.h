#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace mtpkit {

// A handle on one running process of our own user, taken only when that process is named
// exactly as expected. The handle is opened first and its process checked afterwards, so
// the check and any signal are about one process: a process ID reused in the meantime by
// another process is refused, and a process that ends after the check can no longer be
// reached through the handle. Only the system's process table is ever consulted.
class ProcessHandle {
public:
    static std::optional<ProcessHandle> open(std::int32_t pid, const std::string &name);

    ProcessHandle(ProcessHandle &&other) noexcept;
    ProcessHandle &operator=(ProcessHandle &&other) noexcept;
    ProcessHandle(const ProcessHandle &) = delete;
    ProcessHandle &operator=(const ProcessHandle &) = delete;
    ~ProcessHandle();

    void signal(int number) const;

private:
    explicit ProcessHandle(int handle) : handle(handle) {}
    int handle = -1;
};

} // namespace mtpkit
