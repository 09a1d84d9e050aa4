#pragma once

#include <QString>

namespace corvane {

// The one-time question whether Corvane should start when the user logs in, asked when a
// main window first shows once the terms are accepted.
namespace LoginItemOffer {

// Set once the offer has been made, or was not needed.
inline const QString offeredKey = QStringLiteral("loginItemOffered");

// Asks once, unless the terms are not accepted yet or the login item is already on.
// Without a tray (`hasTray` false) the question waits for a later start: it promises a
// Corvane that waits in the tray, which would not be true.
void offerOnce(bool hasTray);

} // namespace LoginItemOffer

} // namespace corvane
