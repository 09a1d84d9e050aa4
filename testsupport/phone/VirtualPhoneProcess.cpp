/*
 * Starts the virtual phone as a child whose standard output is a pipe, and holds the constructor
 * back until a full line arrives on it. A pid above zero means there is a child still to be
 * reaped; stop() reaps it and sets the pid to -1, so later calls do nothing. The pipe's read end
 * stays open until the destructor.
 */
#include "testsupport/phone/VirtualPhoneProcess.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace mtpkit::sim {

namespace {

// Long enough for a sanitized build on a busy machine; a tool that does not serve by then
// has failed.
constexpr int startLimitMilliseconds = 20000;

} // namespace

VirtualPhoneProcess::VirtualPhoneProcess(const std::filesystem::path &folder,
                                         const std::vector<std::string> &arguments) {
    std::vector<std::string> words{tool().string(), "--dir", folder.string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of words, which must stay unchanged until the spawn.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);

    int pipe[2];
    // Close-on-exec keeps both pipe ends out of the child except for the copy made as its standard
    // output. With the parent's write end closed too, the read end reports end of file when the
    // child exits.
    if (::pipe2(pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe[1], STDOUT_FILENO);
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipe[1]);
    output = pipe[0];
    if (spawned != 0) {
        // No child exists after a failed spawn, so there is nothing to signal or wait for.
        pid = -1;
        ::close(output);
        throw std::runtime_error("cannot start " + words[0]);
    }
    try {
        waitUntilServing();
    } catch (...) {
        // A constructor that throws gets no destructor call, so the child and the pipe are cleaned
        // up here.
        stop(SIGKILL);
        ::close(output);
        throw;
    }
}

VirtualPhoneProcess::~VirtualPhoneProcess() {
    if (pid > 0)
        stop(SIGKILL);
    ::close(output);
}

int VirtualPhoneProcess::stop(int signal) {
    // Never a pid of 0 or below: that would reach every process of the group or the user.
    if (pid <= 0)
        return 0;
    ::kill(pid, signal);
    int status = 0;
    // A signal may interrupt the wait; giving up then would leave the child unreaped.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return status;
}

std::filesystem::path VirtualPhoneProcess::tool() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "tools" /
           "corvane-virtual-phone";
}

// The tool writes one line once its sockets accept connections.
void VirtualPhoneProcess::waitUntilServing() {
    for (;;) {
        pollfd readable{output, POLLIN, 0};
        const int ready = ::poll(&readable, 1, startLimitMilliseconds);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            throw std::runtime_error("the virtual phone did not start serving");
        char byte = 0;
        const ssize_t got = ::read(output, &byte, 1);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero bytes means end of file: the output was closed before a line was complete.
        if (got <= 0)
            throw std::runtime_error("the virtual phone ended before it served");
        if (byte == '\n')
            return;
    }
}

} // namespace mtpkit::sim
