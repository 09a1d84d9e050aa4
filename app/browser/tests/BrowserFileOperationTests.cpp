#include "app/browser/tests/BrowserFixture.h"
#include "app/platform/Describe.h"

#include "MTPKit/MTPError.h"
#include "MTPKit/MTPOp.h"

#include <gmock/gmock.h>

using namespace corvane;
using namespace corvane::test;
using ::testing::ElementsAre;
using Scope = BrowserModel::SearchScope;

namespace {

constexpr std::uint16_t generalError = 0x2002;

QString phoneError(std::uint16_t operation, std::uint16_t code) {
    return describe(std::make_exception_ptr(mtpkit::MTPError::response(operation, code)));
}

// a.txt, b.txt, c.txt and DCIM/a photo.jpg.
class BrowserFileOperations : public BrowserTest {
protected:
    explicit BrowserFileOperations(mtpkit::sim::PhoneIdentity identity = {})
        : BrowserTest(std::move(identity)) {}

    void SetUp() override {
        a = phone.addFile(internal, MTPRootHandle, "a.txt", "a");
        b = phone.addFile(internal, MTPRootHandle, "b.txt", "b");
        c = phone.addFile(internal, MTPRootHandle, "c.txt", "c");
        dcim = phone.addFolder(internal, MTPRootHandle, "DCIM");
        photo = phone.addFile(internal, dcim, "a photo.jpg", "p");
        BrowserTest::SetUp();
        load();
    }

    std::uint32_t a = 0;
    std::uint32_t b = 0;
    std::uint32_t c = 0;
    std::uint32_t dcim = 0;
    std::uint32_t photo = 0;
};

// Property lists name each object once; handle lists may name one twice.
class BrowserFileOperationsByHandles : public BrowserFileOperations {
protected:
    BrowserFileOperationsByHandles() : BrowserFileOperations(withoutPropertyLists()) {}
};

} // namespace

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
        {QStringLiteral("two\nlines\n"), "two\nlines\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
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
    phone.faults().answer(mtpkit::MTPOp::setObjectPropValue, generalError);
    finish(browser->rename(listed(a), "z.txt"));
    EXPECT_EQ(browser->errorMessage(),
              "Couldn't rename “a.txt”: " + phoneError(mtpkit::MTPOp::setObjectPropValue, generalError));
    EXPECT_EQ(listed(a).name, "a.txt");
}

TEST_F(BrowserFileOperations, DeletingStopsAtTheFirstRefusal) {
    browser->setSelection({a, b, c});
    phone.faults().answer(mtpkit::MTPOp::deleteObject, generalError, 1, 1);
    finish(browser->deleteObjects({listed(a), listed(b), listed(c)}));
    EXPECT_FALSE(phone.object(a));
    EXPECT_TRUE(phone.object(b));
    EXPECT_TRUE(phone.object(c));
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::deleteObject), 2);
    EXPECT_EQ(browser->selection(), (BrowserModel::Selection{b, c}));
    EXPECT_THAT(handlesOf(browser->items()), ElementsAre(b, c, dcim));
    // Set after the refresh began, the message outlives it.
    EXPECT_EQ(browser->errorMessage(),
              "Couldn't delete “b.txt”: " + phoneError(mtpkit::MTPOp::deleteObject, generalError));
    EXPECT_FALSE(browser->isLoading());
}

TEST_F(BrowserFileOperations, DeletedObjectsLeaveTheListingAtOnceAndTheFolderIsListedAgain) {
    const int listings = listingsOf(MTPRootHandle);
    int itemChanges = 0;
    QObject::connect(browser.get(), &BrowserModel::itemsChanged, [&] { ++itemChanges; });
    browser->setSelection({a, c});
    finish(browser->deleteObjects({listed(a), listed(c)}));
    EXPECT_THAT(handlesOf(browser->items()), ElementsAre(b, dcim));
    EXPECT_TRUE(browser->selection().empty());
    EXPECT_EQ(itemChanges, 2) << "one per deletion; the listing after them finds nothing new";
    EXPECT_EQ(listingsOf(MTPRootHandle), listings + 1);
    EXPECT_EQ(browser->errorMessage(), std::nullopt);
    finish(browser->deleteObjects({}));
    EXPECT_EQ(listingsOf(MTPRootHandle), listings + 2);
}

TEST_F(BrowserFileOperations, ADeletedSearchResultLeavesTheResultsAndTheSelection) {
    browser->setSearchScope(Scope::subfolders);
    browser->setSearchText("a");
    browser->runSearch();
    ManualClock::settle();
    ASSERT_THAT(handlesOf(*browser->searchResults()), ElementsAre(a, photo));
    browser->setSelection({photo});
    finish(browser->deleteObjects({browser->searchResults()->back()}));
    EXPECT_FALSE(phone.object(photo));
    EXPECT_THAT(handlesOf(*browser->searchResults()), ElementsAre(a));
    EXPECT_TRUE(browser->selection().empty());
}

// A phone that lists one object twice: both are shown, and deleting it takes both away.
TEST_F(BrowserFileOperationsByHandles, AnObjectListedTwiceIsShownTwiceAndDeletedOnce) {
    phone.faults().listInside(dcim, photo);
    browser->open(listed(dcim));
    ManualClock::settle();
    ASSERT_THAT(handlesOf(browser->items()), ElementsAre(photo, photo));
    EXPECT_THAT(handlesOf(browser->displayedItems(false)), ElementsAre(photo, photo));
    browser->setSelection({photo});
    EXPECT_EQ(browser->selectedObjects().size(), 2u);
    finish(browser->deleteObjects({listed(photo)}));
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::deleteObject), 1);
    EXPECT_TRUE(browser->items().empty());
}
