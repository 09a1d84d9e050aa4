#pragma once

#include <chrono>
#include <functional>

namespace corvane {

// Whether now is a moment to interrupt the user: what the notices, the update prompt and
// the terms prompt wait for. Main thread only.
namespace CalmMoment {

// How long a waiting prompt waits before it looks again.
inline constexpr auto retryInterval = std::chrono::seconds(30);

// No copy runs: no transfer, no folder copy being planned, no photo or app-backup scan.
bool noCopyRuns();
// A window of the application is visible, no copy runs, no notice is showing and the
// agreement prompt is not open (`agreementAsking`).
bool isCalm(bool agreementAsking);
// The same, with the agreement prompt's state as the shell reports it.
bool isCalm();
// How the shell, above this tier, tells whether its agreement prompt is open.
void setAgreementCheck(std::function<bool()> isAsking);

} // namespace CalmMoment

} // namespace corvane
