/*
 * Carries a signal from its handler to the event loop through a pipe. The constructor makes the
 * pipe and its notifier before it installs the handlers, written puts a byte in, and drain empties
 * the pipe and calls onSignal.
 */
#include "app/shell/QuitSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace corvane {

namespace {

// The pipe's write end, for the handler; -1 while no QuitSignals exists.
volatile std::sig_atomic_t writeEnd = -1;

void written(int signal) {
    // The handler can interrupt code that is about to read errno, so the value is put back.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up; the byte may be dropped.
    [[maybe_unused]] const ssize_t ignored = ::write(writeEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

QuitSignals::QuitSignals(std::function<void(int)> onSignal, QObject *parent)
    : QObject(parent), onSignal(std::move(onSignal)) {
    if (writeEnd != -1)
        throw std::logic_error("Only one QuitSignals may exist at a time");
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::system_error(errno, std::generic_category(), "The quit signals' pipe could not be made");
    readEnd = ends[0];
    writeEnd = ends[1];
    notifier = new QSocketNotifier(readEnd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &QuitSignals::drain);
    struct sigaction action {};
    action.sa_handler = &written;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < handled.size(); ++i)
        ::sigaction(handled[i], &action, &previous[i]);
}

QuitSignals::~QuitSignals() {
    // The old handlers return first; otherwise a signal could make written use a closed
    // descriptor.
    for (std::size_t i = 0; i < handled.size(); ++i)
        ::sigaction(handled[i], &previous[i], nullptr);
    delete notifier;
    ::close(writeEnd);
    writeEnd = -1;
    ::close(readEnd);
}

void QuitSignals::drain() {
    unsigned char bytes[64];
    ssize_t count = 0;
    int last = 0;
    // Reads until the non-blocking pipe is empty, keeping only the newest signal's number.
    while ((count = ::read(readEnd, bytes, sizeof bytes)) > 0)
        last = bytes[count - 1];
    // Several signals at once ask for one quit.
    if (last != 0)
        onSignal(last);
}

} // namespace corvane
