#pragma once

#include "app/platform/Installed.h"

#include <memory>

class QWindow;

namespace corvane {

struct AgreementPrompt;

// What shows the terms prompt: the application installs one that runs a dialog, tests a
// scripted one. Main thread only.
class AgreementRunner {
public:
    virtual ~AgreementRunner() = default;

    // The first visible window, in window order, whose identifier starts with "main".
    virtual QWindow *mainWindow() const = 0;

    // Shows the prompt over `window` (or centred on the screen without one) modal to the
    // whole application, and returns the code that ended it: `agreed`, or anything else
    // for Quit and for stop().
    virtual int run(const AgreementPrompt &prompt, QWindow *window) = 0;
    // Ends a running prompt with `code`.
    virtual void stop(int code) = 0;
    // Ends the application.
    virtual void terminate() = 0;

    static constexpr int agreed = 1;

    static AgreementRunner &shared();
    static void setShared(std::shared_ptr<AgreementRunner> runner);
    using Scope = Installed<AgreementRunner>::Scope;
};

} // namespace corvane
