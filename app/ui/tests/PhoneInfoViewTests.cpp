/*
 * Drives the phone details dialog and the battery badge as widgets, reading back their labels,
 * group boxes and progress bar. The dialog tests connect PhoneScene's simulated phone and change
 * its state through the scene; the badge is given a level directly and needs no phone.
 */
#include "PhoneScene.h"
#include "WidgetTexts.h"
#include "app/ui/status/BatteryBadge.h"
#include "app/ui/status/PhoneInfoView.h"
#include "testsupport/app/QtPrinting.h"

#include <QApplication>
#include <QGroupBox>
#include <QProgressBar>
#include <QTest>

using namespace corvane;
using namespace corvane::test;

namespace {

using PhoneInfoViewTest = PhoneScene;

// An untitled box yields an empty string, which is why the expected lists start with one. The
// order is that of findChildren.
QStringList sectionTitles(const QWidget &view) {
    QStringList titles;
    for (const QGroupBox *box : view.findChildren<QGroupBox *>())
        titles << box->title();
    return titles;
}

TEST_F(PhoneInfoViewTest, ShowsTheFieldsAndFollowsTheBatteryWhileOpen) {
    phone->setBatteryLevel(80);
    connect();
    PhoneInfoView view(device.get());
    view.show();
    EXPECT_EQ(view.width(), 420);
    const QStringList texts = labelTexts(view);
    for (const char *text : {"Name", "Pixel 7", "Manufacturer", "Google", "Serial number", "USB-SERIAL",
                             "Firmware version", "1.0", "Charge", "80%", "Internal shared storage"})
        EXPECT_TRUE(texts.contains(text)) << text;
    EXPECT_EQ(sectionTitles(view), (QStringList{"", "Battery", "Storage"}));

    phone->setBatteryLevel(19);
    // The view learns the new level from a poll, so one whole interval has to pass on the manual
    // clock first.
    clock->advance(ConnectedDevice::batteryPollInterval);
    EXPECT_TRUE(labelTexts(view).contains("19%"));
    EXPECT_FALSE(labelTexts(view).contains("80%"));
    EXPECT_EQ(view.findChild<QProgressBar *>()->value(), 19);
}

TEST_F(PhoneInfoViewTest, ALockedPhoneHasNoStorageSectionAndNoBatteryReading) {
    phone->setLocked(true);
    connect();
    PhoneInfoView view(device.get());
    EXPECT_EQ(sectionTitles(view), (QStringList{"", "Battery"}));
    EXPECT_TRUE(labelTexts(view).contains("Not reported by this phone"));
}

TEST_F(PhoneInfoViewTest, ReturnAndEscapeCloseTheSheet) {
    connect();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        PhoneInfoView view(device.get());
        view.show();
        QApplication::setActiveWindow(&view);
        QTest::keyClick(&view, key);
        EXPECT_FALSE(view.isVisible()) << key;
        // A dialog's result is Rejected from the start, so for Escape it is the visibility check
        // that shows it closed.
        EXPECT_EQ(view.result(), key == Qt::Key_Return ? QDialog::Accepted : QDialog::Rejected);
    }
}

TEST(BatteryBadge, ShowsTheLevelWithItsSymbolAndTooltip) {
    BatteryBadge badge(12);
    EXPECT_EQ(badge.toolTip(), "Battery 12%");
    EXPECT_TRUE(labelTexts(badge).contains("12%"));
    EXPECT_NE(badge.findChild<QLabel *>("battery.0percent"), nullptr);
    badge.setLevel(88);
    // The symbol's label is looked up by object name, so after setLevel a label must carry the new
    // symbol's name.
    EXPECT_NE(badge.findChild<QLabel *>("battery.100percent"), nullptr);
    EXPECT_EQ(badge.toolTip(), "Battery 88%");
}

} // namespace
