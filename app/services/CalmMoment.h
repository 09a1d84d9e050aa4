#pragma once

#include <chrono>
#include <functional>
#include <stop_token>

#include <qcoro/qcorotask.h>

namespace corvane {

// Whether now is a moment to interrupt the user: what the notices, the update prompt and
// the terms prompt wait for. Main thread only.
namespace CalmMoment {

// How long a waiting prompt waits before it looks again.
inline constexpr auto retryInterval = std::chrono::seconds(30);

// No copy runs: no transfer, no folder copy being planned, no photo or app-backup scan.
bool noCopyRuns();
// No copy runs, no notice is showing and the agreement prompt is not open
// (`agreementAsking`): what the terms prompt waits for besides its main window.
bool isQuiet(bool agreementAsking);
// A window of the application is visible and it is quiet.
bool isCalm(bool agreementAsking);
// The same, with the agreement prompt's state as the shell reports it.
bool isCalm();
// Waits until `ready` holds, testing it now and then every 30 s. Returns false when
// `stop` was stopped first.
QCoro::Task<bool> waitUntil(std::function<bool()> ready, std::stop_token stop);
// How the shell, above this tier, tells whether its agreement prompt is open.
void setAgreementCheck(std::function<bool()> isAsking);

} // namespace CalmMoment

} // namespace corvane
