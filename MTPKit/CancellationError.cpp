/*
 * Turns a stop request on currentStop() into a thrown CancellationError; otherwise returns
 * normally.
 */
#include "MTPKit/CancellationError.h"

#include "MTPKit/StopScope.h"

namespace mtpkit {

void throwIfCancelled() {
    if (currentStop().stop_requested())
        throw CancellationError();
}

} // namespace mtpkit
