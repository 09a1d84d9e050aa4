/*
 * Puts the Transfers panel and its rows on screen as real widgets and checks what can be read and
 * pressed in them. A test first changes the state behind the panel by queueing, failing,
 * completing or recording copies, then calls viewOf to point the one panel at its phone and show
 * it, and reads back labels, buttons and menus. The panel catches up with later changes on a
 * manual clock, so the tests settle or advance that clock between a change and its check. Where a
 * state is awkward to reach through the manager, rows are built directly from values or history
 * records.
 */
#include "app/ui/kit/AlertDialog.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/tests/TransfersScene.h"
#include "app/ui/tests/WidgetTexts.h"
#include "app/ui/transfers/HistoryRow.h"
#include "app/ui/transfers/TransferDetails.h"
#include "app/ui/transfers/TransferRow.h"
#include "app/ui/transfers/TransfersPanelModel.h"
#include "app/ui/transfers/TransfersView.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QToolButton>

#include <memory>

using namespace corvane;
using namespace corvane::test;

namespace {

// The panel is a member over the scene's manager and history. Members are destroyed before the
// base class, so the panel goes while both still exist.
class TransfersViewTest : public TransfersScene {
protected:
    // Points the shared panel at the phone before it is shown, so its first picture is already
    // that phone's. The phone has to be attached beforehand. The fixed width also decides where
    // long texts are cut.
    TransfersView &viewOf(std::uint64_t id) {
        view.setDevice(&device(id));
        view.resize(360, 700);
        view.show();
        ManualClock::settle();
        return view;
    }

    static QStringList visibleTexts(const QWidget &widget) {
        QStringList texts;
        // isVisibleTo asks whether the label would show if `widget` did, so a label in a hidden
        // section is left out even though the label itself was not hidden.
        for (const QLabel *label : widget.findChildren<QLabel *>())
            if (label->isVisibleTo(&widget) && !label->text().isEmpty())
                texts << label->text();
        return texts;
    }
    static QStringList visibleButtons(const QWidget &widget) {
        QStringList titles;
        // A button with only an icon has no text, so its tooltip stands for it; that is how "Hide
        // transfers (Ctrl+Shift+T)" gets into the list.
        for (const QAbstractButton *button : widget.findChildren<QAbstractButton *>())
            if (button->isVisibleTo(&widget))
                titles << (button->text().isEmpty() ? button->toolTip() : button->text());
        return titles;
    }
    static QStringList menuTitles(QMenu *menu) {
        // Takes the menu over: the rows are asked for menus without a parent, so nothing else
        // would delete them. The titles are copied out before the menu goes.
        std::unique_ptr<QMenu> owned(menu);
        QStringList titles;
        // Separators are kept as "—", so a comparison also covers where the groups of the menu
        // divide.
        for (const QAction *action : menu->actions())
            titles << (action->isSeparator() ? "—" : action->text());
        return titles;
    }

    // Counts the panel's requests to be hidden. It stands before `view`, whose callback refers to
    // it, and so outlives it.
    int hidden = 0;
    TransfersView view{*manager, *history, [this] { ++hidden; }};
};

TEST_F(TransfersViewTest, InProgressShowsTheRunningAndTheNextQueuedThenHowManyMoreWait) {
    attach(phoneA, "Pixel 7");
    for (int index = 0; index < 25; ++index)
        add(phoneA, QString("IMG_%1.jpg").arg(index));
    ManualClock::settle();
    TransfersView &panel = viewOf(phoneA);
    const QList<QWidget *> rows = panel.rows();
    // Of the 25 copies 20 get a row and 25 − 20 = 5 are summed up in one line. At 2 MB a copy the
    // total reads 25 × 2 = 50 MB.
    ASSERT_EQ(rows.size(), 20);
    for (int index = 0; index < rows.size(); ++index) {
        auto *row = qobject_cast<TransferRow *>(rows[index]);
        ASSERT_NE(row, nullptr);
        // A waiting row has a progress bar too, but hidden. Two copies run at a time and are
        // listed first, so only rows 0 and 1 show theirs.
        EXPECT_EQ(row->findChild<QProgressBar *>()->isVisibleTo(row), index < 2) << index;
    }
    const QStringList texts = visibleTexts(panel);
    EXPECT_TRUE(texts.contains("In Progress"));
    EXPECT_TRUE(texts.contains("and 5 more waiting"));
    EXPECT_TRUE(texts.contains("25 to go, 50 MB"));
    EXPECT_TRUE(texts.contains("Pixel 7"));
    const QStringList buttons = visibleButtons(panel);
    EXPECT_TRUE(buttons.contains("Pause"));
    EXPECT_TRUE(buttons.contains("Cancel All"));
    // Clear… needs a finished entry and Retry All a failed one; here the 25 copies are still
    // running or waiting.
    EXPECT_FALSE(buttons.contains("Clear…"));
    EXPECT_FALSE(buttons.contains("Retry All"));
    EXPECT_TRUE(buttons.contains("Hide transfers (Ctrl+Shift+T)"));

    // Pausing holds for the phone as a whole, not for single copies. The title is read after
    // settling, while Resume takes the phone off the manager's paused list within the click
    // itself.
    button(panel, "Pause")->click();
    ManualClock::settle();
    EXPECT_TRUE(manager->pausedPhones().contains(phoneA));
    EXPECT_TRUE(visibleButtons(panel).contains("Resume"));
    button(panel, "Resume")->click();
    EXPECT_FALSE(manager->pausedPhones().contains(phoneA));
}

TEST_F(TransfersViewTest, RowsAreKeptForTheirItemsAndRedrawnOnlyWhenTheirValuesChange) {
    attach(phoneA, "Pixel 7");
    const Item running = add(phoneA, "IMG_1.jpg");
    add(phoneA, "IMG_2.jpg");
    const Item queued = add(phoneA, "IMG_3.jpg");
    ManualClock::settle();
    TransfersView &panel = viewOf(phoneA);
    // The widget pointers are kept, so the comparison after the refresh fails if a row was rebuilt
    // or moved, even when it reads the same.
    const QList<QWidget *> before = panel.rows();
    running->setTransferredBytes(1'000'000);
    // A quarter of a second lets the panel refresh. The sizes are decimal: 1'000'000 bytes of the
    // item's 2 MB read "1 MB of 2 MB".
    clock->advance(mtpkit::Seconds(0.25));
    const QList<QWidget *> after = panel.rows();
    EXPECT_EQ(after, before);
    auto *row = qobject_cast<TransferRow *>(after[0]);
    EXPECT_EQ(row->values().detail, "1 MB of 2 MB");
    EXPECT_EQ(qobject_cast<TransferRow *>(after[2])->values().detail, "Waiting — 2 MB");

    // A cancelled copy leaves In Progress for Today, so the count stays at 3, the row stays the
    // last one, and Clear… now has something to clear.
    manager->cancel(queued);
    ManualClock::settle();
    clock->advance(mtpkit::Seconds(0.25));
    ASSERT_EQ(panel.rows().size(), 3);
    EXPECT_EQ(panel.rows()[2], before[2]) << "the cancelled item keeps its row under Today";
    EXPECT_TRUE(visibleTexts(panel).contains("Today"));
    EXPECT_TRUE(visibleButtons(panel).contains("Clear…"));
}

TEST_F(TransfersViewTest, NoRowListensToItsItem) {
    attach(phoneA, "Pixel 7");
    // Made by hand instead of with the scene's add, because only a CountedItem tells how many
    // listeners it has. One stays active and one is completed, so both sections of the panel are
    // covered.
    auto running = std::make_shared<CountedItem>(TransferItem::Direction::download, phoneA, "A.jpg", 100);
    auto done = std::make_shared<CountedItem>(TransferItem::Direction::download, phoneA, "B.jpg", 100);
    for (const auto &item : {running, done}) {
        item->setDeviceKey(device(phoneA).historyKey());
        manager->add(item);
    }
    complete(done);
    // Taken after the manager has the items but before the panel has its phone, so listeners from
    // elsewhere are already in the number and any growth would come from the rows.
    const int before = running->listeners() + done->listeners();
    TransfersView &panel = viewOf(phoneA);
    clock->advance(mtpkit::Seconds(1));
    ASSERT_EQ(panel.rows().size(), 2);
    EXPECT_EQ(running->listeners() + done->listeners(), before);
}

TEST_F(TransfersViewTest, TrailingButtonsAndMenusFollowTheState) {
    attach(phoneA, "Pixel 7");
    TransfersView &panel = viewOf(phoneA);
    TransfersPanelModel &model = panel.model();
    // Builds a row straight from its values, without the manager. The name is read for the item
    // before the values are moved into the row. The model is the panel's own, so the row's actions
    // go through it.
    const auto rowOf = [&](TransferRow::Values values) {
        auto item =
            std::make_shared<TransferItem>(TransferItem::Direction::download, phoneA, values.name, 10);
        return std::make_unique<TransferRow>(item, std::move(values), model);
    };
    // These rows are never shown, so isVisible would be false for their buttons whatever the
    // state; isHidden tells whether the button itself is switched off.
    const auto trailing = [](const TransferRow &row) {
        QStringList helps;
        for (const QToolButton *button : row.findChildren<QToolButton *>())
            if (!button->isHidden())
                helps << button->toolTip();
        return helps;
    };
    struct Case {
        State state;
        std::optional<std::filesystem::path> file;
        QStringList buttons;
        QStringList menu;
    };
    const QStringList detailsOnly = {"Details…"};
    const QStringList withFile = {"Details…", "—", "Show in Folder", "Open"};
    // One case for each state, with completed split by whether the file is known. The path is only
    // a value given to the row: the test creates no file at /tmp/IMG.jpg.
    const Case cases[] = {
        {State::queued(), std::nullopt, {"Cancel"}, detailsOnly},
        {State::running(), std::nullopt, {"Cancel"}, detailsOnly},
        {State::completed(), std::filesystem::path("/tmp/IMG.jpg"), {"Show in Folder"}, withFile},
        {State::completed(), std::nullopt, {}, detailsOnly},
        {State::cancelled(), std::nullopt, {}, detailsOnly},
        {State::failed("Disk full"), std::nullopt, {"Retry"}, detailsOnly},
    };
    for (const Case &c : cases) {
        auto row = rowOf({.name = "IMG.jpg",
                          .isDownload = true,
                          .state = c.state,
                          .fraction = 0,
                          .detail = "x",
                          .resultURL = c.file});
        EXPECT_EQ(trailing(*row), c.buttons) << c.buttons.join(",").toStdString();
        EXPECT_EQ(menuTitles(row->contextMenu(nullptr)), c.menu);
    }

    std::vector<Item> retried;
    // Replaces the model's retry action with a recorder, so the click can be checked to hand over
    // this row's own item without a copy being started.
    model.setRetry([&](const Item &item) { retried.push_back(item); });
    auto failed = rowOf({.name = "F.jpg", .state = State::failed("no")});
    failed->findChild<QToolButton *>()->click();
    EXPECT_EQ(retried, std::vector<Item>({failed->item()}));
}

TEST_F(TransfersViewTest, AFailureTooLongForItsRowIsCutAtItsEndAndShownWholeInItsTooltipAndDetails) {
    attach(phoneA, "Pixel 7");
    const Item item = add(phoneA, "IMG_20260101_120000.jpg");
    const char *message = "“IMG_20260101_120000.jpg” appeared in the folder while it was copying, so it was "
                          "not replaced. Try the copy again.";
    fail(item, message);
    TransfersView &panel = viewOf(phoneA);
    auto *row = qobject_cast<TransferRow *>(panel.rows().at(0));
    ASSERT_NE(row, nullptr);
    // The row may add to the message, so its whole detail is taken as the yardstick for the
    // tooltip and the details window.
    const QString whole = row->values().detail;
    ASSERT_TRUE(whole.contains(QString::fromUtf8(message))) << whole.toStdString();

    const ElidedLabel *detail = nullptr;
    // The label that can cut its text is found by its full text, since its visible text is already
    // shortened.
    for (const ElidedLabel *label : row->findChildren<ElidedLabel *>())
        if (label->fullText() == whole)
            detail = label;
    ASSERT_NE(detail, nullptr) << "the failure is not cut where it does not fit";
    // The label breaks its lines itself, so text() holds them divided by a newline: two lines, the
    // second ending in "…". Each is then measured in the label's own font against its width.
    const QStringList lines = detail->text().split('\n');
    EXPECT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.back().endsWith("…")) << detail->text().toStdString();
    for (const QString &line : lines)
        EXPECT_LE(detail->fontMetrics().horizontalAdvance(line), detail->width()) << line.toStdString();
    EXPECT_EQ(detail->toolTip(), whole);

    // Sent as an event instead of calling contextMenu, so the row's own handling of a right click
    // is tested. The call returns with the menu still open, which is why it can be found as the
    // active popup.
    const QPoint middle = row->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, middle, row->mapToGlobal(middle));
    QApplication::sendEvent(row, &click);
    auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    // Down moves to the first entry, which is "Details…", and Return runs it.
    QTest::keyClick(menu, Qt::Key_Down);
    QTest::keyClick(menu, Qt::Key_Return);
    ManualClock::settle();
    const TransferDetails *details = nullptr;
    // The details open in a window of their own, so they are looked for among the top-level
    // windows and not under the panel. Hidden windows are passed over.
    for (QWidget *window : QApplication::topLevelWidgets())
        if (window->isVisible() && window->findChild<TransferDetails *>())
            details = window->findChild<TransferDetails *>();
    ASSERT_NE(details, nullptr);
    EXPECT_TRUE(labelTexts(*details).contains(whole)) << labelTexts(*details).join(" | ").toStdString();
}

TEST_F(TransfersViewTest, ACopyCutOffByItsPhoneAndQueuedAgainHasOneRowUntilItFinishes) {
    attach(phoneA, "Pixel 7");
    const Item item = add(phoneA, "IMG_1.jpg");
    item->setObject(mtpkit::MTPObject{.handle = 5, .name = "IMG_1.jpg"});
    ManualClock::settle();
    // The disconnection ends the copy and writes one history record. After the retry the same copy
    // is therefore both active in the manager and present in the history.
    manager->deviceDisconnected(phoneA, "Phone disconnected");
    ManualClock::settle();
    ASSERT_EQ(history->records().at(device(phoneA).historyKey()).size(), 1);
    manager->retry(item);
    ManualClock::settle();
    ASSERT_TRUE(item->state().isActive());

    TransfersView &panel = viewOf(phoneA);
    // Counts rows made from history records, as opposed to rows of live items; each match adds 1.
    const auto historyRows = [&] {
        int shown = 0;
        for (const QWidget *row : panel.rows())
            shown += qobject_cast<const HistoryRow *>(row) != nullptr;
        return shown;
    };
    // The single row is the live item's: the record of the earlier failure is held back while its
    // copy is active again.
    EXPECT_EQ(panel.rows().size(), 1);
    EXPECT_EQ(historyRows(), 0);

    complete(item);
    clock->advance(mtpkit::Seconds(0.25));
    // Finishing must not add a second row or a second record for the same copy, so both counts
    // stay at 1.
    EXPECT_EQ(panel.rows().size(), 1);
    EXPECT_EQ(history->records().at(device(phoneA).historyKey()).size(), 1);
}

TEST_F(TransfersViewTest, HistoryRowsOfferTheFileOnlyWhileItIsThere) {
    TransferRecord completed;
    completed.name = "IMG.jpg";
    // The path lies in the temporary home and nothing is there yet. The failed record is a copy of
    // this one, so the two differ only in their outcome.
    completed.macPath = QString::fromStdString((xdg.home() / "IMG.jpg").string());
    completed.finishedAt = clock->now();
    TransferRecord failed = completed;
    failed.outcome = TransferRecord::Outcome::failed("The <b>phone</b> & was unplugged");
    const auto magnifier = [](const HistoryRow &row) { return !row.findChild<QToolButton *>()->isHidden(); };

    HistoryRow missing(completed);
    EXPECT_FALSE(magnifier(missing));
    EXPECT_EQ(menuTitles(missing.contextMenu(nullptr)), QStringList({"Details…"}));

    // Opening for writing is enough to create the file, empty, which is all the rows look for.
    QFile file(completed.macPath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    HistoryRow present(completed);
    EXPECT_TRUE(magnifier(present));
    EXPECT_EQ(menuTitles(present.contextMenu(nullptr)),
              QStringList({"Details…", "—", "Show in Folder", "Open"}));
    HistoryRow failedPresent(failed);
    EXPECT_FALSE(magnifier(failedPresent)) << "no magnifier for a failure";
    // The menu has its four entries, separator included, because the file exists; only the button
    // depends on the outcome as well.
    EXPECT_EQ(menuTitles(failedPresent.contextMenu(nullptr)).size(), 4);
    int verbatim = 0;
    // A QLabel left to guess the format would take <b> for markup, so the plain-text format is
    // checked along with the text. What follows the dash is not compared.
    for (const QLabel *label : failedPresent.findChildren<QLabel *>())
        if (label->text().startsWith("The <b>phone</b> & was unplugged — ") &&
            label->textFormat() == Qt::PlainText)
            ++verbatim;
    EXPECT_EQ(verbatim, 1) << "a failure shows verbatim";

    // `present` was built while the file existed and still has its button at this point; showing
    // the row is what makes it look again.
    QFile::remove(completed.macPath);
    present.show();
    EXPECT_FALSE(magnifier(present)) << "looked up again when shown";
}

TEST_F(TransfersViewTest, EmptyPanelAndClose) {
    attach(phoneA, "Pixel 7");
    TransfersView &panel = viewOf(phoneA);
    const QStringList texts = visibleTexts(panel);
    EXPECT_TRUE(texts.contains("No transfers today"));
    EXPECT_TRUE(texts.contains("Files you copy to or from the phone appear here."));
    EXPECT_FALSE(visibleButtons(panel).contains("Clear…"));
    EXPECT_EQ(panel.rows().size(), 0);
    // The headline follows the period: "No transfers today" becomes "No transfers" once the whole
    // history is asked for, with no settling in between.
    panel.model().setPeriod(HistoryPeriod::all);
    EXPECT_TRUE(visibleTexts(panel).contains("No transfers"));

    // Found by its accessible name, because the tooltip also carries the shortcut.
    for (QToolButton *button : panel.findChildren<QToolButton *>())
        if (button->accessibleName() == "Hide Transfers")
            button->click();
    EXPECT_EQ(hidden, 1);
}

TEST_F(TransfersViewTest, ClearAsksAboutTheShownEntriesAndRemovesExactlyThose) {
    attach(phoneA, "Pixel 7");
    const QString key = device(phoneA).historyKey();
    // The ages fall from 150 to 1, so IMG_0 is the oldest entry and IMG_149 the newest. The panel
    // lists the newest first and stops at 100, which leaves IMG_0 to IMG_49 out of sight.
    for (int index = 0; index < 150; ++index)
        record(phoneA, QString("IMG_%1.jpg").arg(index), 150 - index);
    TransfersView &panel = viewOf(phoneA);
    panel.model().setPeriod(HistoryPeriod::all);
    ASSERT_EQ(panel.rows().size(), 100);

    button(panel, "Clear…")->click();
    ASSERT_NE(panel.clearQuestion(), nullptr);
    EXPECT_TRUE(labelTexts(*panel.clearQuestion()).contains("Clear 100 transfers from All?"));
    EXPECT_TRUE(
        labelTexts(*panel.clearQuestion())
            .contains(
                "They are removed from this phone's transfer history. Files on the computer and the phone "
                "are not affected."));
    button(*panel.clearQuestion(), "Cancel")->click();
    ManualClock::settle();
    EXPECT_EQ(history->records().at(key).size(), 150) << "cancelled";

    button(panel, "Clear…")->click();
    // A copy that finishes while the question is open is not among those it counted.
    record(phoneA, "LATER.jpg", 0);
    // The refresh puts LATER.jpg at the top of the list behind the open question. Clear must still
    // act on the 100 entries the question was asked about, not on the rows now shown.
    clock->advance(mtpkit::Seconds(3));
    ASSERT_EQ(qobject_cast<HistoryRow *>(panel.rows().first())->record().name, "LATER.jpg") << "refreshed";
    button(*panel.clearQuestion(), "Clear")->click();
    ManualClock::settle();
    const QList<TransferRecord> &left = history->records().at(key);
    // 150 + 1 − 100 = 51: the 50 old entries that had no row, IMG_0 to IMG_49, then LATER.jpg. The
    // history keeps the oldest first, the reverse of the panel.
    ASSERT_EQ(left.size(), 51);
    EXPECT_EQ(left.first().name, "IMG_0.jpg");
    EXPECT_EQ(left[49].name, "IMG_49.jpg");
    EXPECT_EQ(left.last().name, "LATER.jpg");
}

} // namespace
