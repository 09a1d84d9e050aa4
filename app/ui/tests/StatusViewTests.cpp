/*
 * Checks what a user reads and can press while a phone's files can't be shown. The
 * DeviceStatusView tests set up the phone's condition first, then connect, build the view over the
 * resulting device and read its labels and buttons; later changes to the device must reach the
 * view already built. Requests to quit another program go to a recording callback there, while the
 * last test sends them to real child processes. The views for a disconnected phone and for no
 * phone need no device.
 */
#include "PhoneScene.h"
#include "WidgetTexts.h"
#include "app/ui/browser/DisconnectedPhoneView.h"
#include "app/ui/browser/NoDeviceView.h"
#include "app/ui/status/DeviceStatusView.h"
#include "testsupport/app/QtPrinting.h"

#include <QPointer>
#include <QProcess>
#include <QProgressBar>

#include <csignal>
#include <sys/wait.h>

using namespace corvane;
using namespace corvane::test;
using namespace std::chrono_literals;

namespace {

// Replaces the view's quit action with one that only notes the owner, so pressing a quit button
// ends no process. The callback captures this fixture and so must not be called after it is gone.
class StatusViewTest : public PhoneScene {
protected:
    std::vector<mtpkit::USBOwner> quitAsked;
    DeviceStatusView::QuitOwner recordQuit = [this](const mtpkit::USBOwner &owner) {
        quitAsked.push_back(owner);
    };
};

TEST_F(StatusViewTest, ALockedPhoneIsNamedByItsNicknameOnceItHasOne) {
    phone->setLocked(true);
    connect();
    ASSERT_EQ(device->state(), ConnectedDevice::State::locked());
    DeviceStatusView view(device.get(), nullptr, recordQuit);
    EXPECT_TRUE(labelTexts(view).contains("Unlock Pixel 7"));
    EXPECT_EQ(view.findChildren<QProgressBar *>().size(), 1);
    EXPECT_TRUE(buttonTitles(view).isEmpty());

    // The view is already built at this point, so this also checks that it follows a change of the
    // nickname.
    device->setNickname("Work <phone>");
    EXPECT_TRUE(labelTexts(view).contains("Unlock Work <phone>"));
    // With automatic format detection, "<phone>" could be taken for a tag and vanish from the
    // screen, though text() would still return it. The check of the format is what covers that;
    // the line above proves that a matching label exists.
    for (const QLabel *label : view.findChildren<QLabel *>())
        if (label->text() == "Unlock Work <phone>")
            EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

TEST_F(StatusViewTest, QuitIsOfferedOnlyForAnOwnerWithAProcessIDAndAsksOnlyWhileItStillHoldsThePhone) {
    hold(mtpkit::USBOwner{"backup & sync", 4242});
    connect();
    DeviceStatusView view(device.get(), nullptr, recordQuit);
    EXPECT_TRUE(labelTexts(view).contains("backup & sync is using Pixel 7"));
    // Qt reads a single & in a button's text as the mark of a shortcut key, so the name's & is
    // doubled here. The label above keeps it single.
    EXPECT_EQ(buttonTitles(view), (QStringList{"Quit backup && sync", "Try Again"}));

    button(view, "Quit backup && sync")->click();
    ASSERT_EQ(quitAsked.size(), 1u);
    EXPECT_EQ(quitAsked[0], (mtpkit::USBOwner{"backup & sync", 4242}));

    // Let go: the release poll connects again and the view empties, its quit button gone.
    QPointer<QAbstractButton> quit = button(view, "Quit backup && sync");
    letGo();
    // The release poll runs on the test's clock, so moving it by one interval triggers the poll
    // without waiting.
    clock->advance(ConnectedDevice::releasePollInterval);
    EXPECT_EQ(device->state(), ConnectedDevice::State::ready());
    // A QPointer turns null when its object is deleted, which tells a deleted button from a merely
    // hidden one.
    EXPECT_TRUE(quit.isNull());
    EXPECT_TRUE(labelTexts(view).isEmpty());
    EXPECT_EQ(quitAsked.size(), 1u);
}

TEST_F(StatusViewTest, AnOwnerWithoutProcessIDOrWithoutNameGetsOnlyTryAgain) {
    // An owner may lack a process ID, or be unknown altogether. Neither leaves a process to ask,
    // so only the retry remains, and an unknown owner reads as "Another app".
    for (const std::optional<mtpkit::USBOwner> &owner :
         {std::optional(mtpkit::USBOwner{"backup-tool", std::nullopt}), std::optional<mtpkit::USBOwner>()}) {
        hold(owner);
        connect();
        DeviceStatusView view(device.get(), nullptr, recordQuit);
        EXPECT_EQ(buttonTitles(view), QStringList{"Try Again"});
        EXPECT_TRUE(labelTexts(view).contains(owner ? "backup-tool is using Pixel 7"
                                                    : "Another app is using Pixel 7"));
        // The next round connects under another owner, so this round's device is disconnected and
        // dropped, and the work it queued is run, before that.
        device->disconnect();
        device.reset();
        ManualClock::settle();
    }
}

TEST_F(StatusViewTest, AFailureShowsItsMessageVerbatimAndTryAgainConnectsAgain) {
    // The phone refuses to open a session for long enough to make this connection fail, yet
    // accepts one by the time of the retry below.
    phone->faults().answer(mtpkit::MTPOp::openSession, mtpkit::MTPResponseCode::deviceBusy, 4);
    connect();
    ASSERT_EQ(device->state().kind, ConnectedDevice::State::Kind::failed);
    DeviceStatusView view(device.get(), nullptr, recordQuit);
    EXPECT_TRUE(labelTexts(view).contains("Couldn't connect to Pixel 7"));
    EXPECT_TRUE(labelTexts(view).contains(device->state().message));

    button(view, "Try Again")->click();
    // The click only starts the connection; its result is in place once the queued work has run.
    ManualClock::settle();
    EXPECT_EQ(device->state(), ConnectedDevice::State::ready());
    EXPECT_TRUE(labelTexts(view).isEmpty()) << "a ready phone shows an empty view";
}

TEST(DisconnectedPhoneView, MoveToMainWindowHandsOverTheKeyNotTheName) {
    QStringList moved;
    // The name and the key differ on purpose, so handing over the wrong one would show.
    DisconnectedPhoneView view("Tom's Pixel", "SERIAL-1", [&](const QString &key) { moved << key; });
    EXPECT_TRUE(labelTexts(view).contains("Tom's Pixel is disconnected"));
    EXPECT_TRUE(
        labelTexts(view).contains("Plug it in to continue. It opens here again, in the folder you were in."));
    button(view, "Move to Main Window")->click();
    EXPECT_EQ(moved, QStringList{"SERIAL-1"});
}

TEST(NoDeviceView, TellsHowToConnectAPhone) {
    NoDeviceView view;
    const QStringList texts = labelTexts(view);
    EXPECT_TRUE(texts.contains("Connect an Android phone"));
    EXPECT_TRUE(texts.contains("Unlock the phone."));
    // The asterisks belong to the label's text as labelTexts returns it, and the two literals join
    // into one sentence.
    EXPECT_TRUE(
        texts.contains("Pull down the notification shade, tap the USB notification, and choose **File "
                       "transfer**."));
}

// A child process of ours that a test may ask to quit.
class Child {
public:
    // Waiting for the start matters because processId() is 0 until the process runs. The 30
    // seconds outlast the test's waits.
    Child() {
        process.start("sleep", {"30"});
        process.waitForStarted();
    }
    // Kills and waits, so that a child which was rightly left alone does not outlive the test.
    ~Child() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
    std::int32_t pid() const { return static_cast<std::int32_t>(process.processId()); }
    // Whether it ended from SIGTERM within a second.
    bool terminated() {
        // On Unix, Qt reports an end by a signal as CrashExit and gives the signal's number as the
        // exit code. Checking both rules out a normal exit with the same number, or a kill by
        // another signal.
        return process.waitForFinished(1000) && process.exitStatus() == QProcess::CrashExit &&
               process.exitCode() == SIGTERM;
    }

    QProcess process;
};

TEST(AskToQuit, EndsTheOwnerOnlyWhileItsProcessIDStillNamesItsProgram) {
    {
        Child child;
        DeviceStatusView::askToQuit(mtpkit::USBOwner{"sleep", child.pid()});
        EXPECT_TRUE(child.terminated());
    }
    {
        // The ID now names another program.
        Child child;
        DeviceStatusView::askToQuit(mtpkit::USBOwner{"backup-tool", child.pid()});
        // False here means the process was still running after 200 ms, so no quit took effect; the
        // destructor then ends it.
        EXPECT_FALSE(child.process.waitForFinished(200));
    }
}

} // namespace
