/*
 * Reruns the current gtest test in a forked child with its own mount namespace, and turns the
 * child's exit status and printed text into a result. The parent prepares arguments and
 * environment, forks, drains a pipe to its end, then reaps the child. A marker variable in the
 * child's environment makes the second run execute the test body instead of forking again.
 */
#include "testsupport/app/PrivateMountNamespace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

namespace corvane {

namespace {

const char *const insideVariable = "CORVANE_PRIVATE_MOUNT_NAMESPACE";
// The child's exit status when it could not enter a namespace of its own.
constexpr int refused = 77;

std::string currentTestFilter() {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count > 0)
            text.append(buffer, static_cast<std::size_t>(count));
        else if (count == 0 || errno != EINTR)
            return text;
    }
}

} // namespace

bool PrivateMountNamespace::isInside() { return std::getenv(insideVariable) != nullptr; }

PrivateMountNamespace::Result PrivateMountNamespace::runCurrentTest() {
    if (::geteuid() != 0)
        return {Result::Kind::skipped, "mounting needs root"};

    // Everything the child needs is made before it is forked: after a fork, a process
    // that had threads may only make system calls.
    const std::string program = "/proc/self/exe";
    const std::string filter = currentTestFilter();
    std::vector<char *> arguments{const_cast<char *>(program.c_str()), const_cast<char *>(filter.c_str()),
                                  nullptr};
    std::vector<std::string> variables{std::string(insideVariable) + "=1"};
    for (char **variable = environ; *variable != nullptr; ++variable)
        variables.emplace_back(*variable);
    std::vector<char *> environment;
    // Pointers are taken only once the list has stopped growing, since a reallocation could move
    // the strings and leave them dangling.
    for (std::string &variable : variables)
        environment.push_back(variable.data());
    environment.push_back(nullptr);

    int output[2];
    // Close-on-exec drops the original ends at the exec, while the copies dup2 puts on stdout and
    // stderr stay open.
    if (::pipe2(output, O_CLOEXEC) != 0)
        return {Result::Kind::failed, "no pipe"};
    const pid_t child = ::fork();
    if (child < 0)
        return {Result::Kind::failed, "no fork"};
    if (child == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(output[1], STDERR_FILENO);
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(refused);
        ::execve(program.c_str(), arguments.data(), environment.data());
        ::_exit(127);
    }
    ::close(output[1]);
    // Read before waiting, as a child that fills the pipe blocks until someone reads. The end
    // comes only when every write end is closed, the parent's own included.
    std::string printed = readAll(output[0]);
    ::close(output[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == refused)
        return {Result::Kind::skipped, "this system refuses a mount namespace of our own"};
    // gtest also exits with 0 when a test skips itself, so the printed marker tells a skip from a
    // pass.
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return {printed.find("[  SKIPPED ]") != std::string::npos ? Result::Kind::skipped
                                                                  : Result::Kind::passed,
                printed};
    // Death by a signal ends here too, as does 127 from a failed exec.
    return {Result::Kind::failed, printed};
}

} // namespace corvane
