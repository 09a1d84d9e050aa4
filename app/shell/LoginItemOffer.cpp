/*
 * Asks once whether to open at login, and turns the login item on if the user agrees. offerOnce
 * checks the conditions and records the offer, then starts the coroutine ask, which shows the
 * question and acts on the answer without holding up the caller.
 */
#include "app/shell/LoginItemOffer.h"

#include "app/platform/Defaults.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/EventLog.h"
#include "app/platform/Notice.h"
#include "app/shell/LaunchAtLogin.h"
#include "app/shell/LicenseAgreement.h"

namespace corvane::LoginItemOffer {

namespace {

QCoro::Task<> ask() {
    try {
        const int answer = co_await Notice::ask(
            QStringLiteral("Open Corvane when you log in?"),
            QStringLiteral(
                "Corvane waits in the tray and opens by itself when you connect a phone, unlock it "
                "and choose File transfer. For that, it needs to be running, so it can start quietly "
                "when you log in. It lets go of your phone whenever no Corvane window is open."),
            {}, {QStringLiteral("Open at Login"), QStringLiteral("Not Now")}, Notice::Style::info);
        // The answer is the button's index, 0 being Open at Login; anything else leads to the hint
        // about the settings.
        if (answer == 0) {
            LaunchAtLogin login;
            login.setEnabled(true);
            if (login.error())
                EventLog::add(*login.error());
            co_return;
        }
        co_await Notice::ask(
            QStringLiteral("You can turn this on later"),
            QStringLiteral("Go to Corvane → Settings → General and turn on Open Corvane when "
                           "you log in."),
            {}, {QStringLiteral("OK")}, Notice::Style::info);
    } catch (...) {
        // Caught here because offerOnce drops the task, so nobody is left to receive an exception.
        qCWarning(logShell).noquote() << "The login item offer ended:" << describe(std::current_exception());
    }
}

} // namespace

void offerOnce(bool hasTray) {
    Defaults &defaults = Defaults::shared();
    // These cases return before the key is set, so a later call can still ask.
    if (!LicenseAgreement::isAccepted() || defaults.boolean(offeredKey).value_or(false) || !hasTray)
        return;
    // Made at most once, answered or not.
    defaults.set(offeredKey, true);
    if (LaunchAtLogin().status() == LaunchAtLogin::Status::enabled)
        return;
    ask();
}

} // namespace corvane::LoginItemOffer
