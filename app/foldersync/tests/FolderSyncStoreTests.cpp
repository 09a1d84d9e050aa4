#include "app/foldersync/FolderSync.h"
#include "app/platform/Defaults.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

using namespace corvane;
using nlohmann::json;

namespace {

const char *const pairID = "0B7E5C3A-1F0D-4A54-9A5E-3C6F3E1D2B4A";

json pair() {
    return {{"id", pairID},
            {"phonePath", "Internal shared storage/DCIM"},
            {"macPath", "/home/ann/Pictures"},
            {"direction", "toMac"},
            {"syncOnConnect", true},
            {"lastSynced", 0.5}};
}

json store(json folder) { return {{"PIXEL", {{"name", "Ann’s phone"}, {"folders", json::array({folder})}}}}; }

class FolderSyncStoreTest : public ::testing::Test {
protected:
    TemporaryXdg xdg;
    InstalledManualClock clock;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
};

TEST_F(FolderSyncStoreTest, ReadsTheStoredPairsOfEachPhone) {
    json withoutDate = pair();
    withoutDate.erase("lastSynced");
    withoutDate["unknown member"] = 3;
    json stored = store(pair());
    stored["PIXEL"]["folders"].push_back(withoutDate);
    defaults->set("syncFolders", stored);

    const FolderSync sync;

    const std::vector<SyncFolder> folders = sync.folders("PIXEL");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0].id, QUuid::fromString(QString(pairID)));
    EXPECT_EQ(folders[0].phonePath, "Internal shared storage/DCIM");
    EXPECT_EQ(folders[0].macPath, "/home/ann/Pictures");
    EXPECT_EQ(folders[0].direction, SyncFolder::Direction::toMac);
    EXPECT_TRUE(folders[0].syncOnConnect);
    EXPECT_EQ(folders[0].lastSynced,
              mtpkit::Date(std::chrono::seconds(978307200)) + std::chrono::milliseconds(500));
    EXPECT_EQ(folders[1].lastSynced, std::nullopt);
    EXPECT_EQ(sync.phones().at("PIXEL").name, "Ann’s phone");
    EXPECT_TRUE(sync.folders("OTHER").empty());
    EXPECT_FALSE(sync.isPlanning(folders[0]));
}

struct UnreadableCase {
    const char *what;
    json stored;
};

class UnreadableStoreTest : public FolderSyncStoreTest,
                            public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableStoreTest, StartsEmptyAndLeavesTheStoredValueAlone) {
    defaults->set("syncFolders", GetParam().stored);
    const FolderSync sync;
    EXPECT_TRUE(sync.phones().empty());
    EXPECT_EQ(defaults->value("syncFolders"), GetParam().stored);
}

json without(const char *member) {
    json folder = pair();
    folder.erase(member);
    return store(folder);
}

json with(const char *member, json value) {
    json folder = pair();
    folder[member] = std::move(value);
    return store(folder);
}

INSTANTIATE_TEST_SUITE_P(
    Stores, UnreadableStoreTest,
    ::testing::Values(UnreadableCase{"text", "not a store"}, UnreadableCase{"list", json::array()},
                      UnreadableCase{"no syncOnConnect", without("syncOnConnect")},
                      UnreadableCase{"no id", without("id")},
                      UnreadableCase{"no phone path", without("phonePath")},
                      UnreadableCase{"unknown direction", with("direction", "both")},
                      UnreadableCase{"id not a UUID", with("id", "pair one")},
                      UnreadableCase{"date as text", with("lastSynced", "yesterday")},
                      UnreadableCase{"phone without folders", json{{"PIXEL", {{"name", "x"}}}}}),
    [](const ::testing::TestParamInfo<UnreadableCase> &info) {
        std::string name = info.param.what;
        std::ranges::replace(name, ' ', '_');
        return name;
    });

TEST_F(FolderSyncStoreTest, NoStoreIsAnEmptyOne) {
    const FolderSync sync;
    EXPECT_TRUE(sync.phones().empty());
    EXPECT_EQ(defaults->value("syncFolders"), std::nullopt);
}

} // namespace
