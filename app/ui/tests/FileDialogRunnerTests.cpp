/*
 * Exercises the open and save dialogs by sending mouse and key events to the real widgets, then
 * comparing what the dialog returned or where it went. A call to run blocks in the dialog's own
 * event loop, so those tests first arm a polling timer, which finds the modal dialog from inside
 * that loop, answers it and lets run return. The tests that type into a FilesAndFoldersDialog
 * create and show it themselves, so they need no timer and can look at it after each key. The
 * fixture gives each of its tests a fresh temporary folder with known contents.
 */
#include "app/ui/shell/FileDialogRunner.h"
#include "app/ui/shell/FilesAndFoldersDialog.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gmock/gmock.h>

#include <functional>

using namespace corvane;
namespace fs = std::filesystem;

namespace {

// The row of the dialog's list that shows `name`, once the folder has been read.
QModelIndex rowNamed(const QListView &list, const QString &name) {
    const QAbstractItemModel &rows = *list.model();
    // Rows are counted under the list's root index because a file model is a tree: its top level
    // is not the folder on display.
    for (int row = 0; row < rows.rowCount(list.rootIndex()); ++row) {
        const QModelIndex index = rows.index(row, 0, list.rootIndex());
        if (index.data().toString() == name)
            return index;
    }
    // An invalid index means "not there yet" to the poll below, which then waits for its next
    // tick.
    return {};
}

// Clicks, as a person would, each name in the next file dialog (Control held after the
// first), then its accept button; `check` sees the dialog just before the button is pressed.
void answerWithClicks(QStringList names, std::function<void(QFileDialog &, QPushButton &)> check) {
    auto *poll = new QTimer(qApp);
    // The captures are copies because this function returns long before the first tick. The timer
    // is also the context object, so the connection ends with it.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, names, check] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible())
            return;
        // The list is found by the object name Qt gives it in its own dialog, so this works only
        // while the dialog is drawn by Qt and not by the platform.
        auto *list = dialog->findChild<QListView *>(QStringLiteral("listView"));
        // The folder is read in the background, so clicking before a row exists for each name
        // would miss. A name that never appears keeps the poll waiting.
        if (list == nullptr ||
            std::ranges::any_of(names, [&](const QString &name) { return !rowNamed(*list, name).isValid(); }))
            return;
        // Deletion is deferred because this code is running inside the timer's own signal.
        poll->deleteLater();
        // The first click has no modifier and so replaces any selection; Control on the later ones
        // adds to it.
        Qt::KeyboardModifiers modifiers;
        for (const QString &name : names) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, modifiers,
                              list->visualRect(rowNamed(*list, name)).center());
            modifiers = Qt::ControlModifier;
        }
        QCoreApplication::processEvents();
        // The button is looked up by its standard role, which stays Open whatever text it shows.
        QPushButton *accept = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open);
        check(*dialog, *accept);
        QTest::mouseClick(accept, Qt::LeftButton);
        // A dialog that entered the folder instead is still open: ended, so the test fails.
        if (dialog->isVisible())
            dialog->reject();
    });
    poll->start(20);
}

class UploadPanel : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Album")));
        ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("Other")));
        // The file stays empty, and the QFile closes it when SetUp returns.
        QFile notes(folder.filePath(QStringLiteral("notes.txt")));
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
    }

    PanelRunner::Result choose(const QStringList &names) {
        // The answer has to be armed before run, which does not return until the dialog has ended.
        answerWithClicks(names, [](QFileDialog &, QPushButton &accept) {
            EXPECT_TRUE(accept.isEnabled());
            EXPECT_EQ(accept.text(), "Upload") << "the button keeps its prompt with a folder chosen";
        });
        // The values go in by position, so the order of the four flags matters. The last one is
        // the folder the dialog starts in, where the helper looks for the names.
        const OpenPanel panel{
            QStringLiteral("Upload to Camera"),   QStringLiteral("Upload"), true, true, true, false,
            fs::path(folder.path().toStdString())};
        return FileDialogRunner().run(panel, nullptr);
    }

    // Built with the same conversion as the panel's directory, so that expected and returned paths
    // can be compared directly.
    fs::path path(const char *name) const {
        return fs::path(folder.filePath(QString::fromUtf8(name)).toStdString());
    }

    QTemporaryDir folder;
};

} // namespace

TEST_F(UploadPanel, TakesTheFoldersAndFilesChosenInsteadOfEnteringAFolder) {
    struct Case {
        QStringList names;
        std::vector<const char *> taken;
    };
    // Folders alone, and folders mixed with a file clicked first or last, must all come back as
    // chosen.
    const Case cases[] = {
        {{"Album"}, {"Album"}},
        {{"Album", "notes.txt"}, {"Album", "notes.txt"}},
        {{"notes.txt", "Album", "Other"}, {"Album", "notes.txt", "Other"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.names.join(", ").toStdString());
        const PanelRunner::Result result = choose(c.names);
        EXPECT_EQ(result.response, PanelRunner::ok);
        std::vector<fs::path> expected;
        for (const char *name : c.taken)
            expected.push_back(path(name));
        // The order is left open: the third case clicks notes.txt first but lists Album first. A
        // missing or extra path still fails.
        EXPECT_THAT(result.urls, ::testing::UnorderedElementsAreArray(expected));
    }
}

// Enter on a folder's name or path typed in the name field opens that folder, as in a file
// manager; the Upload button takes what is typed, a folder too.
TEST_F(UploadPanel, EnterOnATypedFolderOpensItAndOnlyTheButtonTakesIt) {
    struct Case {
        const char *name;
        QString typed;
        QString opened;
    };
    // The last path goes through Album, back up and into Other, with a slash at the end, so it has
    // to be resolved and not just appended.
    const Case cases[] = {
        {"a name in the folder shown", "Album", folder.filePath("Album")},
        {"a whole path", folder.filePath("Other"), folder.filePath("Other")},
        {"a path from the folder shown", "Album/../Other/", folder.filePath("Other")},
    };
    for (const Case &c : cases) {
        // A new dialog for each case keeps the folder opened by one from being the start of the
        // next.
        FilesAndFoldersDialog dialog(nullptr, QStringLiteral("Upload to Camera"), QStringLiteral("Upload"));
        dialog.setDirectory(folder.path());
        dialog.show();
        auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setFocus();
        QTest::keyClicks(name, c.typed);
        QTest::keyClick(name, Qt::Key_Return);
        QCoreApplication::processEvents();
        EXPECT_TRUE(dialog.isVisible()) << c.name;
        // An unfinished QDialog also reports Rejected, so this means "not accepted" only together
        // with the visibility check above.
        EXPECT_EQ(dialog.result(), QDialog::Rejected) << c.name;
        // Both sides go through absolutePath, so a trailing slash or a ".." in the spelling makes
        // no difference.
        EXPECT_EQ(dialog.directory().absolutePath(), QDir(c.opened).absolutePath()) << c.name;
        EXPECT_EQ(name->text(), QString()) << c.name;
    }

    // The same typed "Album" as in the first case, but now the button is pressed, and the folder
    // itself is the result.
    FilesAndFoldersDialog dialog(nullptr, QStringLiteral("Upload to Camera"), QStringLiteral("Upload"));
    dialog.setDirectory(folder.path());
    dialog.show();
    QTest::keyClicks(dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit")), QStringLiteral("Album"));
    QTest::mouseClick(dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open), Qt::LeftButton);
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.selectedFiles(), QStringList{folder.filePath("Album")});
}

// Typed as a person types, a path ending "/" opens the completer's list of what the folder
// holds; Enter then goes to that list, and still opens the folder rather than uploading it.
TEST_F(UploadPanel, EnterWithTheCompletersListOpenOpensTheTypedFolder) {
    // Two subfolders give the completer something to offer once "trips/" has been typed.
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("trips/spring")));
    ASSERT_TRUE(QDir(folder.path()).mkpath(QStringLiteral("trips/summer")));
    FilesAndFoldersDialog dialog(nullptr, QStringLiteral("Upload to Camera"), QStringLiteral("Upload"));
    dialog.setDirectory(folder.path());
    dialog.show();
    dialog.activateWindow();
    // Without an active window the keys and the popup would not behave as they do for a user.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
    auto *name = dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr);
    name->setFocus();
    // Keys are sent to the window and not to the line edit, so Qt routes them as it does real
    // ones: an open popup gets them first.
    QWindow *window = dialog.windowHandle();
    for (const Qt::Key key : {Qt::Key_T, Qt::Key_R, Qt::Key_I, Qt::Key_P, Qt::Key_S, Qt::Key_Slash})
        QTest::keyClick(window, key);
    ASSERT_EQ(name->text(), "trips/");
    QAbstractItemView *list = name->completer()->popup();
    // The folder's names come in from another thread: the list opens once they have.
    // A busy machine may hold that thread up for long.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Asking the completer while it has no names opens nothing, so each round of the wait
            // asks again. The wait runs the event loop, which lets the names arrive.
            if (!list->isVisible())
                name->completer()->complete();
            return list->isVisible();
        },
        30'000))
        << "the completer's list opened";

    QTest::keyClick(window, Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Rejected) << "nothing was uploaded";
    EXPECT_EQ(dialog.directory().absolutePath(), QDir(folder.filePath("trips")).absolutePath());
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(name->text(), QString());
}

namespace {

// Types `typed` over the proposed name of the next save dialog and presses its Save
// button; `check` sees the dialog first.
void saveAs(QString typed, std::function<void(QFileDialog &)> check) {
    auto *poll = new QTimer(qApp);
    // No list has to be read here, since the name is typed, so the first visible dialog is
    // answered at once.
    QObject::connect(poll, &QTimer::timeout, poll, [poll, typed, check] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible())
            return;
        poll->deleteLater();
        // Runs before the typing, so it still sees the proposed name.
        check(*dialog);
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        // An empty `typed` accepts the proposal. Otherwise the whole text is selected first, so
        // that "mine" replaces "Report 1.zip", extension included.
        if (!typed.isEmpty()) {
            name->selectAll();
            QTest::keyClicks(name, typed);
        }
        QTest::mouseClick(dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save),
                          Qt::LeftButton);
        // A dialog that did not accept would keep run blocked, so it is ended here.
        if (dialog->isVisible())
            dialog->reject();
    });
    poll->start(20);
}

} // namespace

TEST(SavePanel, ProposesTheNameExplainsItselfAndAddsTheExtension) {
    QTemporaryDir folder;
    OpenPanel panel = OpenPanel::save(QStringLiteral("Export Diagnostics"), QStringLiteral("Report 1.zip"),
                                      QStringLiteral("zip"), QStringLiteral("Serial numbers are left out."));
    panel.directory = fs::path(folder.path().toStdString());
    struct Case {
        QString typed;
        const char *saved;
    };
    // "mine" gains the extension, while the proposal already ends in it and must not become
    // "Report 1.zip.zip".
    const Case cases[] = {{QString(), "Report 1.zip"}, {QStringLiteral("mine"), "mine.zip"}};
    // One panel serves both runs, so the second also shows that the first did not change its
    // proposal.
    for (const Case &c : cases) {
        saveAs(c.typed, [](QFileDialog &dialog) {
            EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
            EXPECT_EQ(dialog.windowTitle(), "Export Diagnostics");
            EXPECT_EQ(dialog.findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->text(), "Report 1.zip");
            auto *note = dialog.findChild<QLabel *>(QStringLiteral("panelNote"));
            ASSERT_NE(note, nullptr);
            EXPECT_EQ(note->text(), "Serial numbers are left out.");
            EXPECT_TRUE(note->isVisible());
            // A wrapped label needs a height that depends on its width; with less than that, its
            // last lines would be cut off.
            EXPECT_GE(note->height(), note->heightForWidth(note->width())) << "every line of the note shows";
            const QPushButton *save = dialog.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Save);
            // The note and the button may have different parents, so both positions are mapped to
            // the dialog before comparing. A larger y is lower down.
            EXPECT_GT(note->mapTo(&dialog, QPoint()).y(), save->mapTo(&dialog, QPoint()).y())
                << "the note stands under the panel";
        });
        const PanelRunner::Result result = FileDialogRunner().run(panel, nullptr);
        EXPECT_EQ(result.response, PanelRunner::ok) << c.saved;
        EXPECT_EQ(result.urls, std::vector<fs::path>{fs::path(folder.filePath(c.saved).toStdString())});
    }
}
