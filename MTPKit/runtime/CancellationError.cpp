/*
 * Turns a stop request on the thread's current token into an exception.
 */
#include "MTPKit/runtime/CancellationError.h"

#include "MTPKit/runtime/StopScope.h"

namespace mtpkit {

void throwIfCancelled() {
    if (currentStop().stop_requested())
        throw CancellationError();
}

} // namespace mtpkit
