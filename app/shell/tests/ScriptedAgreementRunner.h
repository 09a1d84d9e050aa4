#pragma once

#include "app/shell/AgreementPrompt.h"
#include "app/shell/AgreementRunner.h"

#include <functional>
#include <vector>

namespace corvane {

// A terms prompt runner for tests: it shows nothing, records every prompt and answers
// with what the test's handler returns.
class ScriptedAgreementRunner final : public AgreementRunner {
public:
    struct Shown {
        AgreementPrompt prompt;
        QWindow *window;
    };

    QWindow *mainWindow() const override { return window; }
    int run(const AgreementPrompt &prompt, QWindow *over) override {
        shown.push_back({prompt, over});
        stoppedWith.reset();
        const int answer = answerWith ? answerWith(prompt) : agreed;
        return stoppedWith.value_or(answer);
    }
    void stop(int code) override { stoppedWith = code; }
    void terminate() override { ++terminations; }

    QWindow *window = nullptr; // the main window the prompt would look for
    std::function<int(const AgreementPrompt &)> answerWith;
    std::vector<Shown> shown;
    std::optional<int> stoppedWith;
    int terminations = 0;
};

} // namespace corvane
