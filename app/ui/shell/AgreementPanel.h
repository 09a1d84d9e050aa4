#pragma once

#include "app/shell/AgreementPrompt.h"
#include "app/ui/kit/AnchoredPanel.h"

namespace corvane {

// The terms prompt's window: the application icon beside the title and what to agree to,
// then a button to read each pending document, Quit (Ctrl+Q) and Agree, the default.
// Only Quit and Agree end it: Escape and the window manager's close do nothing.
class AgreementPanel : public AnchoredPanel {
    Q_OBJECT

public:
    explicit AgreementPanel(const AgreementPrompt &prompt);

    static constexpr int quitCode = -1001;
};

} // namespace corvane
