#pragma once

#include <QPointer>

#include "app/shell/AgreementRunner.h"
#include "app/ui/shell/AgreementPanel.h"

namespace corvane {

// Runs the terms prompt as an application-modal panel over the main window.
class AgreementPanelRunner final : public AgreementRunner {
public:
    QWindow *mainWindow() const override;
    int run(const AgreementPrompt &prompt, QWindow *window) override;
    void stop(int code) override;
    void terminate() override;

private:
    QPointer<AgreementPanel> running;
};

} // namespace corvane
