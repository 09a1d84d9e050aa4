/*
 * Puts the real notice presenter through posted notices, which return at once and answer a
 * callback, modal ones, which block and return the answer, and asked ones, which a coroutine waits
 * for. The tests find a panel by its title among the top-level windows and act on it; for a modal
 * notice that step is queued first and runs inside its event loop. A button answers with its
 * index, Escape with -1 and an outside end of a modal run with -2001. Further tests cover the log,
 * the layout and the window a notice stands over.
 */
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include "app/phones/Prefs.h"
#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "app/ui/browser/BrowserWindow.h"
#include "app/ui/shell/AppKitNoticePresenter.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/LogLines.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

using namespace corvane;
using namespace std::chrono_literals;

namespace {

// Milliseconds: ten seconds at most for the window system to follow.
constexpr int waitLimit = 10000;

// A closed panel lives on hidden until its deferred deletion is delivered, so visible ones alone
// count as open.
QList<NoticePanel *> openPanels() {
    QList<NoticePanel *> panels;
    for (QWidget *window : QApplication::topLevelWidgets())
        if (auto *panel = qobject_cast<NoticePanel *>(window); panel != nullptr && panel->isVisible())
            panels.append(panel);
    return panels;
}

// The first match wins, so notices open together need distinct titles. Null when no open notice
// has exactly this one.
NoticePanel *panelTitled(const QString &title) {
    for (NoticePanel *panel : openPanels())
        if (panel->findChild<QLabel *>("title")->text() == title)
            return panel;
    return nullptr;
}

// Compares the text as the button holds it, with ampersands doubled, and gives null when none
// matches.
QPushButton *buttonOf(NoticePanel *panel, const QString &text) {
    for (QPushButton *button : panel->findChildren<QPushButton *>())
        if (button->text() == text)
            return button;
    return nullptr;
}

QPoint centreOf(const QRect &rect) { return {rect.x() + rect.width() / 2, rect.y() + rect.height() / 2}; }

// Runs `step` once the next modal run has begun.
void whileModal(std::function<void()> step) { QTimer::singleShot(0, qApp, std::move(step)); }

class NoticePresenterTest : public ::testing::Test {
protected:
    // Delivers the deletions queued by closed panels while the presenter and the other members
    // still exist.
    ~NoticePresenterTest() override { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

    // The object name is what mainWindow() tells windows apart by. The geometry is that of the
    // contents: a frame, if the platform draws one, comes on top, and the tests of sizes correct
    // for it. The caller owns the window.
    std::unique_ptr<QWidget> window(const QString &identifier, QRect geometry) {
        auto made = std::make_unique<QWidget>();
        made->setObjectName(identifier);
        made->setGeometry(geometry);
        made->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(made.get()));
        return made;
    }

    TemporaryXdg xdg;
    InstalledManualClock clock;
    EventLog::Scope eventLog;
    std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(Defaults::standardFile(), &EventLog::add);
    Defaults::Scope installedDefaults{defaults};
    // Held as its own class for the calls the tests make on it, and installed below so that
    // Notice::ask() reaches the same object.
    std::shared_ptr<AppKitNoticePresenter> presenter = std::make_shared<AppKitNoticePresenter>();
    Notice::PresenterScope installedPresenter{presenter};
};

} // namespace

TEST_F(NoticePresenterTest, PostedNoticesEndOnceWithTheirAnswer) {
    struct Case {
        const char *name;
        // Ends the notice in the way the case names; the panel is passed for the ways that go
        // through it.
        std::function<void(AppKitNoticePresenter &, NoticePanel *)> end;
        int expected;
    };
    // Retry is index 0 and Cancel 1, and Return presses the default, 0. The ends that press no
    // button give -1, including a new notice with the same title, which takes the old one's place.
    const Case cases[] = {
        {"the default button", [](auto &, NoticePanel *panel) { buttonOf(panel, "Retry")->click(); }, 0},
        {"another button", [](auto &, NoticePanel *panel) { buttonOf(panel, "Cancel")->click(); }, 1},
        {"Return", [](auto &, NoticePanel *panel) { QTest::keyClick(panel, Qt::Key_Return); }, 0},
        {"Escape", [](auto &, NoticePanel *panel) { QTest::keyClick(panel, Qt::Key_Escape); }, -1},
        {"a close by title", [](AppKitNoticePresenter &p, NoticePanel *) { p.close("Phone locked"); }, -1},
        {"quitting", [](AppKitNoticePresenter &p, NoticePanel *) { p.closeForQuit(); }, -1},
        {"a repost of the title",
         [](AppKitNoticePresenter &p, NoticePanel *) {
             p.post("Phone locked", "again", {}, {"OK"}, Notice::Style::info, nullptr);
         },
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A list rather than a number, so that a notice answering twice would show.
        std::vector<int> answers;
        presenter->post("Phone locked", "Unlock it.", {}, {"Retry", "Cancel"}, Notice::Style::warning,
                        [&](int index) { answers.push_back(index); });
        EXPECT_TRUE(presenter->isShowing());
        NoticePanel *panel = panelTitled("Phone locked");
        ASSERT_NE(panel, nullptr);
        c.end(*presenter, panel);
        EXPECT_EQ(answers, std::vector<int>{c.expected});
        // The panel is hidden but its deletion is still queued, so the pointer may be used here
        // and for the second answer below. Delivering the deferred events at the end of the round
        // is what ends it.
        EXPECT_FALSE(panel->isVisible());
        // A second answer of the same notice goes nowhere.
        panel->reject();
        EXPECT_EQ(answers.size(), 1u);
        // After the repost case the second notice is still open, and it must not reach the next
        // round.
        presenter->closeForQuit();
        EXPECT_FALSE(presenter->isShowing());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

TEST_F(NoticePresenterTest, AModalNoticeReturnsItsButtonEscapeOrTheSignOfAnOutsideEnd) {
    struct Case {
        const char *name;
        std::function<void(AppKitNoticePresenter &)> end;
        int expected;
    };
    // An outside end has a code of its own here, whereas a posted notice answers it with -1 just
    // like Escape. A caller that blocks can therefore tell a dismissal from a notice taken away.
    const Case cases[] = {
        {"a button", [](auto &) { buttonOf(panelTitled("Cancel all transfers?"), "Keep")->click(); }, 1},
        {"Return", [](auto &) { QTest::keyClick(panelTitled("Cancel all transfers?"), Qt::Key_Return); }, 0},
        {"Escape", [](auto &) { QTest::keyClick(panelTitled("Cancel all transfers?"), Qt::Key_Escape); }, -1},
        {"a close by title", [](AppKitNoticePresenter &p) { p.close("Cancel all transfers?"); },
         AppKitNoticePresenter::endedFromOutside},
        {"quitting", [](AppKitNoticePresenter &p) { p.closeForQuit(); },
         AppKitNoticePresenter::endedFromOutside},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        bool showing = false;
        // Queued before show(), which doesn't return until the step has ended the notice.
        whileModal([&] {
            showing = presenter->isShowing();
            // Closing a title that isn't open must do nothing; if it ended this notice, even the
            // button case would return the outside code.
            presenter->close("some other title");
            c.end(*presenter);
        });
        EXPECT_EQ(presenter->show("Cancel all transfers?", "", {}, {"Cancel All", "Keep"},
                                  Notice::Style::warning, nullptr),
                  c.expected);
        EXPECT_TRUE(showing);
        EXPECT_FALSE(presenter->isShowing());
        EXPECT_TRUE(openPanels().isEmpty());
    }
}

TEST_F(NoticePresenterTest, NestedModalNoticesEachKeepTheirOwnRun) {
    std::vector<QString> events;
    // The outer step runs in Outer's event loop, queues the inner step and then blocks in Inner's.
    // The click there makes the inner show() return 0, control comes back to the outer step, and
    // closing by title ends Outer with -2001.
    whileModal([&] {
        whileModal([&] {
            buttonOf(panelTitled("Inner"), "OK")->click();
            events.push_back("inner answered");
        });
        events.push_back("inner returned " + QString::number(presenter->show("Inner", "", {}, {"OK"},
                                                                             Notice::Style::info, nullptr)));
        // The outer notice still shows, and its title still reaches it.
        events.push_back(presenter->isShowing() ? "still showing" : "nothing showing");
        presenter->close("Outer");
        // Should the close not reach the outer notice, its button ends it after all.
        if (NoticePanel *outer = panelTitled("Outer"))
            QTimer::singleShot(waitLimit, outer, [outer] { buttonOf(outer, "OK")->click(); });
    });
    events.push_back("outer returned " +
                     QString::number(presenter->show("Outer", "", {}, {"OK"}, Notice::Style::info, nullptr)));
    EXPECT_EQ(events, (std::vector<QString>{"inner answered", "inner returned 0", "still showing",
                                            "outer returned -2001"}));
    EXPECT_FALSE(presenter->isShowing());
}

TEST_F(NoticePresenterTest, QuittingEndsPostedNoticesThenNestedModalOnesInnermostFirst) {
    std::vector<int> posted;
    presenter->post("Update ready", "", {}, {"Restart"}, Notice::Style::info,
                    [&](int i) { posted.push_back(i); });
    int inner = 0;
    whileModal([&] {
        // Called from the innermost run, this ends the posted notice and both modal runs. The
        // inner show() has to return first, since the outer one is still waiting below it on the
        // stack.
        whileModal([&] { presenter->closeForQuit(); });
        inner = presenter->show("Inner", "", {}, {"OK"}, Notice::Style::info, nullptr);
    });
    const int outer = presenter->show("Outer", "", {}, {"OK"}, Notice::Style::info, nullptr);
    EXPECT_EQ(posted, std::vector<int>{-1});
    EXPECT_EQ(inner, -2001);
    EXPECT_EQ(outer, -2001);
    // The opening lines follow the order of showing, the closing ones the order of ending: posted,
    // inner, outer. No button was pressed, so none is named.
    EXPECT_EQ(logLines(),
              (QStringList{"Notice: Update ready", "Notice: Outer", "Notice: Inner",
                           "Notice closed: Update ready", "Notice closed: Inner", "Notice closed: Outer"}));
}

TEST_F(NoticePresenterTest, AsksTakeTurns) {
    std::optional<int> first, second;
    // The title is taken by value because the coroutine may still need it after suspending; the
    // answer is a reference to a local that outlives the wait. QCoro tasks start at once and run
    // on when the returned object is dropped, so the calls below need not keep it.
    auto ask = [](QString title, std::optional<int> &answer) -> QCoro::Task<> {
        answer = co_await Notice::ask(title, "", {}, {"OK"}, Notice::Style::info);
    };
    ask("First", first);
    ask("Second", second);
    EXPECT_EQ(openPanels().size(), 1);
    ASSERT_NE(panelTitled("First"), nullptr);
    // Time alone doesn't bring up the second notice; it waits for the first to be answered.
    clock->advance(1s);
    EXPECT_EQ(panelTitled("Second"), nullptr);

    buttonOf(panelTitled("First"), "OK")->click();
    EXPECT_EQ(first, 0);
    // The second one comes up within 0.3 seconds on the clock after the first answer.
    clock->advance(0.3s);
    ASSERT_NE(panelTitled("Second"), nullptr);
    QTest::keyClick(panelTitled("Second"), Qt::Key_Escape);
    EXPECT_EQ(second, -1);
}

TEST_F(NoticePresenterTest, TheLogMasksQuotedNamesAndNicknamesLiterally) {
    Prefs::setNickname(QString("Pixel 8"), "SER1");
    // The three nicknames stand for three rules: "Pixel 8" is found whatever its case, the single
    // letter "W" is left alone, and "a.b*" is matched as plain text, not as a pattern, so "axb"
    // stays readable.
    Prefs::setNickname(QString("W"), "SER2");
    Prefs::setNickname(QString("a.b*"), "SER3");
    presenter->post("Copied to “Holiday (2)” from PIXEL 8", "", {}, {"OK", "Show"}, Notice::Style::info,
                    nullptr);
    buttonOf(panelTitled("Copied to “Holiday (2)” from PIXEL 8"), "Show")->click();
    // The opening quote at the end has no partner and stays as it is, while the closed pair before
    // it is masked. Masking touches the log alone: closing still goes by the full title.
    presenter->post("W axb a.b* “x” and “", "", {}, {"OK"}, Notice::Style::info, nullptr);
    presenter->close("W axb a.b* “x” and “");
    presenter->post("Quoted", "", {}, {"OK"}, Notice::Style::info, nullptr);
    QTest::keyClick(panelTitled("Quoted"), Qt::Key_Return);
    // A press is logged with the button's text, and Return counts as a press of the default; a
    // close by title names no button.
    EXPECT_EQ(logLines(), (QStringList{"Notice: Copied to “<name>” from <nickname>",
                                       "Notice closed with Show: Copied to “<name>” from <nickname>",
                                       "Notice: W axb <nickname> “<name>” and “",
                                       "Notice closed: W axb <nickname> “<name>” and “", "Notice: Quoted",
                                       "Notice closed with OK: Quoted"}));
}

TEST_F(NoticePresenterTest, TextsArePlainAndButton0IsTheDefaultOnTheRightOrOnTop) {
    // Read as rich text, these would turn bold and italic and lose their tags.
    presenter->post("<b>Not bold</b> & more", "<i>plain</i>", {}, {"OK & Go", "Later"}, Notice::Style::info,
                    nullptr);
    NoticePanel *panel = panelTitled("<b>Not bold</b> & more");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->findChild<QLabel *>("title")->textFormat(), Qt::PlainText);
    EXPECT_EQ(panel->findChild<QLabel *>("message")->textFormat(), Qt::PlainText);
    // Qt takes a single ampersand in a button text as the mark of a shortcut letter, so it is
    // doubled for the user to see one.
    QPushButton *go = buttonOf(panel, "OK && Go");
    QPushButton *later = buttonOf(panel, "Later");
    ASSERT_TRUE(go && later);
    EXPECT_TRUE(go->isDefault());
    EXPECT_FALSE(later->isDefault());
    // mapTo() puts both corners in the panel's coordinates, so they compare even if the buttons
    // have different parents. Side by side means equal y, with the default further right.
    EXPECT_GT(go->mapTo(panel, QPoint()).x(), later->mapTo(panel, QPoint()).x());
    EXPECT_EQ(go->mapTo(panel, QPoint()).y(), later->mapTo(panel, QPoint()).y());
    presenter->closeForQuit();

    // These three long titles are stacked instead: equal x, with the default on top.
    presenter->post("Three", "", {},
                    {"Copy everything to this computer", "Copy only new files", "Do not copy"},
                    Notice::Style::info, nullptr);
    panel = panelTitled("Three");
    QPushButton *first = buttonOf(panel, "Copy everything to this computer");
    QPushButton *last = buttonOf(panel, "Do not copy");
    EXPECT_TRUE(first->isDefault());
    EXPECT_LT(first->mapTo(panel, QPoint()).y(), last->mapTo(panel, QPoint()).y());
    EXPECT_EQ(first->mapTo(panel, QPoint()).x(), last->mapTo(panel, QPoint()).x());
    presenter->closeForQuit();
}

TEST_F(NoticePresenterTest, ATickBoxReportsItsLastState) {
    // The box starts unticked, so no click and two clicks leave it off and one leaves it on.
    for (int clicks : {0, 1, 2}) {
        SCOPED_TRACE(clicks);
        Notice::Checkbox dontShowAgain("Don't show this again");
        whileModal([&] {
            auto *tick = panelTitled("Downloads")->findChild<QCheckBox *>();
            for (int i = 0; i < clicks; ++i)
                tick->click();
            buttonOf(panelTitled("Downloads"), "OK")->click();
        });
        // show() gets the address of this local, and the final state is read from it once the run
        // is over.
        EXPECT_EQ(presenter->show("Downloads", "", {}, {"OK"}, Notice::Style::info, &dontShowAgain), 0);
        EXPECT_EQ(dontShowAgain.isOn, clicks == 1);
    }
}

TEST_F(NoticePresenterTest, TheNoticeIsSizedByItsParentAndRows) {
    struct Case {
        const char *name;
        int parentWidth; // of the frame; 0: no window
        bool rows;
        int expected;
    };
    const Notice::Row row{"iphone", "Pixel 8", "Internal storage", false, false, QString("12 files")};
    // Rows widen the view from 272 to 340. A frame of 300 allows just 260, which is 40 less than
    // itself; without a parent nothing narrows it.
    for (const Case &c : {Case{"no rows", 700, false, 272}, Case{"rows", 700, true, 340},
                          Case{"a narrow parent", 300, true, 260}, Case{"no parent", 0, true, 340}}) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QWidget> parent;
        if (c.parentWidth > 0) {
            parent = window("main", QRect(50, 50, c.parentWidth, 500));
            // The parent's width is meant with its frame, so the contents give up what the frame
            // adds: if contents of 700 made a frame of 708, they become 700 + 700 - 708 = 692.
            parent->resize(parent->width() + c.parentWidth - parent->frameGeometry().width(), 500);
            // The window system settles the frame, so the new width may arrive late.
            ASSERT_TRUE(
                QTest::qWaitFor([&] { return parent->frameGeometry().width() == c.parentWidth; }, waitLimit));
        }
        presenter->post("Sized", "A message.", c.rows ? std::vector{row} : std::vector<Notice::Row>{}, {"OK"},
                        Notice::Style::info, nullptr);
        EXPECT_EQ(panelTitled("Sized")->findChild<NoticeView *>()->width(), c.expected);
        EXPECT_EQ(panelTitled("Sized")->findChild<QWidget *>("rows") != nullptr, c.rows);
        presenter->closeForQuit();
    }
}

TEST_F(NoticePresenterTest, EachRowIconDrawsItsOwnSymbol) {
    // The first, fourth and fifth share one symbol name and differ in the two flags, so the flags
    // alone must change their picture. The second and third have symbols of their own.
    const std::vector<Notice::Row> rows = {
        {"photo.on.rectangle.angled", "Photos", "", false, false, std::nullopt},
        {"arrow.down.circle", "Folder", "", false, false, std::nullopt},
        {"apps.iphone", "Apps", "", false, false, std::nullopt},
        {"photo.on.rectangle.angled", "Failed", "", true, false, std::nullopt},
        {"photo.on.rectangle.angled", "Done", "", false, true, std::nullopt},
    };
    presenter->post("Rows", "", rows, {"OK"}, Notice::Style::info, nullptr);
    QList<QImage> icons;
    for (const QLabel *icon : panelTitled("Rows")->findChildren<QLabel *>("rowIcon"))
        icons.append(icon->pixmap().toImage());
    ASSERT_EQ(icons.size(), static_cast<qsizetype>(rows.size()));
    for (qsizetype at = 0; at < icons.size(); ++at) {
        // A symbol marks far more of the square than a dot or a glyph of one letter would.
        const QImage &icon = icons[at];
        // A point near the left edge at half height, taken as the colour of the square behind the
        // symbol.
        const QRgb square = icon.pixel(2, icon.height() / 2);
        // One channel differing by more than 80 is enough, so faint edges don't count: 200 against
        // 150 is passed over, 200 against 110 is not.
        const auto far = [square](QRgb pixel) {
            return std::max({std::abs(qAlpha(pixel) - qAlpha(square)), std::abs(qRed(pixel) - qRed(square)),
                             std::abs(qGreen(pixel) - qGreen(square)),
                             std::abs(qBlue(pixel) - qBlue(square))}) > 80;
        };
        int marked = 0;
        for (int y = 0; y < icon.height(); ++y)
            for (int x = 0; x < icon.width(); ++x)
                marked += far(icon.pixel(x, y)) ? 1 : 0;
        EXPECT_GT(marked, 40) << rows[static_cast<std::size_t>(at)].title.toStdString();
        // Compares with the icons before it, which covers each pair once.
        for (qsizetype other = 0; other < at; ++other)
            EXPECT_NE(icons[other], icon)
                << rows[static_cast<std::size_t>(other)].title.toStdString() << " and "
                << rows[static_cast<std::size_t>(at)].title.toStdString();
    }
    presenter->closeForQuit();
}

TEST_F(NoticePresenterTest, TheParentIsTheMainWindowElseTheActiveElseTheFirstNeverSettings) {
    // The windows are added one by one: settings alone gives null, a phone window then serves
    // until a main one is there, and hiding main brings the phone window back.
    auto settings = window("settings", QRect(0, 0, 300, 200));
    EXPECT_EQ(AppKitNoticePresenter::mainWindow(), nullptr);
    auto phone = window("phone-SER1", QRect(10, 10, 400, 300));
    EXPECT_EQ(AppKitNoticePresenter::mainWindow(), phone.get());
    auto main = window("main", QRect(20, 20, 500, 400));
    EXPECT_EQ(AppKitNoticePresenter::mainWindow(), main.get());
    main->hide();
    EXPECT_EQ(AppKitNoticePresenter::mainWindow(), phone.get());

    // Without any window, the notice is centred on the screen.
    phone->hide();
    presenter->post("Centred", "", {}, {"OK"}, Notice::Style::info, nullptr);
    // The screen without the space the desktop keeps for its own bars.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    EXPECT_LE((centreOf(panelTitled("Centred")->frameGeometry()) - centreOf(screen)).manhattanLength(), 2);
    presenter->closeForQuit();
}

// Two phones, the second in a window of its own: a notice about it shows over that window.
TEST_F(NoticePresenterTest, ANoticeAboutAPhoneShowsOverThatPhonesOwnWindow) {
    auto main = window("main", QRect(0, 0, 500, 400));
    // The role ties this window to "SER2". No window is tied to "SER1", so a notice about that
    // phone goes over the main window.
    BrowserWindow phoneWindow(WindowRole::phone("SER2"), new QWidget);
    phoneWindow.move(600, 300);
    phoneWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&phoneWindow));
    struct Case {
        const char *what;
        std::optional<QString> phone;
        QWidget *over;
    };
    const Case cases[] = {
        {"the phone with a window", QString("SER2"), &phoneWindow},
        {"a phone shown in the main window", QString("SER1"), main.get()},
        {"no phone", std::nullopt, main.get()},
    };
    for (const Case &test : cases) {
        // Ends with each round of the loop, so the phone named for one notice doesn't carry over
        // to the next. It has to be in place before post(), which picks the window.
        std::optional<Notice::AboutPhone> about;
        if (test.phone)
            about.emplace(*test.phone);
        // The notices stay open together, so each case's own text serves as the title to find its
        // panel by.
        presenter->post(test.what, "", {}, {"OK"}, Notice::Style::info, nullptr);
        NoticePanel *panel = panelTitled(test.what);
        ASSERT_NE(panel, nullptr) << test.what;
        EXPECT_EQ(panel->anchor(), test.over) << test.what;
        EXPECT_LE((centreOf(panel->frameGeometry()) - centreOf(test.over->frameGeometry())).manhattanLength(),
                  2)
            << test.what;
    }
    EXPECT_FALSE(Notice::aboutPhone()) << "each scope gave the phone back";
    presenter->closeForQuit();
}

// An asked notice of the second phone waits behind another and then stands over that
// phone's window; what runs inside a modal notice about that phone is not about it.
TEST_F(NoticePresenterTest, ANoticeOfASecondPhoneStandsOverItsWindowOnlyWhenAboutIt) {
    auto main = window("main", QRect(0, 0, 500, 400));
    BrowserWindow phoneWindow(WindowRole::phone("SER2"), new QWidget);
    phoneWindow.move(600, 300);
    phoneWindow.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&phoneWindow));

    // Takes the turn, so that the notice asked for below has to wait and comes up later than the
    // question was put.
    presenter->post("Phone locked", "", {}, {"OK"}, Notice::Style::info, nullptr);
    std::optional<int> answer;
    auto ask = [](std::optional<int> &answer) -> QCoro::Task<> {
        answer =
            co_await Notice::askAbout("SER2", "Photo backup finished", "", {}, {"OK"}, Notice::Style::info);
    };
    ask(answer);
    buttonOf(panelTitled("Phone locked"), "OK")->click();
    // askAbout() was called well before this; the phone it named must still be known when its
    // notice at last comes up.
    clock->advance(0.3s);
    NoticePanel *report = panelTitled("Photo backup finished");
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->anchor(), &phoneWindow);
    buttonOf(report, "OK")->click();
    EXPECT_EQ(answer, 0);

    QWidget *updateOver = nullptr;
    // Runs inside the modal notice while the scope for SER2 is still alive, yet its notice must
    // stand over the main window: show() sets the phone aside for the length of its run and then
    // gives it back.
    whileModal([&] {
        presenter->post("Update ready", "", {}, {"OK"}, Notice::Style::info, nullptr);
        updateOver = panelTitled("Update ready")->anchor();
        presenter->close("Cancel all transfers?");
    });
    {
        const Notice::AboutPhone about(QString("SER2"));
        presenter->show("Cancel all transfers?", "", {}, {"Cancel All", "Keep"}, Notice::Style::warning,
                        nullptr);
        EXPECT_EQ(Notice::aboutPhone(), "SER2") << "given back after the run";
    }
    EXPECT_EQ(updateOver, main.get());
    presenter->closeForQuit();
}

TEST_F(NoticePresenterTest, TheNoticeIsCentredOnTheInnermostSheetAndFollowsIt) {
    auto main = window("main", QRect(40, 40, 700, 500));
    // Both dialogs are window modal and each is a child of the window before it, so the chain ends
    // at innerSheet, where the notice belongs.
    auto *sheet = new QDialog(main.get());
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setGeometry(100, 100, 400, 300);
    sheet->show();
    auto *innerSheet = new QDialog(sheet);
    innerSheet->setWindowModality(Qt::WindowModal);
    innerSheet->setGeometry(150, 150, 300, 200);
    innerSheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(innerSheet));

    presenter->post("Over the sheet", "", {}, {"OK"}, Notice::Style::info, nullptr);
    NoticePanel *panel = panelTitled("Over the sheet");
    EXPECT_EQ(panel->anchor(), innerSheet);
    EXPECT_LE((centreOf(panel->frameGeometry()) - centreOf(innerSheet->frameGeometry())).manhattanLength(),
              2);

    // The panel follows through window events, so the centres are compared until they agree.
    innerSheet->move(200, 220);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return (centreOf(panel->frameGeometry()) - centreOf(innerSheet->frameGeometry()))
                       .manhattanLength() <= 2;
        },
        waitLimit));
    // Growing from 300 by 200 to 360 by 260 shifts the centre by 30 each way though the corner
    // stays, so following moves alone wouldn't be enough.
    innerSheet->resize(360, 260);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            return (centreOf(panel->frameGeometry()) - centreOf(innerSheet->frameGeometry()))
                       .manhattanLength() <= 2;
        },
        waitLimit));
    presenter->closeForQuit();
    // Takes the inner sheet with it, as its child. The notice is closed first so that it doesn't
    // outlive its anchor.
    delete sheet;
}

TEST_F(NoticePresenterTest, ANoticeShownWhileCorvaneIsInactiveFloatsUntilItIsActive) {
    // A window once active keeps the offscreen application active: this needs a program
    // of its own, as ctest runs it.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive)
        GTEST_SKIP() << "an earlier test of this program left the application active";
    // No other window is opened first, since an active one would make the application active and
    // leave nothing to test.
    presenter->post("Phone ready", "", {}, {"OK"}, Notice::Style::info, nullptr);
    NoticePanel *panel = panelTitled("Phone ready");
    EXPECT_TRUE(panel->isFloating());
    // The panel on the screen makes the application active, and it then drops back to an ordinary
    // window. That takes some turns of the event loop, hence the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isFloating(); }, waitLimit))
        << "the panel settles once the application is active";
    EXPECT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    presenter->closeForQuit();
}

TEST_F(NoticePresenterTest, ANoticeRaisedWhileTheSettingsWindowIsInFrontStaysAboveItUntilItIsInFront) {
    auto main = window("main", QRect(40, 40, 700, 500));
    auto settings = window("settings", QRect(100, 100, 400, 300));
    // Activation is a request to the window system, so success is known only after waiting. The
    // callers assert the result, as the checks that follow mean nothing unless that window is in
    // front.
    const auto activate = [](QWidget *shown) {
        shown->activateWindow();
        return QTest::qWaitForWindowActive(shown, waitLimit);
    };
    ASSERT_TRUE(activate(settings.get()));

    presenter->post("Phone ready", "", {}, {"OK"}, Notice::Style::info, nullptr);
    NoticePanel *panel = panelTitled("Phone ready");
    // The Settings window is active but is no anchor, so the notice belongs to the main window and
    // could come up behind Settings. Floating keeps it above until it is the active window itself.
    EXPECT_EQ(panel->anchor(), main.get());
    EXPECT_TRUE(panel->isFloating()) << "shown while the Settings window is in front";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !panel->isFloating(); }, waitLimit))
        << "once in front itself it is an ordinary window again";
    EXPECT_TRUE(panel->isActiveWindow());
    presenter->closeForQuit();

    // Over the window in front, nothing can cover it.
    ASSERT_TRUE(activate(main.get()));
    presenter->post("Over the main window", "", {}, {"OK"}, Notice::Style::info, nullptr);
    EXPECT_FALSE(panelTitled("Over the main window")->isFloating());
    presenter->closeForQuit();
}

TEST_F(NoticePresenterTest, ALongMessageScrollsWithinTheParentsHeightButNeverBelow60Points) {
    struct Case {
        const char *name;
        int parentHeight;
        int repeats; // of the message's sentence
        std::function<bool(int)> heightIs;
    };
    // The limit is the height of the parent's frame less 270, but at least 60: 600 gives 330,
    // while 300 would give 30 and gets 60. The short message stays under its limit and takes its
    // own height.
    const Case cases[] = {
        {"a short message takes what it needs", 600, 1,
         [](int height) { return height > 0 && height < 100; }},
        {"a long one stops at the parent's height less 270", 600, 200,
         [](int height) { return height == 330; }},
        {"a low parent still leaves 60", 300, 200, [](int height) { return height == 60; }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto parent = window("main", QRect(40, 40, 700, c.parentHeight));
        // As with the widths, the contents give up what the frame adds, because the expected
        // heights are worked out from the frame.
        parent->resize(700, parent->height() + c.parentHeight - parent->frameGeometry().height());
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return parent->frameGeometry().height() == c.parentHeight; }, waitLimit));
        // Repeated 200 times, the sentence needs far more than 330, so the limit decides and not
        // the text.
        presenter->post("Long", QString("The phone stopped answering. ").repeated(c.repeats), {}, {"OK"},
                        Notice::Style::info, nullptr);
        const int height = panelTitled("Long")->findChild<QScrollArea *>()->height();
        EXPECT_TRUE(c.heightIs(height)) << height;
        presenter->closeForQuit();
    }
}
