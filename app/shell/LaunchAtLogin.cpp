/*
 * Keeps the login item's status and the last error for the settings, and signals only when a value
 * differs from before. The file decides: after each change the status is read back from it, so a
 * failed write or removal still shows what is there. The command-line removal is static and needs
 * no object.
 */
#include "app/shell/LaunchAtLogin.h"

#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/shell/AutostartEntry.h"

#include <cstdio>
#include <cstring>

namespace corvane {

namespace {
constexpr const char *unregisterOption = "--unregister-login-item";
} // namespace

// The status is read through the member `program`, so that has to stay declared before
// `currentStatus`.
LaunchAtLogin::LaunchAtLogin(std::filesystem::path program, QObject *parent)
    : QObject(parent), program(std::move(program)), currentStatus(readStatus()) {}

void LaunchAtLogin::setEnabled(bool enabled) {
    // Clearing first keeps an old failure from outlasting a change that works; a second failure in
    // a row therefore signals twice.
    setError(std::nullopt);
    try {
        if (enabled)
            AutostartEntry::write(program);
        else
            AutostartEntry::remove();
    } catch (...) {
        setError(QStringLiteral("Couldn't change the login item: ") + describe(std::current_exception()));
    }
    setStatus(readStatus());
}

void LaunchAtLogin::refresh() { setStatus(readStatus()); }

bool LaunchAtLogin::isUnregisterRequest(int argc, const char *const *argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], unregisterOption) == 0)
            return true;
    return false;
}

int LaunchAtLogin::unregisterFromCommandLine() {
    // Reported when the removal threw nothing but the entry is found all the same.
    std::string reason = "it is still there";
    try {
        AutostartEntry::remove();
    } catch (...) {
        reason = Convert::toStdString(describe(std::current_exception()));
    }
    std::error_code error;
    // The exit code follows from what is on disk, not from whether the removal threw.
    // symlink_status doesn't follow links, so a dangling link still counts as present.
    if (std::filesystem::symlink_status(AutostartEntry::file(), error).type() ==
        std::filesystem::file_type::not_found)
        return 0;
    std::fprintf(stderr, "Corvane could not remove its login item %s: %s\n", AutostartEntry::file().c_str(),
                 reason.c_str());
    return 1;
}

std::filesystem::path LaunchAtLogin::runningProgram() {
    std::error_code error;
    // An unreadable link gives an empty path instead of an exception.
    return std::filesystem::read_symlink("/proc/self/exe", error);
}

void LaunchAtLogin::setStatus(Status status) {
    if (currentStatus == status)
        return;
    currentStatus = status;
    emit statusChanged();
}

void LaunchAtLogin::setError(std::optional<QString> error) {
    if (lastError == error)
        return;
    lastError = std::move(error);
    emit errorChanged();
}

LaunchAtLogin::Status LaunchAtLogin::readStatus() const {
    return AutostartEntry::runs(program) ? Status::enabled : Status::notRegistered;
}

} // namespace corvane
