#pragma once

#include <QObject>

#include <array>
#include <csignal>
#include <functional>

class QSocketNotifier;

namespace corvane {

// Turns the signals that ask a program to end (SIGTERM, SIGINT, SIGHUP) into one call on
// the main thread, so that they take the same orderly quit as the menu's Quit. A signal
// handler may do almost nothing: it writes the signal's number into a pipe, and the main
// thread's event loop reads it. One at a time per process; its end puts back the handlers
// that were there before.
class QuitSignals : public QObject {
    Q_OBJECT

public:
    static constexpr std::array<int, 3> handled{SIGTERM, SIGINT, SIGHUP};

    explicit QuitSignals(std::function<void(int signal)> onSignal, QObject *parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals &) = delete;
    QuitSignals &operator=(const QuitSignals &) = delete;

private:
    void drain();

    std::function<void(int)> onSignal;
    int readEnd = -1;
    QSocketNotifier *notifier = nullptr;
    std::array<struct sigaction, handled.size()> previous{};
};

} // namespace corvane
