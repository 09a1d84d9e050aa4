#include "app/browser/tests/BrowserFixture.h"

#include "MTPKit/codec/MTPOp.h"

#include <gmock/gmock.h>

#include <atomic>
#include <memory>

using namespace corvane;
using namespace corvane::test;
using ::testing::ElementsAre;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using Path = BrowserModel::Path;
using Scope = BrowserModel::SearchScope;

namespace {

// photo-root.jpg, DCIM/photo2.jpg, DCIM/Camera/photo1.jpg, Music/tune.mp3,
// .photos/photo3.jpg (a hidden folder whose name matches), Notes (a folder).
class BrowserSearch : public BrowserTest {
protected:
    void SetUp() override {
        dcim = phone.addFolder(internal, MTPRootHandle, "DCIM");
        music = phone.addFolder(internal, MTPRootHandle, "Music");
        hidden = phone.addFolder(internal, MTPRootHandle, ".photos");
        rootPhoto = phone.addFile(internal, MTPRootHandle, "photo-root.jpg", "r");
        camera = phone.addFolder(internal, dcim, "Camera");
        photo2 = phone.addFile(internal, dcim, "Photo2.jpg", "2");
        photo1 = phone.addFile(internal, camera, "photo1.jpg", "1");
        phone.addFile(internal, music, "tune.mp3", "t");
        phone.addFile(internal, hidden, "photo3.jpg", "3");
        BrowserTest::SetUp();
        load();
    }

    void search(const QString &text) {
        browser->setSearchScope(Scope::subfolders);
        browser->setSearchText(text);
        browser->runSearch();
        ManualClock::settle();
    }

    // A walk that would never end on its own is ended by unplugging the phone after
    // `limit` commands of the operation, so that the test fails instead of hanging.
    void stopRunawayAfter(std::uint16_t operation, int limit) {
        // The phone calls a copy of the hook: the count lives outside it.
        phone.onCommand([this, operation, limit, seen = std::make_shared<std::atomic<int>>(0)](
                            const mtpkit::sim::ReceivedCommand &command) {
            if (command.operation == operation && ++*seen > limit)
                phone.unplug();
        });
    }

    std::uint32_t dcim = 0;
    std::uint32_t music = 0;
    std::uint32_t hidden = 0;
    std::uint32_t rootPhoto = 0;
    std::uint32_t camera = 0;
    std::uint32_t photo2 = 0;
    std::uint32_t photo1 = 0;
};

} // namespace

TEST_F(BrowserSearch, FromTheRootResultsComeLevelByLevelWithTheirFolders) {
    search("PHOTO");
    EXPECT_FALSE(browser->isSearching());
    ASSERT_TRUE(browser->searchResults());
    EXPECT_THAT(handlesOf(*browser->searchResults()), ElementsAre(hidden, rootPhoto, photo2, photo1));
    EXPECT_THAT(browser->searchLocations(),
                UnorderedElementsAre(Pair(hidden, "/"), Pair(rootPhoto, "/"), Pair(photo2, "DCIM"),
                                     Pair(photo1, "DCIM/Camera")));
    EXPECT_EQ(listingsOf(hidden), 0) << "a hidden folder is not walked into";
    // The hidden match shows only with hidden names shown.
    EXPECT_THAT(handlesOf(browser->displayedItems(false)), ElementsAre(rootPhoto, photo1, photo2));
    EXPECT_THAT(handlesOf(browser->displayedItems(true)), ElementsAre(hidden, rootPhoto, photo1, photo2));
    EXPECT_EQ(browser->phoneFolder(&*browser->searchResults()->begin()), "Internal shared storage");
    EXPECT_EQ(browser->phoneFolder(&browser->searchResults()->back()), "Internal shared storage/DCIM/Camera");
}

TEST_F(BrowserSearch, FromASubfolderLocationsStartWithItsPath) {
    browser->open(listed(dcim));
    ManualClock::settle();
    search("photo");
    ASSERT_TRUE(browser->searchResults());
    EXPECT_THAT(handlesOf(*browser->searchResults()), ElementsAre(photo2, photo1));
    EXPECT_THAT(browser->searchLocations(),
                UnorderedElementsAre(Pair(photo2, "DCIM"), Pair(photo1, "DCIM/Camera")));
}

TEST_F(BrowserSearch, TheTextFiltersTheFolderUntilASearchRuns) {
    browser->setSearchScope(Scope::subfolders);
    browser->setSearchText("photo");
    EXPECT_THAT(handlesOf(browser->displayedItems(false)), ElementsAre(rootPhoto));
    EXPECT_FALSE(browser->searchResults());
    // Without text, a search ends any search and shows the folder.
    browser->runSearch();
    ManualClock::settle();
    browser->setSearchText("");
    browser->runSearch();
    EXPECT_FALSE(browser->searchResults());
    EXPECT_THAT(handlesOf(browser->displayedItems(true)), ElementsAre(hidden, dcim, music, rootPhoto));
}

TEST_F(BrowserSearch, TheFolderScopeOrAnEmptyTextEndsASearch) {
    search("photo");
    ASSERT_TRUE(browser->searchResults());
    browser->setSearchScope(Scope::folder);
    EXPECT_TRUE(browser->searchResults()) << "changing the scope starts nothing by itself";
    browser->runSearch();
    EXPECT_FALSE(browser->searchResults());
    EXPECT_TRUE(browser->searchLocations().empty());
    search("photo");
    browser->setSearchText("");
    EXPECT_FALSE(browser->searchResults());
    EXPECT_FALSE(browser->isSearching());
}

TEST_F(BrowserSearch, AChangeOfFolderEndsTheSearch) {
    browser->open(listed(dcim));
    ManualClock::settle();
    search("photo");
    ASSERT_TRUE(browser->searchResults());
    browser->goUp();
    EXPECT_FALSE(browser->searchResults());
    EXPECT_FALSE(browser->isSearching());
    EXPECT_EQ(browser->searchText(), "photo") << "the text goes on filtering the folder shown";
    ManualClock::settle();
    EXPECT_THAT(handlesOf(browser->displayedItems(false)), ElementsAre(rootPhoto));
}

TEST_F(BrowserSearch, AnotherTextDuringAWalkDoesNotChangeIt) {
    browser->setSearchScope(Scope::subfolders);
    browser->setSearchText("photo");
    phone.faults().hold(mtpkit::MTPOp::getObjectPropList);
    browser->runSearch();
    ASSERT_TRUE(phone.faults().waitUntilHeld());
    EXPECT_TRUE(browser->isSearching());
    browser->setSearchText("tune");
    phone.faults().letGo();
    ManualClock::settle();
    EXPECT_THAT(handlesOf(*browser->searchResults()), ElementsAre(hidden, rootPhoto, photo2, photo1));
}

TEST_F(BrowserSearch, ANewSearchDuringAWalkStartsTheResultsAgain) {
    browser->setSearchScope(Scope::subfolders);
    browser->setSearchText("photo");
    phone.faults().hold(mtpkit::MTPOp::getObjectPropList);
    browser->runSearch();
    ASSERT_TRUE(phone.faults().waitUntilHeld());
    browser->setSearchText("tune");
    browser->runSearch();
    EXPECT_TRUE(browser->searchResults()->empty());
    EXPECT_TRUE(browser->isSearching());
    phone.faults().letGo();
    ManualClock::settle();
    ASSERT_TRUE(browser->searchResults());
    EXPECT_EQ(browser->searchResults()->size(), 1u);
    EXPECT_EQ(browser->searchResults()->front().name, "tune.mp3");
    EXPECT_FALSE(browser->isSearching());
}

TEST_F(BrowserSearch, AFolderThatCannotBeListedIsLeftOut) {
    // DCIM is deleted on the phone just as the walk comes to list it.
    phone.onCommand([this](const mtpkit::sim::ReceivedCommand &command) {
        if (command.operation == mtpkit::MTPOp::getObjectPropList && command.parameters[0] == dcim)
            phone.remove(dcim);
    });
    search("photo");
    EXPECT_THAT(handlesOf(*browser->searchResults()), ElementsAre(hidden, rootPhoto));
    EXPECT_EQ(browser->errorMessage(), std::nullopt);
    EXPECT_FALSE(browser->isSearching());
}

TEST_F(BrowserSearch, OpeningAFolderFoundRebuildsItsPath) {
    search("camera");
    ASSERT_THAT(handlesOf(*browser->searchResults()), ElementsAre(camera));
    browser->open(listed(camera));
    EXPECT_EQ(browser->searchText(), "");
    EXPECT_FALSE(browser->searchResults());
    ManualClock::settle();
    EXPECT_EQ(browser->path(), (Path{at(dcim), at(camera)}));
    EXPECT_EQ(handlesOf(browser->items()), onPhone(camera));
    EXPECT_EQ(browser->backStack(), BrowserModel::History{Path{}});
}

TEST_F(BrowserSearch, SelectedObjectsComeFromTheListInItsOwnOrder) {
    browser->setSelection({rootPhoto, dcim, 999});
    browser->setSortOrder({{SortComparator::Key::name, SortComparator::Order::descending}});
    browser->setSearchText("photo");
    EXPECT_THAT(handlesOf(browser->selectedObjects()), ElementsAre(dcim, rootPhoto));
    search("photo");
    browser->setSelection({photo1, rootPhoto});
    EXPECT_THAT(handlesOf(browser->selectedObjects()), ElementsAre(rootPhoto, photo1));
}

// A phone that lists DCIM again inside DCIM/Camera: a walk that counts only matches
// towards its limit would list the two for ever.
TEST_F(BrowserSearch, AFolderTreeWithACycleIsWalkedOnce) {
    phone.faults().listInside(camera, dcim);
    stopRunawayAfter(mtpkit::MTPOp::getObjectPropList, 500);
    search("zzz");
    EXPECT_EQ(listingsOf(dcim), 1);
    EXPECT_EQ(listingsOf(camera), 1);
    EXPECT_FALSE(browser->isSearching());
    EXPECT_TRUE(browser->searchResults()->empty());
}

// Camera lies in DCIM, and the phone says DCIM lies in Camera: the walk up from Camera
// would go round for ever.
TEST_F(BrowserSearch, OpeningAFolderFoundStopsAtACycleOfParents) {
    phone.faults().reportParent(dcim, camera);
    stopRunawayAfter(mtpkit::MTPOp::getObjectInfo, 2000);
    search("camera");
    browser->open(listed(camera));
    ManualClock::settle();
    EXPECT_EQ(browser->path(), (Path{at(dcim), at(camera)}));
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::getObjectInfo), 1);
}

TEST_F(BrowserSearch, OpeningAFolderFoundGoesAsHighAsThePhoneAnswers) {
    // DCIM cannot be read any more: the path starts at Camera, whose listing is shown.
    phone.faults().answer(mtpkit::MTPOp::getObjectInfo, 0x2009);
    search("camera");
    browser->open(listed(camera));
    ManualClock::settle();
    EXPECT_EQ(browser->path(), Path{at(camera)});
    EXPECT_EQ(handlesOf(browser->items()), onPhone(camera));
}

namespace {

// 4,990 matches in folder A, 20 in B and 10 in C.
class BrowserSearchLimit : public BrowserTest {
protected:
    void SetUp() override {
        const std::uint32_t a = phone.addFolder(internal, MTPRootHandle, "A");
        const std::uint32_t b = phone.addFolder(internal, MTPRootHandle, "B");
        c = phone.addFolder(internal, MTPRootHandle, "C");
        for (const auto &[folder, count] : {std::pair{a, 4990}, std::pair{b, 20}, std::pair{c, 10}})
            for (int i = 0; i < count; ++i)
                phone.addFile(internal, folder, "match " + std::to_string(i), "");
        BrowserTest::SetUp();
    }

    std::uint32_t c = 0;
};

// A chain of folders 1,100 deep, "level 1" to "level 1100".
class DeepFolders : public BrowserTest {
protected:
    void SetUp() override {
        std::uint32_t parent = MTPRootHandle;
        for (int level = 1; level <= 1100; ++level)
            levels.push_back(parent = phone.addFolder(internal, parent, "level " + std::to_string(level)));
        BrowserTest::SetUp();
    }

    std::vector<std::uint32_t> levels;
};

} // namespace

// The walk stops after the folder that carried the results past the limit, keeping all
// of that folder's matches; the third folder is never listed.
TEST_F(BrowserSearchLimit, StopsAfterTheFolderThatReachesTheLimit) {
    browser->setSearchScope(Scope::subfolders);
    browser->setSearchText("MATCH");
    browser->runSearch();
    ManualClock::settle();
    ASSERT_TRUE(browser->searchResults());
    EXPECT_EQ(browser->searchResults()->size(), 5010u);
    EXPECT_FALSE(browser->isSearching());
    EXPECT_EQ(listingsOf(c), 0);
}

// A phone may report parents for ever without a cycle; the walk up stops after 1,024 of
// them, far above any real folder tree, and shows the folder opened.
TEST_F(DeepFolders, TheWalkUpToAFolderFoundEndsAfter1024Parents) {
    browser->setSearchScope(Scope::subfolders);
    browser->setSearchText("level 1100");
    browser->runSearch();
    ManualClock::settle();
    ASSERT_EQ(browser->searchResults()->size(), 1u);
    browser->open(browser->searchResults()->front());
    ManualClock::settle();
    ASSERT_EQ(browser->path().size(), 1025u);
    EXPECT_EQ(browser->path().back().handle, levels.back());
    EXPECT_EQ(browser->path().front().handle, levels[1100 - 1025]);
    EXPECT_EQ(commandsOf(mtpkit::MTPOp::getObjectInfo), 1024);
}

namespace {

// Names written as phones and computers write them: "Crème brûlée recipe.txt" decomposed
// at the root and below, "CAFÉ.txt" composed, "cafe.txt" without its accent.
class BrowserSearchNames : public BrowserTest {
protected:
    void SetUp() override {
        recipe = phone.addFile(internal, MTPRootHandle, "Cre\u0300me bru\u0302le\u0301e recipe.txt", "r");
        upperCafe = phone.addFile(internal, MTPRootHandle, "CAF\u00C9.txt", "c");
        plainCafe = phone.addFile(internal, MTPRootHandle, "cafe.txt", "c");
        const std::uint32_t kitchen = phone.addFolder(internal, MTPRootHandle, "Kitchen");
        below = phone.addFile(internal, kitchen, "bru\u0302le\u0301e.txt", "b");
        BrowserTest::SetUp();
        load();
    }

    std::uint32_t recipe = 0;
    std::uint32_t upperCafe = 0;
    std::uint32_t plainCafe = 0;
    std::uint32_t below = 0;
};

} // namespace

TEST_F(BrowserSearchNames, NamesThatLookTheSameMatchHoweverTheirLettersAreWritten) {
    struct Case {
        QString text;
        std::vector<std::uint32_t> filtered; // the live filter of the root
        std::vector<std::uint32_t> found;    // the search through subfolders
    };
    const Case cases[] = {
        {QStringLiteral("br\u00FBl\u00E9e"), {recipe}, {recipe, below}},
        {QStringLiteral("BRU\u0302LE\u0301E"), {recipe}, {recipe, below}},
        {QStringLiteral("CR\u00C8ME"), {recipe}, {recipe}},
        {QStringLiteral("recipe"), {recipe}, {recipe}},
        {QStringLiteral("caf\u00E9"), {upperCafe}, {upperCafe}},
        {QStringLiteral("cafe"), {plainCafe}, {plainCafe}},
        {QStringLiteral("brulee"), {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        browser->setSearchScope(Scope::folder);
        browser->setSearchText(c.text);
        EXPECT_EQ(handlesOf(browser->displayedItems(false)), c.filtered);
        browser->setSearchScope(Scope::subfolders);
        browser->runSearch();
        ManualClock::settle();
        ASSERT_TRUE(browser->searchResults());
        EXPECT_EQ(handlesOf(*browser->searchResults()), c.found);
        browser->setSearchText({});
    }
}
