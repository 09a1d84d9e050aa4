#include "app/services/CrashReporter.h"

#include "app/platform/Folders.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <typeinfo>

namespace corvane::CrashReporter {

namespace {

// Everything the handler reads is made before it can run: a signal handler may not
// allocate, lock or call anything that does.
struct Prepared {
    char folder[PATH_MAX] = {};
    char version[256] = {};
    char build[64] = {};
    // Written by the terminate handler, which runs before the abort it ends in.
    char exception[512] = {};
};
Prepared prepared;

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

void copyInto(char *into, std::size_t size, const char *text) {
    std::size_t at = 0;
    for (; text[at] != '\0' && at + 1 < size; ++at)
        into[at] = text[at];
    into[at] = '\0';
}

// A fixed buffer the handler builds its texts in.
class Text {
public:
    Text &add(const char *text) {
        while (*text != '\0' && used + 1 < sizeof buffer)
            buffer[used++] = *text++;
        buffer[used] = '\0';
        return *this;
    }
    Text &number(std::uint64_t value, unsigned base = 10, int width = 1) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value != 0 && count < int(sizeof digits));
        for (; count < width && count < int(sizeof digits); ++count)
            digits[count] = '0';
        char reversed[25];
        for (int at = 0; at < count; ++at)
            reversed[at] = digits[count - 1 - at];
        reversed[count] = '\0';
        return add(reversed);
    }
    const char *data() const { return buffer; }
    std::size_t size() const { return used; }

private:
    char buffer[PATH_MAX + 512] = {};
    std::size_t used = 0;
};

void writeAll(int fd, const Text &text) {
    const char *data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, left);
        if (written <= 0)
            return;
        data += written;
        left -= std::size_t(written);
    }
}

const char *nameOf(int signal) {
    switch (signal) {
    case SIGSEGV:
        return "SIGSEGV";
    case SIGBUS:
        return "SIGBUS";
    case SIGILL:
        return "SIGILL";
    case SIGFPE:
        return "SIGFPE";
    case SIGABRT:
        return "SIGABRT";
    }
    return "signal";
}

struct CivilTime {
    std::int64_t year;
    unsigned month, day, hour, minute, second;
};

// UTC from seconds since 1970, by days since then (Howard Hinnant's civil_from_days):
// gmtime_r is not safe in a signal handler.
CivilTime utc(std::int64_t seconds) {
    std::int64_t days = seconds / 86400;
    std::int64_t rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = unsigned(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {std::int64_t(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0),
            month,
            dayOfYear - (153 * shiftedMonth + 2) / 5 + 1,
            unsigned(rest / 3600),
            unsigned(rest % 3600 / 60),
            unsigned(rest % 60)};
}

void writeReport(int signal, const void *address) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const CivilTime when = utc(now.tv_sec);
    Text path;
    path.add(prepared.folder).add("/Corvane-");
    path.number(std::uint64_t(when.year), 10, 4)
        .add("-")
        .number(when.month, 10, 2)
        .add("-")
        .number(when.day, 10, 2);
    path.add("-").number(when.hour, 10, 2).number(when.minute, 10, 2).number(when.second, 10, 2);
    path.add("-").number(std::uint64_t(::getpid())).add(".crash");
    const int fd = ::open(path.data(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    Text head;
    head.add("Corvane crash report\nSignal: ")
        .number(std::uint64_t(signal))
        .add(" (")
        .add(nameOf(signal))
        .add(")\n");
    head.add("Fault address: 0x").number(std::uintptr_t(address), 16).add("\n");
    head.add("Version: ").add(prepared.version).add("\nBuild: ").add(prepared.build).add("\n");
    if (prepared.exception[0] != '\0')
        head.add("Uncaught exception: ").add(prepared.exception).add("\n");
    head.add("\nBacktrace:\n");
    writeAll(fd, head);
    void *frames[64];
    ::backtrace_symbols_fd(frames, ::backtrace(frames, 64), fd);
    ::close(fd);
}

void onFatalSignal(int signal, siginfo_t *info, void *) {
    // Only a signal the kernel raised for a fault carries an address; one sent by a
    // process carries its sender there instead.
    writeReport(signal, info != nullptr && info->si_code > 0 ? info->si_addr : nullptr);
    // Dies of the signal as it would have: once this returns, the raised signal (held
    // while the handler runs) or the faulting instruction meets the default action.
    struct sigaction fallback {};
    fallback.sa_handler = SIG_DFL;
    ::sigemptyset(&fallback.sa_mask);
    ::sigaction(signal, &fallback, nullptr);
    ::raise(signal);
}

[[noreturn]] void onTerminate() {
    if (const std::type_info *type = abi::__cxa_current_exception_type()) {
        int status = -1;
        char *readable = abi::__cxa_demangle(type->name(), nullptr, nullptr, &status);
        copyInto(prepared.exception, sizeof prepared.exception, status == 0 ? readable : type->name());
        std::free(readable);
        Text line;
        line.add("Corvane: an exception of type ").add(prepared.exception).add(" was not caught\n");
        writeAll(STDERR_FILENO, line);
    }
    std::abort();
}

} // namespace

void install(const std::filesystem::path &folder, const QString &version, const QString &build) {
    std::filesystem::create_directories(folder.parent_path());
    Folders::makePrivateFolder(folder);
    copyInto(prepared.folder, sizeof prepared.folder, folder.c_str());
    copyInto(prepared.version, sizeof prepared.version, version.toUtf8().constData());
    copyInto(prepared.build, sizeof prepared.build, build.toUtf8().constData());
    // The first backtrace loads the unwinder; a later one in the handler then allocates nothing.
    void *frames[4];
    ::backtrace(frames, 4);

    // The handler's own stack, for a crash that ran out of the thread's stack; kept for
    // the life of the process.
    alignas(16) static char handlerStack[256 * 1024];
    stack_t stack{};
    stack.ss_sp = handlerStack;
    stack.ss_size = sizeof handlerStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction action {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    ::sigemptyset(&action.sa_mask);
    for (const int signal : fatalSignals)
        ::sigaddset(&action.sa_mask, signal);
    for (const int signal : fatalSignals)
        ::sigaction(signal, &action, nullptr);
    std::set_terminate(onTerminate);
}

} // namespace corvane::CrashReporter
