#pragma once

#include <QApplication>
#include <QLabel>
#include <QPointer>

#include "app/appmodel/tests/AppModelFixture.h"

#include <memory>

namespace corvane::test {

// A tool's sheet over a phone of a running app model. The sheet and the tool's model go,
// and what they leave running settles, before the app model does: a scan still running
// would otherwise outlive its phone.
template <typename Sheet, typename Tool> class ToolSheetScene : public AppModelTest {
protected:
    void TearDown() override {
        delete sheet;
        tool.reset();
        settle();
        AppModelTest::TearDown();
    }

    // Starts the app model with the phone plugged in.
    void startWith(const Phone &phone) {
        start();
        device = &plugIn(phone);
    }
    // Shows the sheet of `tool`, as the app opens it.
    void open() {
        sheet = new Sheet(tool);
        sheet->show();
        QApplication::processEvents();
    }
    // Runs what the clock and the event loop hold, deleting what was left to be deleted.
    static void settle() {
        ManualClock::settle();
        QApplication::processEvents();
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The sheet's status line; empty while it is hidden.
    QString status() const {
        const auto *line = sheet->template findChild<QLabel *>("status");
        return line->isVisible() ? line->text() : QString();
    }

    ConnectedDevice *device = nullptr;
    std::shared_ptr<Tool> tool;
    QPointer<Sheet> sheet;
};

} // namespace corvane::test
