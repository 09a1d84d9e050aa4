#pragma once

#include <filesystem>

namespace corvane {

// Opens Corvane again once this process has ended, never earlier: a shell started in a
// session of its own waits on a pipe whose only write end this process holds, and starts
// `<app folder>/bin/corvane` when the pipe ends, which the kernel does when this process
// is gone however it ends. (Polling a process id could wait for ever on a reused one.)
namespace Relauncher {

// Starts the waiting shell; returns the write end of its pipe, which the caller keeps open
// until it ends (the quitting application never closes it). Throws std::system_error when
// the shell cannot be started.
int start(const std::filesystem::path &appFolder);

} // namespace Relauncher

} // namespace corvane
