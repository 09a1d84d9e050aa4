#pragma once

#include <QString>
#include <QUrl>

#include "app/platform/Installed.h"
#include "app/services/StatusCheck.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace corvane {

struct LicenseAgreementState;

// The terms of use and the privacy policy the user must agree to. Each has a version
// built into the application that the daily status file can raise; while an agreed
// version is lower than the required one, an application-modal prompt offers Quit and
// Agree. Main thread only.
namespace LicenseAgreement {

enum class Kind { license, privacy };
inline constexpr std::array<Kind, 2> allKinds{Kind::license, Kind::privacy};

QString displayName(Kind kind);
// The status file's document, only when it raises the built-in version.
std::optional<StatusCheck::TermsDocument> online(Kind kind);
std::int64_t requiredVersion(Kind kind);
// When the required version took effect, "yyyy-MM-dd": the online document's date, else
// the built-in one.
QString effective(Kind kind);
// The version the user agreed to; 0 when never.
std::int64_t storedVersion(Kind kind);
// What changed in the required version, when anything says so.
std::optional<QString> changes(Kind kind);
// Where the document is read: the local license page while no newer one is online, else
// the maker's page. None when neither exists.
std::optional<QUrl> url(Kind kind);

// Every agreed version is at least the required one.
bool isAccepted();
// The prompt is open.
bool isAsking();

// Asks at the next calm moment unless the terms are accepted, the prompt is open or a
// wait is already running. Calm: a main window is visible, no work is running, no notice
// is showing and the prompt is not open; otherwise it looks again every 30 s.
void askWhenDue();
// Shows the prompt over `window` (none: centred on the screen) and returns once the user
// has agreed, after setting off the update that waited for it; Quit, and the quit command
// ending the prompt, end the application. Does nothing when the terms are accepted or the
// prompt is already open.
void requireAcceptance(QWindow *window);
// Ends an open prompt as the quit command does, which ends the application.
void stopForQuit();

// A "yyyy-MM-dd" text as a long date in the user's locale, without time; none when the
// text is absent or no such date.
std::optional<QString> longDate(const std::optional<QString> &text);

// A test's own prompt state until the scope ends.
class Scope {
public:
    Scope();

private:
    Installed<LicenseAgreementState>::Scope installed;
};

} // namespace LicenseAgreement

} // namespace corvane
