/*
 * Tests the order in which the shared WindowList gives windows, and which dialog Sheets takes as
 * the innermost sheet of a window. Both tests show real windows through shown(), which waits until
 * the window system has exposed them. The list is shared by the whole process, so the order test
 * records what it holds beforehand and looks only at the front of the list and at the change in
 * its size.
 */
#include <QApplication>
#include <QDialog>
#include <QMainWindow>
#include <QTest>

#include "app/ui/kit/Sheets.h"
#include "app/ui/kit/WindowList.h"

#include <gtest/gtest.h>

#include <memory>

using namespace corvane;

namespace {

std::unique_ptr<QMainWindow> shown(const QString &identifier) {
    auto window = std::make_unique<QMainWindow>();
    window->setObjectName(identifier);
    window->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    return window;
}

QStringList identifiers() {
    QStringList names;
    for (QWidget *window : WindowList::shared().windows())
        names.append(window->objectName());
    return names;
}

} // namespace

TEST(WindowList, WindowsComeInTheOrderTheyWereLastActiveThenTheOthers) {
    WindowList::shared();
    // Windows made before this test come after those it works in.
    const QStringList earlier = identifiers();
    auto first = shown("first");
    auto second = shown("second");
    auto third = shown("third");
    // Activated second and then first, so first leads, second follows, and third, left out of the
    // loop, comes after both.
    for (QMainWindow *window : {second.get(), first.get()}) {
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    }
    EXPECT_EQ(identifiers().mid(0, 3), (QStringList{"first", "second", "third"}));
    third->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(third.get()));
    EXPECT_EQ(identifiers().mid(0, 3), (QStringList{"third", "first", "second"}));
    second.reset();
    EXPECT_EQ(identifiers().mid(0, 2), (QStringList{"third", "first"}));
    // Three windows were shown and one destroyed, hence 2 more than before.
    EXPECT_EQ(identifiers().size(), earlier.size() + 2) << "the window gone is no longer listed";
    EXPECT_EQ(WindowList::widget(first->windowHandle()), first.get());
    EXPECT_EQ(WindowList::widget(nullptr), nullptr);
}

TEST(Sheets, TheInnermostSheetIsAVisibleWindowModalDialogWithoutOneOfItsOwn) {
    auto window = shown("main");
    EXPECT_EQ(Sheets::innermost(window.get()), window.get());

    QDialog panel(window.get()); // modal to the application: no sheet
    panel.setWindowModality(Qt::ApplicationModal);
    panel.show();
    // A plain child of the window: the sheet on it must still count as attached to the window.
    // Being declared after the window, it is destroyed before it, and takes the dialogs below it
    // along.
    QWidget inside(window.get());
    auto *sheet = new QDialog(&inside);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->show();
    EXPECT_EQ(Sheets::attached(window.get()), sheet);
    EXPECT_EQ(Sheets::innermost(window.get()), sheet);

    auto *inner = new QDialog(sheet);
    inner->setWindowModality(Qt::WindowModal);
    EXPECT_EQ(Sheets::innermost(window.get()), sheet) << "a hidden dialog is no sheet";
    inner->show();
    EXPECT_EQ(Sheets::innermost(window.get()), inner);
    panel.hide();
}
