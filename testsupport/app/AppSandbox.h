#pragma once

#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/LogLines.h"
#include "testsupport/app/TemporaryXdg.h"

#include <memory>

namespace corvane {

// What a test gets in place of the user's computer, installed for its life: a home and
// XDG folders of its own, a manual clock, settings kept in that home, and an event log.
// Test fixtures take it as a base, so that these outlive everything the fixture makes.
struct AppSandbox {
    TemporaryXdg xdg;
    InstalledManualClock clock;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
    EventLog::Scope log;
};

} // namespace corvane
