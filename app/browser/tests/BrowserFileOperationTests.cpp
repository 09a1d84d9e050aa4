/*
 * Runs renames, deletions, downloads, uploads, pastes and new folders through the browser against
 * a simulated phone, and compares what the phone holds, what the browser shows and which commands
 * the phone received. The fixture fills the phone, connects it and lists the root, so a test
 * begins with a loaded listing. A test starts an operation, waits with finish() or
 * ManualClock::settle(), and then looks at the result. The phone's command log also holds what
 * setup sent, so listings are counted as a difference from a number taken beforehand. Refusals and
 * delays are planted in phone.faults() before the operation that should meet them.
 */
#include "app/browser/tests/BrowserFixture.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/runtime/MTPError.h"

#include <gmock/gmock.h>

#include <cstdio>

using namespace corvane;
using namespace corvane::test;
using ::testing::ElementsAre;
using Scope = BrowserModel::SearchScope;

namespace {

// Planted as the phone's answer and also passed to phoneError, so the refusal and the text
// expected for it come from the same code.
constexpr std::uint16_t generalError = 0x2002;

// Builds the expected text by sending the same kind of error through describe(), so these tests
// check that the reason is passed on and don't depend on its wording.
QString phoneError(std::uint16_t operation, std::uint16_t code) {
    return describe(std::make_exception_ptr(mtpkit::MTPError::response(operation, code)));
}

// a.txt, b.txt, c.txt and DCIM/a photo.jpg.
class BrowserFileOperations : public BrowserTest {
protected:
    // The identity goes through to the phone's constructor, because what the phone supports is
    // settled before it is connected. A derived fixture can therefore take an operation away.
    explicit BrowserFileOperations(mtpkit::sim::PhoneIdentity identity = {})
        : BrowserTest(std::move(identity)) {}

    // The order matters: the files must be there before the root is listed, and load() needs the
    // browser that BrowserTest::SetUp creates.
    void SetUp() override {
        a = phone.addFile(internal, MTPRootHandle, "a.txt", "a");
        b = phone.addFile(internal, MTPRootHandle, "b.txt", "b");
        c = phone.addFile(internal, MTPRootHandle, "c.txt", "c");
        dcim = phone.addFolder(internal, MTPRootHandle, "DCIM");
        photo = phone.addFile(internal, dcim, "a photo.jpg", "p");
        BrowserTest::SetUp();
        load();
    }

    // Handles given out by the phone in SetUp. A rename keeps the handle, so tests can still find
    // an object by it after its name has changed.
    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    std::uint32_t dcim = 0;
    std::uint32_t photo = 0;
};

// Property lists name each object once; handle lists may name one twice.
class BrowserFileOperationsByHandles : public BrowserFileOperations {
protected:
    // Without property lists the folders are read by handles. listingsOf() counts property list
    // commands, so it can't be used to count listings in this fixture.
    BrowserFileOperationsByHandles() : BrowserFileOperations(withoutPropertyLists()) {}
};

} // namespace

// The cases run in order on one object and build on each other: the first turns b.txt into b2.txt,
// so the second, equal to it once trimmed, has nothing to send.
TEST_F(BrowserFileOperations, RenameSendsTheNameAsTypedWithoutBlanksAround) {
    struct Case {
        QString typed;
        std::string onPhone; // the name afterwards
        bool sent;
    };
    const Case cases[] = {
        {QStringLiteral(" \t b2.txt\u00A0 "), "b2.txt", true},
        {QStringLiteral("  b2.txt"), "b2.txt", false}, // its name already
        {QStringLiteral(" \t "), "b2.txt", false},
        // Line breaks are not blanks: they stay, and a name holding them is refused.
        {QStringLiteral("two\nlines\n"), "b2.txt", false},
    };
    // Inside this loop c is the case, not the fixture's handle of c.txt.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Counted anew for each case, so that the one rename sent by the first case doesn't count
        // against the later ones.
        const int renames = commandsOf(mtpkit::MTPOp::setObjectPropValue);
        const int listings = listingsOf(MTPRootHandle);
        finish(browser->rename(listed(b), c.typed));
        EXPECT_EQ(commandsOf(mtpkit::MTPOp::setObjectPropValue) - renames, c.sent ? 1 : 0);
        EXPECT_EQ(phone.object(b)->name, c.onPhone);
        EXPECT_EQ(listed(b).name, c.onPhone);
        EXPECT_EQ(listingsOf(MTPRootHandle), listings) << "nothing is listed again";
    }
    // The cached listing keeps the name it was listed with.
    EXPECT_EQ(browser->listings().at(MTPRootHandle)[1].name, "b.txt");
}

TEST_F(BrowserFileOperations, ARefusedRenameSaysWhyAndKeepsTheName) {
    // The fault must be in place before rename() is called, as the command may go out at once.
    phone.faults().answer(mtpkit::MTPOp::setObjectPropValue, generalError);
    finish(browser->rename(listed(a), "z.txt"));
    EXPECT_EQ(browser->errorMessage(),
              "Couldn't rename “a.txt”: " + phoneError(mtpkit::MTPOp::setObjectPropValue, generalError));
    // The new name must not show after a refusal, or the browser would disagree with the phone.
    EXPECT_EQ(listed(a).name, "a.txt");
}

TEST_F(BrowserFileOperations, DeletingStopsAtTheFirstRefusal) {
    browser->setSelection({a, b, c});
    // With these arguments the first deletion goes through and the second is refused. So a.txt
    // goes, b.txt stays, and c.txt is not asked for, which makes two commands for three objects.
    phone.faults().answer(mtpkit::MTPOp::deleteObject, generalError, 1, 1);
    finish(browser->deleteObjects({listed(a), listed(b), listed(c)}));
    EXPECT_FALSE(phone.object(a));
    EXPECT_TRUE(phone.object(b));
    EXPECT_TRUE(phone.object(c));
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::deleteObject), 2);
    // The selection loses just the object that is gone; b.txt and c.txt still exist and stay
    // selected for another try.
    EXPECT_EQ(browser->selection(), (BrowserModel::Selection{b, c}));
    EXPECT_THAT(handlesOf(browser->items()), ElementsAre(b, c, dcim));
    // Set after the refresh began, the message outlives it.
    EXPECT_EQ(browser->errorMessage(),
              "Couldn't delete “b.txt”: " + phoneError(mtpkit::MTPOp::deleteObject, generalError));
    // The refresh that follows even a partly failed deletion has ended by now, so the listing
    // above is the final one.
    EXPECT_FALSE(browser->isLoading());
}

TEST_F(BrowserFileOperations, DeletedObjectsLeaveTheListingTogetherAndTheFolderIsListedAgain) {
    const int listings = listingsOf(MTPRootHandle);
    int itemChanges = 0;
    // Counts signals rather than looking at the final items, since two separate removals would end
    // in the same listing.
    QObject::connect(browser.get(), &BrowserModel::itemsChanged, [&] { ++itemChanges; });
    browser->setSelection({a, c});
    finish(browser->deleteObjects({listed(a), listed(c)}));
    EXPECT_THAT(handlesOf(browser->items()), ElementsAre(b, dcim));
    EXPECT_TRUE(browser->selection().empty());
    EXPECT_EQ(itemChanges, 1) << "deleted in one moment, they leave in one batch; the listing after them "
                                 "finds nothing new";
    // One listing follows the whole deletion, not one for each object.
    EXPECT_EQ(listingsOf(MTPRootHandle), listings + 1);
    EXPECT_EQ(browser->errorMessage(), std::nullopt);
    // Deleting nothing still lists the folder again, hence the second listing on top of the first.
    finish(browser->deleteObjects({}));
    EXPECT_EQ(listingsOf(MTPRootHandle), listings + 2);
}

// Rows go as they are deleted: what was deleted before a wait leaves as the wait ends, the
// rest together after it, each batch in one change of the listing and one of the selection.
TEST_F(BrowserFileOperations, DeletedObjectsLeaveTheViewsInBatchesAsTheyGo) {
    std::vector<std::size_t> listedSizes;
    std::vector<std::size_t> selectedSizes;
    QObject::connect(browser.get(), &BrowserModel::itemsChanged,
                     [&] { listedSizes.push_back(browser->items().size()); });
    QObject::connect(browser.get(), &BrowserModel::selectionChanged,
                     [&] { selectedSizes.push_back(browser->selection().size()); });
    browser->setSelection({a, b, c, dcim});
    // setSelection() above reports a change too. Dropping it leaves just the changes made by the
    // deletion.
    selectedSizes.clear();
    // Holding the phone's answer creates the wait in the middle of the deletion at which a batch
    // can fall due.
    phone.faults().hold(mtpkit::MTPOp::deleteObject);
    // Not wrapped in finish(), because the deletion can't end while its answer is held, and the
    // test has to act in between.
    browser->deleteObjects({listed(a), listed(b), listed(c)});
    ASSERT_TRUE(phone.faults().waitUntilHeld());
    // Lets the longest time for a batch pass during the wait, so the batch is due as soon as the
    // answer arrives.
    clock->advanceWhileHeld(BrowserModel::deletedBatchLongest);
    phone.faults().letGo();
    ManualClock::settle();
    // Four rows at the start: the first deleted row leaves alone, 4 to 3, and the other two leave
    // together, 3 to 1. A size of 2 in between would mean they left one by one.
    EXPECT_THAT(listedSizes, ElementsAre(3, 1));
    EXPECT_THAT(selectedSizes, ElementsAre(3, 1));
    // DCIM was selected but not deleted, so it shows that the rest of the selection survives both
    // batches.
    EXPECT_EQ(browser->selection(), BrowserModel::Selection{dcim});
    EXPECT_THAT(handlesOf(browser->items()), ElementsAre(dcim));
}

TEST_F(BrowserFileOperations, ADeletedSearchResultLeavesTheResultsAndTheSelection) {
    browser->setSearchScope(Scope::subfolders);
    browser->setSearchText("a");
    browser->runSearch();
    ManualClock::settle();
    // The text matches a.txt in the root and “a photo.jpg” in DCIM; none of the other names holds
    // an “a”.
    ASSERT_THAT(handlesOf(*browser->searchResults()), ElementsAre(a, photo));
    browser->setSelection({photo});
    // The last result is the photo, which lies in DCIM and so is not among the root's items.
    // Taking it out of the listing alone would leave it on show in the results.
    finish(browser->deleteObjects({browser->searchResults()->back()}));
    EXPECT_FALSE(phone.object(photo));
    EXPECT_THAT(handlesOf(*browser->searchResults()), ElementsAre(a));
    EXPECT_TRUE(browser->selection().empty());
}

// A phone that lists one object twice: both are shown, and deleting it takes both away.
TEST_F(BrowserFileOperationsByHandles, AnObjectListedTwiceIsShownTwiceAndDeletedOnce) {
    // Makes the phone name the photo a second time in DCIM, so two rows carry the same handle.
    phone.faults().listInside(dcim, photo);
    browser->open(listed(dcim));
    ManualClock::settle();
    ASSERT_THAT(handlesOf(browser->items()), ElementsAre(photo, photo));
    EXPECT_THAT(handlesOf(browser->displayedItems(false)), ElementsAre(photo, photo));
    browser->setSelection({photo});
    // The selection is a set of handles and rows are found by handle, so one selected handle gives
    // two objects. For the same reason one deletion below takes both rows away.
    EXPECT_EQ(browser->selectedObjects().size(), 2u);
    finish(browser->deleteObjects({listed(photo)}));
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::deleteObject), 1);
    EXPECT_TRUE(browser->items().empty());
}

namespace {

// The queue's items, oldest first, as name and phone path.
std::vector<std::pair<QString, QString>> queued(const TransferManager &transfers) {
    std::vector<std::pair<QString, QString>> named;
    for (const TransferManager::Item &item : transfers.items())
        named.emplace_back(item->name, item->phonePath());
    return named;
}

// A file of this computer for uploads.
std::filesystem::path localFile(const std::filesystem::path &folder, const std::string &name) {
    // An existing folder is accepted, so several files can be made in the same one.
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / name;
    std::FILE *made = std::fopen(file.c_str(), "w");
    std::fputs("local", made);
    std::fclose(made);
    return file;
}

} // namespace

TEST_F(BrowserFileOperations, AnEmptyListQueuesNothing) {
    browser->download({}, xdg.home());
    browser->upload({});
    // Queueing is finished later on the main thread, so an item made by mistake would show up only
    // after settling.
    ManualClock::settle();
    EXPECT_TRUE(transfers.items().empty());
}

TEST_F(BrowserFileOperations, DownloadsKeepTheFolderEachObjectWasFoundInWhenTheBrowserMovesOn) {
    browser->setSearchScope(Scope::subfolders);
    browser->setSearchText(QStringLiteral("photo"));
    browser->runSearch();
    ManualClock::settle();
    // While results are shown, listed() reads them, which is how the photo is found although the
    // root is open.
    browser->download({listed(photo)}, xdg.home());
    // An empty text ends the search, so listed(a) on the next download reads the root's listing
    // again.
    browser->setSearchText({});
    browser->runSearch();
    browser->download({listed(a)}, xdg.home());
    browser->open(listed(dcim)); // before anything is planned
    ManualClock::settle();
    // A phone path begins with the storage's display name, so it is taken from the browser rather
    // than written out.
    const QString storage = Convert::toQString(browser->storage().displayName());
    // a.txt keeps its place in the root although DCIM was open by the time the download was
    // planned. Paths built from the folder then shown would give DCIM/a.txt.
    EXPECT_THAT(queued(transfers),
                ElementsAre(std::pair{QStringLiteral("a photo.jpg"), storage + "/DCIM/a photo.jpg"},
                            std::pair{QStringLiteral("a.txt"), storage + "/a.txt"}));
    for (const TransferManager::Item &item : transfers.items())
        EXPECT_EQ(item->destinationFolder(), xdg.home());
}

TEST_F(BrowserFileOperations, UploadsGoToTheShownFolderUnderNamesItDoesNotHold) {
    const std::filesystem::path here = xdg.home() / "up";
    browser->open(listed(dcim));
    ManualClock::settle();
    // DCIM already holds “a photo.jpg”, so that upload becomes “a photo (1).jpg”, with the number
    // ahead of the extension.
    browser->upload({localFile(here, "a photo.jpg"), localFile(here, "a.txt")});
    ManualClock::settle();
    // An assertion that ends the test, because the lines below index into the items.
    ASSERT_EQ(transfers.items().size(), 2u);
    EXPECT_EQ(transfers.items()[0]->name, "a photo (1).jpg");
    EXPECT_EQ(transfers.items()[1]->name, "a.txt") << "the root's a.txt is not in this folder";
    for (const TransferManager::Item &item : transfers.items()) {
        EXPECT_EQ(item->parentHandle(), dcim);
        EXPECT_EQ(item->storageID(), internal);
    }
}

TEST_F(BrowserFileOperations, PastingUploadsTheFilesOnTheClipboardIntoTheRoot) {
    const std::filesystem::path file = localFile(xdg.home() / "paste", "b.txt");
    auto *data = new QMimeData;
    // The web address is there to be passed over: of the two URLs only the local file becomes an
    // upload. The root holds a b.txt, so the file arrives as “b (1).txt”.
    data->setUrls({QUrl(QStringLiteral("https://example.com/x.jpg")),
                   QUrl::fromLocalFile(Convert::toQString(file.string()))});
    // The clipboard takes ownership of the data, so the test must not delete it.
    QGuiApplication::clipboard()->setMimeData(data);
    browser->pasteFromClipboard();
    ManualClock::settle();
    // The clipboard is shared by the whole application. It is emptied before the checks, since a
    // failed assertion would leave the test early and pass the files on to the next one.
    QGuiApplication::clipboard()->clear();
    ASSERT_EQ(transfers.items().size(), 1u);
    EXPECT_EQ(transfers.items()[0]->name, "b (1).txt");
    EXPECT_EQ(transfers.items()[0]->parentHandle(), MTPRootHandle);
}

TEST_F(BrowserFileOperations, ANewFolderTakesAFreeNameWithoutBlanksAndEndsSelected) {
    struct Case {
        QString typed;
        std::optional<std::string> made; // none: nothing is sent
    };
    // The folders pile up from case to case: “DCIM” makes “DCIM (1)”, so the later “dcim” finds
    // both names taken and gets number 2. Moving a case can change the names expected after it.
    const Case cases[] = {
        {QStringLiteral(" \t "), std::nullopt},
        {QStringLiteral("\u00A0Trips "), "Trips"},
        {QStringLiteral("DCIM"), "DCIM (1)"},
        {QStringLiteral("a/b"), "a_b"},
        // The phone's storage ignores case, as Android's does: it would refuse these.
        {QStringLiteral("dcim"), "dcim (2)"}, // beside DCIM and DCIM (1)
        {QStringLiteral("A.TXT"), "A (1).TXT"},
        // The longest name the phone is sent whole, and one it would keep only cut.
        {QString(254, QLatin1Char('n')), std::string(254, 'n')},
        {QString(255, QLatin1Char('m')), std::nullopt},
        {QString(256, QLatin1Char('n')), std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        // Read from the phone itself, so a folder that was made but not shown would still be
        // noticed.
        const std::vector<std::uint32_t> before = onPhone(MTPRootHandle);
        finish(browser->createFolder(c.typed));
        const std::vector<std::uint32_t> after = onPhone(MTPRootHandle);
        if (!c.made) {
            EXPECT_EQ(after, before);
            continue;
        }
        ASSERT_EQ(after.size(), before.size() + 1);
        // Relies on the phone giving its newest object last among the folder's children.
        const std::uint32_t made = after.back();
        EXPECT_EQ(phone.object(made)->name, *c.made);
        EXPECT_EQ(browser->selection(), BrowserModel::Selection{made});
        EXPECT_EQ(listed(made).name, *c.made) << "the listing was made again";
    }
}

TEST_F(BrowserFileOperations, ANewFolderNameThePhoneWouldRefuseIsRefusedInWordsBeforeAsking) {
    // The excess is counted from 254, the longest name that is sent: 300 - 254 = 46.
    const std::pair<QString, QString> cases[] = {
        {QString(300, QLatin1Char('n')), QStringLiteral("The name is 46 characters too long for the phone.")},
        {QStringLiteral("\u200B"), QStringLiteral("A name can't contain a hidden character: “‹U+200B›”.")},
        {QStringLiteral("Trips\u202E"),
         QStringLiteral("A name can't contain a hidden character: “Trips‹U+202E›”.")},
    };
    const int sent = commandsOf(mtpkit::MTPOp::sendObjectInfo);
    for (const auto &[typed, message] : cases) {
        // Cleared each time, so a message left by the case before can't pass for this one's.
        browser->setErrorMessage(std::nullopt);
        finish(browser->createFolder(typed));
        EXPECT_EQ(browser->errorMessage(), message);
    }
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::sendObjectInfo), sent);
}

TEST_F(BrowserFileOperations, TheNameChecksSayWhatBecomesOfATypedName) {
    using Outcome = NameCheck::Outcome;
    // A name is expected just for the outcome send, and a note just where the name was changed or
    // refused; a plain “Trips” has none.
    struct Case {
        QString typed;
        Outcome outcome;
        QString name;
        QString note;
    };
    // The check sends and creates nothing, so these cases don't affect each other: “dcim” gets
    // number 1 here, where the test that really makes folders reaches 2. A taken name is numbered,
    // a slash becomes “_”, and a length of 255 is 1 over the limit of 254.
    const Case newFolders[] = {
        {QStringLiteral(" \t"), Outcome::blank, {}, {}},
        {QStringLiteral("Trips"), Outcome::send, QStringLiteral("Trips"), {}},
        {QStringLiteral("dcim"), Outcome::send, QStringLiteral("dcim (1)"),
         QStringLiteral("This folder already has “DCIM”, so the new folder will be “dcim (1)”.")},
        {QStringLiteral("a/b"), Outcome::send, QStringLiteral("a_b"),
         QStringLiteral("A name can't contain “/”, so it will be “a_b”.")},
        {QStringLiteral("a.txt/"), Outcome::send, QStringLiteral("a.txt_"),
         QStringLiteral("A name can't contain “/”, so it will be “a.txt_”.")},
        {QStringLiteral(".."), Outcome::send, QStringLiteral("_.."),
         QStringLiteral("“..” can't be a name, so it will be “_..”.")},
        {QString(255, QLatin1Char('n')),
         Outcome::refused,
         {},
         QStringLiteral("The name is 1 character too long for the phone.")},
        {QString(256, QLatin1Char('n')),
         Outcome::refused,
         {},
         QStringLiteral("The name is 2 characters too long for the phone.")},
        // A typed character no one would see is refused, the name shown with it marked; a
        // "‹" typed as such is a character like any other.
        {QStringLiteral("New\u200BFolder"),
         Outcome::refused,
         {},
         QStringLiteral("A name can't contain a hidden character: “New‹U+200B›Folder”.")},
        {QStringLiteral("rtl\u202Etxt.exe"),
         Outcome::refused,
         {},
         QStringLiteral("A name can't contain a hidden character: “rtl‹U+202E›txt.exe”.")},
        {QStringLiteral("a\nb"),
         Outcome::refused,
         {},
         QStringLiteral("A name can't contain a hidden character: “a‹U+000A›b”.")},
        {QStringLiteral("\u2039quoted\u203A"), Outcome::send, QStringLiteral("\u2039quoted\u203A"), {}},
    };
    for (const Case &c : newFolders) {
        const NameCheck check = browser->checkNewFolderName(c.typed);
        EXPECT_EQ(check.outcome, c.outcome) << c.typed.toStdString();
        EXPECT_EQ(check.name, c.name) << c.typed.toStdString();
        EXPECT_EQ(check.note(), c.note) << c.typed.toStdString();
    }
    // Unlike a new folder, a rename to a taken name is refused and not numbered. The object's own
    // name doesn't count as taken, so b.txt may become “B.TXT”. The extension counts towards the
    // length: 251 + 4 = 255, 1 too long.
    const Case renames[] = {
        {QStringLiteral(" "), Outcome::blank, {}, {}},
        {QStringLiteral("b.txt "), Outcome::unchanged, {}, {}},
        {QStringLiteral("B.TXT"), Outcome::send, QStringLiteral("B.TXT"), {}},
        {QStringLiteral("x/y.jpg"), Outcome::send, QStringLiteral("x_y.jpg"),
         QStringLiteral("A name can't contain “/”, so it will be “x_y.jpg”.")},
        {QStringLiteral("c.txt"), Outcome::refused, {}, QStringLiteral("This folder already has “c.txt”.")},
        {QStringLiteral("C.Txt"),
         Outcome::refused,
         {},
         QStringLiteral("This folder already has “c.txt”, and the phone doesn't tell capital and small "
                        "letters apart.")},
        {QStringLiteral("dcim"),
         Outcome::refused,
         {},
         QStringLiteral("This folder already has “DCIM”, and the phone doesn't tell capital and small "
                        "letters apart.")},
        {QString(251, QLatin1Char('R')) + ".txt",
         Outcome::refused,
         {},
         QStringLiteral("The name is 1 character too long for the phone.")},
        {QStringLiteral("b\u200B.txt"),
         Outcome::refused,
         {},
         QStringLiteral("A name can't contain a hidden character: “b‹U+200B›.txt”.")},
    };
    for (const Case &c : renames) {
        const NameCheck check = browser->checkNewName(listed(b), c.typed);
        EXPECT_EQ(check.outcome, c.outcome) << c.typed.toStdString();
        EXPECT_EQ(check.name, c.name) << c.typed.toStdString();
        EXPECT_EQ(check.note(), c.note) << c.typed.toStdString();
    }
}

TEST_F(BrowserFileOperations, ARenameThePhoneWouldRefuseIsRefusedInWordsBeforeAsking) {
    // The reasons are those of the name check, worked into one sentence after the old name and
    // without the full stop.
    const std::pair<QString, QString> cases[] = {
        {QStringLiteral("C.TXT"),
         QStringLiteral("Couldn't rename “b.txt”: this folder already has “c.txt”, and "
                        "the phone doesn't tell capital and small letters apart")},
        {QString(251, QLatin1Char('R')) + ".txt",
         QStringLiteral("Couldn't rename “b.txt”: the name is 1 character too long for the phone")},
        {QString(256, QLatin1Char('n')),
         QStringLiteral("Couldn't rename “b.txt”: the name is 2 characters too long for the phone")},
        {QStringLiteral("b\u202Etxt.exe"),
         QStringLiteral(
             "Couldn't rename “b.txt”: a name can't contain a hidden character: “b‹U+202E›txt.exe”")},
    };
    for (const auto &[typed, message] : cases) {
        browser->setErrorMessage(std::nullopt);
        finish(browser->rename(listed(b), typed));
        EXPECT_EQ(browser->errorMessage(), message);
    }
    // Compared with plain zero, so this has to stay ahead of the renames below, which do reach the
    // phone.
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::setObjectPropValue), 0);
    EXPECT_EQ(phone.object(b)->name, "b.txt");

    // A slash goes as it goes in a new folder's name.
    browser->setErrorMessage(std::nullopt);
    finish(browser->rename(listed(b), QStringLiteral("x/y.jpg")));
    EXPECT_EQ(phone.object(b)->name, "x_y.jpg");
    EXPECT_EQ(listed(b).name, "x_y.jpg");
    EXPECT_EQ(browser->errorMessage(), std::nullopt);

    // The longest name the phone is sent whole is the name it holds and the one shown.
    const std::string longest = std::string(250, 'R') + ".txt";
    finish(browser->rename(listed(b), QString::fromStdString(longest)));
    EXPECT_EQ(phone.object(b)->name, longest);
    EXPECT_EQ(listed(b).name, longest);
}

// Only the shown folder's names are known: a result found below it is not judged by them.
TEST_F(BrowserFileOperations, ASearchResultIsRenamedAmongItsOwnFolder) {
    browser->setSearchScope(Scope::subfolders);
    browser->setSearchText(QStringLiteral("photo"));
    browser->runSearch();
    ManualClock::settle();
    ASSERT_THAT(handlesOf(*browser->searchResults()), ElementsAre(photo));
    // Among the root's names “A.txt” would be refused, as a.txt differs from it in case alone. The
    // photo lies in DCIM, where nothing has that name, so the rename goes through.
    finish(browser->rename(browser->searchResults()->front(), QStringLiteral("A.txt")));
    EXPECT_EQ(phone.object(photo)->name, "A.txt");
    EXPECT_EQ(browser->errorMessage(), std::nullopt);
}

TEST_F(BrowserFileOperations, ARefusedNewFolderSaysWhyAndListsNothingAgain) {
    phone.faults().answer(mtpkit::MTPOp::sendObjectInfo, generalError);
    const int listings = listingsOf(MTPRootHandle);
    finish(browser->createFolder(QStringLiteral("Trips")));
    // The phone's reason stands alone here, without the “Couldn't …” and the name that a refused
    // rename or deletion puts in front.
    EXPECT_EQ(browser->errorMessage(), phoneError(mtpkit::MTPOp::sendObjectInfo, generalError));
    // Nothing was made, so there is nothing to list; a refused deletion, by contrast, does refresh
    // the folder.
    EXPECT_EQ(listingsOf(MTPRootHandle), listings);
}
