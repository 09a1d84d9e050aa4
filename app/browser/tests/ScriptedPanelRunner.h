#pragma once

#include <QPointer>
#include <QWindow>

#include "app/browser/PanelRunner.h"

#include <deque>
#include <functional>
#include <vector>

namespace corvane::test {

// Shows nothing: records each panel with the window it would hang from, and ends it with
// the next scripted result (a cancel when none is left).
class ScriptedPanelRunner final : public PanelRunner {
public:
    struct Shown {
        OpenPanel panel;
        QPointer<QWindow> sheetParent; // null: modal to the application
    };

    QWindow *mainWindow() const override { return main; }

    Result run(const OpenPanel &panel, QWindow *sheetParent) override {
        shown.push_back({panel, sheetParent});
        if (whileShown)
            whileShown();
        if (results.empty())
            return {};
        Result next = std::move(results.front());
        results.pop_front();
        return next;
    }

    QPointer<QWindow> main;
    std::deque<Result> results;
    // Runs while a panel is on show, as the events of its loop would.
    std::function<void()> whileShown;
    std::vector<Shown> shown;
};

} // namespace corvane::test
