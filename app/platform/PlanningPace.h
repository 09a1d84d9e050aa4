#pragma once

#include <qcoro/qcorotask.h>

namespace corvane {

// Lets the event loop run every so many entries of a planning walk, so a folder of ten
// thousand files never holds up the interface for long.
class PlanningPace {
public:
    // Counts one entry; after every `entriesPerTurn` it waits for the next turn of the
    // event loop.
    QCoro::Task<> step();

private:
    static constexpr int entriesPerTurn = 256;
    int sinceTurn = 0;
};

} // namespace corvane
