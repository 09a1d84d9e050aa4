/*
 * Holds the one pointer through which phone tools reach the running model; it owns nothing.
 */
#include "app/autocopy/AppModelLink.h"

namespace corvane {

namespace {
AppModelLink *running = nullptr;
}

AppModelLink *AppModelLink::model() { return running; }

void AppModelLink::setModel(AppModelLink *model) { running = model; }

} // namespace corvane
