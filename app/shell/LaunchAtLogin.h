#pragma once

#include <QObject>
#include <QString>

#include <filesystem>
#include <optional>

namespace corvane {

// Whether Corvane starts by itself when the user logs in, behind the Settings switch:
// the login item's state as the system has it, and the last failed change. Main thread.
class LaunchAtLogin : public QObject {
    Q_OBJECT
    Q_PROPERTY(Status status READ status NOTIFY statusChanged)
    Q_PROPERTY(std::optional<QString> error READ error NOTIFY errorChanged)

public:
    enum class Status { notRegistered, enabled };
    Q_ENUM(Status)

    // Reads the login item's state for `program` (this program unless told otherwise).
    explicit LaunchAtLogin(std::filesystem::path program = runningProgram(), QObject *parent = nullptr);

    Status status() const { return currentStatus; }
    std::optional<QString> error() const { return lastError; }

    // Registers (true) or removes (false) the login item. A failure is kept in error();
    // the status is then read again either way.
    void setEnabled(bool enabled);
    // Reads the login item's state again: it may have changed outside Corvane.
    void refresh();

    // The command-line option that removes the login item and ends the process at once.
    static bool isUnregisterRequest(int argc, const char *const *argv);
    // Removes the login item before anything else starts, without a display: returns the
    // process's exit code, 0 when no login item is left, else 1 after one line on stderr.
    static int unregisterFromCommandLine();

    static std::filesystem::path runningProgram();

signals:
    void statusChanged();
    void errorChanged();

private:
    void setStatus(Status status);
    void setError(std::optional<QString> error);
    Status readStatus() const;

    const std::filesystem::path program;
    Status currentStatus;
    std::optional<QString> lastError;
};

} // namespace corvane
