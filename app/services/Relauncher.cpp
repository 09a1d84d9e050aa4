/*
 * Prepares the pipe, the child's descriptors and its new session, then spawns the shell and keeps
 * only the write end for the caller.
 */
#include "app/services/Relauncher.h"

#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <string>
#include <system_error>

extern char **environ;

namespace corvane::Relauncher {

namespace {

// The read end arrives as descriptor 3; everything else is closed.
constexpr int waitDescriptor = 3;
// `read` fails when the pipe ends without a line, so ";" is needed where "&&" would stop. The
// quotes keep a path with spaces in one piece.
const char *const script = "read -r _ <&3; exec \"$1\"";

} // namespace

int start(const std::filesystem::path &appFolder) {
    int ends[2];
    // Close-on-exec keeps the write end out of the shell, whose own copy would stop the pipe from
    // ever ending.
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe2");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[0], waitDescriptor);
    posix_spawn_file_actions_addclosefrom_np(&actions, waitDescriptor + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    const std::string program = (appFolder / "bin" / "corvane").string();
    // After the script, "sh" becomes $0 and the program's path $1.
    const char *arguments[] = {"/bin/sh", "-c", script, "sh", program.c_str(), nullptr};
    pid_t child = 0;
    const int failed =
        ::posix_spawn(&child, "/bin/sh", &actions, &attributes, const_cast<char **>(arguments), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[0]);
    // posix_spawn returns its error number instead of setting errno.
    if (failed != 0) {
        ::close(ends[1]);
        throw std::system_error(failed, std::generic_category(), "posix_spawn");
    }
    return ends[1];
}

} // namespace corvane::Relauncher
