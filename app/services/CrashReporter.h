#pragma once

#include <QString>

#include <filesystem>

namespace corvane {

// Our own crash reports, as Linux keeps none for a program: a fatal signal leaves
// "Corvane-<yyyy-MM-dd-HHmmss, UTC>-<pid>.crash" in the crash reports folder, with the
// signal, the fault address, the version and build, an uncaught exception's type and
// the backtrace, and the process then dies of its signal as it would have.
namespace CrashReporter {

// Makes `folder` (only this user may enter it), prepares everything the handler needs
// and installs it for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT on a stack of its own
// (this thread's; every thread we start makes its own, mtpkit::SignalStack), with a
// terminate handler that notes an uncaught exception's type, then aborts. Call
// once, before any thread starts: signal dispositions are the whole process's. Throws
// std::system_error or std::filesystem_error when the folder cannot be made; nothing is
// installed then.
void install(const std::filesystem::path &folder, const QString &version, const QString &build);

} // namespace CrashReporter

} // namespace corvane
