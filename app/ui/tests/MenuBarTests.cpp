/*
 * Checks the menu and icon that show the state of the connected phones. The fixture attaches
 * simulated phones, and the menu reads them through a callback whenever it is rebuilt, so tests
 * change the state first, then call rebuild() and compare the titles. The icon is tested apart
 * from the menu: its status is worked out from the list of phones, and its pictures are judged by
 * counting pixels of each colour.
 */
#include <QAction>
#include <QApplication>
#include <QImage>
#include <QSignalSpy>

#include "SignedStatus.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/AppInfo.h"
#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "app/services/StatusCheck.h"
#include "app/shell/MenuBarIcon.h"
#include "app/ui/shell/MenuBarItem.h"
#include "app/ui/shell/MenuBarMenu.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/phone/FakeClock.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <gtest/gtest.h>

using namespace corvane;
using Kind = ConnectedDevice::State::Kind;
using Status = MenuBarIcon::Status;

namespace {

// Separators become a dash, so one list comparison checks both the order and the grouping of the
// entries.
QStringList titles(const QMenu &menu) {
    QStringList result;
    for (const QAction *action : menu.actions())
        result.append(action->isSeparator() ? QStringLiteral("—") : action->text());
    return result;
}

// Compares the raw action text, in which an ampersand is doubled. Gives the first match, or null.
QAction *titled(const QMenu &menu, const QString &title) {
    for (QAction *action : menu.actions())
        if (action->text() == title)
            return action;
    return nullptr;
}

// Counts the pixels of a picture by how they look.
struct Pixels {
    int ink = 0;    // drawn, in the ink colour
    int orange = 0; // the waiting dot
    int blue = 0;   // the ready cable
};

// Sorts each sufficiently opaque pixel into at most one colour; pixels that match none, such as
// blended edges, are not counted.
Pixels count(const QImage &image, const QColor &ink) {
    Pixels pixels;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (pixel.alpha() < 200)
                continue;
            // Orange and blue are ranges, but the ink must match exactly. rgb() ignores
            // transparency, so an ink pixel with alpha 220 still counts as ink.
            if (pixel.red() > 200 && pixel.green() > 100 && pixel.green() < 180 && pixel.blue() < 60)
                ++pixels.orange;
            else if (pixel.blue() > 200 && pixel.red() < 60 && pixel.green() > 80)
                ++pixels.blue;
            else if (pixel.rgb() == ink.rgb())
                ++pixels.ink;
        }
    return pixels;
}

class MenuBarTest : public ::testing::Test {
protected:
    // Disconnects while the phones and clocks are still alive, then lets the queued work finish.
    // The members are destroyed only after this body, so no work left over from a connection meets
    // a destroyed one.
    ~MenuBarTest() override {
        for (auto &device : devices)
            device->disconnect();
        ManualClock::settle();
    }

    // A phone that has not connected yet, or a ready one.
    ConnectedDevice &attach(const char *name, bool ready) {
        // The serial is made from the name, so phones attached under different names have
        // different serials.
        auto phone = std::make_unique<mtpkit::sim::SimulatedPhone>(
            mtpkit::sim::PhoneIdentity{.model = name, .serial = std::string("SERIAL-") + name}, phoneClock);
        phone->addStorage(mtpkit::sim::PhoneStorage::internal());
        // Numbers start at 1 and follow the order of attaching. The device and its descriptor get
        // the same one.
        const auto id = static_cast<std::uint64_t>(devices.size() + 1);
        auto mtp = std::make_shared<mtpkit::MTPDevice>(id, phone->transportFactory(),
                                                       mtpkit::MTPDevice::OwnerLookup{}, phoneClock);
        devices.push_back(std::make_unique<ConnectedDevice>(
            mtpkit::MTPInterfaceDescriptor{.registryID = id, .productName = name, .vendorName = "Google"},
            std::move(mtp)));
        phones.push_back(std::move(phone));
        if (ready) {
            // The device is passed as a parameter and not captured: a coroutine keeps its
            // parameters, while captures would go with the temporary lambda. Settling then runs
            // the connection to its end.
            [](ConnectedDevice &device) -> QCoro::Task<> { co_await device.connect(); }(*devices.back());
            ManualClock::settle();
            // An ASSERT cannot be used in a function that returns a value, so a failed connection
            // is recorded and the test goes on.
            EXPECT_EQ(devices.back()->state().kind, Kind::ready);
        }
        // The reference stays valid when more phones are attached, because the vector holds
        // pointers and growing it does not move the devices.
        return *devices.back();
    }

    std::vector<const ConnectedDevice *> attached() const {
        std::vector<const ConnectedDevice *> result;
        for (const auto &device : devices)
            result.push_back(device.get());
        return result;
    }

    // Members are built from top to bottom and destroyed in reverse. The temporary folders
    // therefore exist before the defaults ask for their standard file, and the devices go before
    // the simulated phones whose transports they use.
    TemporaryXdg xdg;
    InstalledManualClock clock;
    EventLog::Scope eventLog;
    std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(Defaults::standardFile(), &EventLog::add);
    Defaults::Scope installedDefaults{defaults};
    AppInfo::FactsScope facts{
        std::make_shared<AppInfo::Facts>(AppInfo::Facts{"2.1", "0A1B2", "", "https://corvane.example", {}})};
    test::SignedStatus status;
    std::shared_ptr<mtpkit::sim::FakeClock> phoneClock = std::make_shared<mtpkit::sim::FakeClock>();
    std::vector<std::unique_ptr<mtpkit::sim::SimulatedPhone>> phones;
    std::vector<std::unique_ptr<ConnectedDevice>> devices;
    int mainWindowShown = 0;
    // The callbacks read the fixture when they are called, so phones attached later appear at the
    // next rebuild.
    MenuBarMenu menu{[this] { return attached(); }, [this] { ++mainWindowShown; }};
};

} // namespace

TEST_F(MenuBarTest, EachPhoneStateHasItsLine) {
    struct Case {
        ConnectedDevice::State state;
        const char *expected;
    };
    // The process "gvfsd-mtp" is shown as File Manager, an unknown owner as "another app", and the
    // reason for a failure is left out of the line.
    const Case cases[] = {
        {ConnectedDevice::State::connecting(), "Connecting…"},
        {ConnectedDevice::State::ready(), "Ready"},
        {ConnectedDevice::State::locked(), "Unlock the phone and choose File transfer"},
        {ConnectedDevice::State::inUse(mtpkit::USBOwner{.name = "gvfsd-mtp", .pid = 4000}),
         "In use by File Manager"},
        {ConnectedDevice::State::inUse(std::nullopt), "In use by another app"},
        {ConnectedDevice::State::failed("The phone did not answer"), "Couldn't connect"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(MenuBarMenu::status(c.state), c.expected) << c.expected;
}

TEST_F(MenuBarTest, WithoutPhonesTheMenuSaysSoAndTheIconIsIdle) {
    menu.rebuild();
    EXPECT_EQ(titles(menu), QStringList({"No Phone Connected", "—", "Open Corvane",
                                         "Open When a Phone Is Ready", "Settings…", "—", "Quit Corvane"}));
    EXPECT_FALSE(titled(menu, "No Phone Connected")->isEnabled());
    EXPECT_EQ(titled(menu, "Settings…")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));
    EXPECT_EQ(titled(menu, "Quit Corvane")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));
    // The icon's status comes from the list of phones alone, so an empty list needs no menu.
    EXPECT_EQ(MenuBarItem::statusOf({}), Status::idle);
}

TEST_F(MenuBarTest, PhonesAreListedInOrderUnderTheirNicknamesWithAmpersandsShownAsTheyAre) {
    ConnectedDevice &first = attach("Pixel 7", false);
    ConnectedDevice &second = attach("Galaxy", true);
    // One phone is still connecting and the other is ready: a single ready phone is enough for the
    // ready icon.
    EXPECT_EQ(MenuBarItem::statusOf(attached()), Status::ready);
    second.setNickname("Tom & Jerry");
    menu.rebuild();
    // Qt reads a single "&" in a menu text as the mark of a shortcut letter, so the nickname's
    // ampersand is doubled to be drawn as one.
    EXPECT_EQ(titles(menu).mid(0, 3), QStringList({"Pixel 7: Connecting…", "Tom && Jerry: Ready", "—"}));
    EXPECT_FALSE(menu.actions()[0]->isEnabled());
    (void)first;
}

TEST_F(MenuBarTest, APhoneThatIsNotReadyMakesTheIconWait) {
    attach("Pixel 7", false);
    EXPECT_EQ(MenuBarItem::statusOf(attached()), Status::waiting);
}

TEST_F(MenuBarTest, TheMenuOpensCorvaneAndTogglesOpeningWhenAPhoneIsReady) {
    menu.rebuild();
    titled(menu, "Open Corvane")->trigger();
    EXPECT_EQ(mainWindowShown, 1);
    QAction *openWhenReady = titled(menu, "Open When a Phone Is Ready");
    // Nothing is stored yet, so the tick shows the default. Triggering the entry flips it and
    // stores false.
    EXPECT_TRUE(openWhenReady->isChecked()) << "on while unset";
    openWhenReady->trigger();
    EXPECT_EQ(defaults->boolean("openWhenReady"), false);
    // The entry is looked up again after the rebuild, so the tick is read from the stored setting
    // and not from the action that was just clicked.
    menu.rebuild();
    EXPECT_FALSE(titled(menu, "Open When a Phone Is Ready")->isChecked());
}

TEST_F(MenuBarTest, AnOfferedUpdateStandsFirstWithASeparator) {
    status.offer("2.3", "https://corvane.example/2.3");
    menu.rebuild();
    // Only the top of the menu is compared; the offer pushes the line about phones down to third
    // place.
    EXPECT_EQ(titles(menu).mid(0, 3), QStringList({"Update Available (2.3)…", "—", "No Phone Connected"}));
}

TEST_F(MenuBarTest, TheIconIsDrawnInTheInkWithAnOrangeDotWhileWaitingAndABlueCableWhenReady) {
    const QColor ink(20, 20, 20);
    const Pixels idle = count(MenuBarIcon::image(Status::idle, ink, 4), ink);
    const Pixels waiting = count(MenuBarIcon::image(Status::waiting, ink, 4), ink);
    const Pixels ready = count(MenuBarIcon::image(Status::ready, ink, 4), ink);
    // At scale 4 the picture is 72 pixels wide and high, so the icon measures 18 units each way.
    EXPECT_EQ(MenuBarIcon::image(Status::idle, ink, 4).size(), QSize(72, 72));
    // The limits lie well above zero but are not exact counts, which leaves room for small changes
    // in the drawing.
    EXPECT_GT(idle.ink, 300);
    // Counts are never negative, so a sum of 0 means that neither colour appears.
    EXPECT_EQ(idle.orange + idle.blue, 0);
    EXPECT_GT(waiting.orange, 100);
    EXPECT_EQ(waiting.blue, 0);
    EXPECT_GT(ready.blue, 100);
    EXPECT_EQ(ready.orange, 0);
    EXPECT_LT(ready.ink, idle.ink) << "the cable is not in the ink";
    EXPECT_EQ(MenuBarIcon::description(Status::idle), "Corvane: no phone connected");
    EXPECT_EQ(MenuBarIcon::description(Status::waiting), "Corvane: phone not ready");
    EXPECT_EQ(MenuBarIcon::description(Status::ready), "Corvane: phone ready");
}
