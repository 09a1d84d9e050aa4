#include <QApplication>
#include <QLabel>

#include "app/platform/AppInfo.h"
#include "app/ui/shell/AboutPanel.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

using namespace corvane;

namespace {

QList<AboutPanel *> shownPanels() {
    QList<AboutPanel *> panels;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *panel = qobject_cast<AboutPanel *>(window); panel != nullptr && panel->isVisible())
            panels.append(panel);
    return panels;
}

} // namespace

TEST(AboutPanel, ShowsTheVersionAndBuildOnceHoweverOftenItIsAskedFor) {
    // These facts hold while the scope lives: "2.1" and "0A1B2" become "Version 2.1 (0A1B2)".
    AppInfo::FactsScope facts{
        std::make_shared<AppInfo::Facts>(AppInfo::Facts{"2.1", "0A1B2", "© 2026 Corvane", "", {}})};
    AboutPanel::showPanel();
    AboutPanel::showPanel();
    ASSERT_EQ(shownPanels().size(), 1);
    AboutPanel *panel = shownPanels().first();
    EXPECT_EQ(panel->findChild<QLabel *>("version")->text(), "Version 2.1 (0A1B2)");
    QStringList texts;
    for (QLabel *label : panel->findChildren<QLabel *>())
        texts.append(label->text());
    EXPECT_TRUE(texts.contains("Your Android. Your Computer. Perfectly Connected."));
    EXPECT_TRUE(texts.contains("© 2026 Corvane"));
    panel->close();
    // Qt delivers deferred deletions from an event loop, and none runs here, so a queued one is
    // delivered by hand before the last look.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(shownPanels().isEmpty());
}
