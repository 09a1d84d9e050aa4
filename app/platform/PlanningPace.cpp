/*
 * Counts the steps of a walk and makes the 256th wait until a callback posted to MainActor
 * completes it.
 */
#include "app/platform/PlanningPace.h"

#include "app/platform/Completion.h"
#include "app/platform/MainActor.h"

namespace corvane {

QCoro::Task<> PlanningPace::step() {
    if (++sinceTurn < entriesPerTurn)
        co_return;
    sinceTurn = 0;
    Completion<void> turn;
    MainActor::post([turn]() mutable { turn.complete(); });
    co_await turn;
}

} // namespace corvane
