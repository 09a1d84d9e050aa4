// What a new photo backup starts from: the phone's saved choice, or the defaults.
#include "app/autocopy/PhotoSyncModel.h"
#include "app/phones/tests/PhoneFixture.h"
#include "app/platform/Folders.h"

#include <gtest/gtest.h>

namespace corvane::test {

namespace {

using Source = PhotoSyncModel::SourceFolder;
using nlohmann::json;

class PhotoSyncModelTest : public PhoneTest {
protected:
    void SetUp() override {
        mtpkit::sim::PhoneIdentity identity;
        identity.model = "Pixel 7";
        phone = makePhone(identity);
        attach();
        connect();
        ASSERT_FALSE(device->storages().empty());
    }
};

json entry(json sources, bool onConnect = true) {
    return {{"storage", "Internal shared storage"},
            {"sources", std::move(sources)},
            {"destination", "/srv/photos"},
            {"onConnect", onConnect}};
}

} // namespace

TEST_F(PhotoSyncModelTest, StartsFromTheSavedChoiceOrTheDefaults) {
    const std::string key = device->historyKey().toStdString();
    const std::vector<Source> onlyCamera{
        {"DCIM", true}, {"Pictures", false}, {"Movies", false}, {"Download", false}};
    struct Case {
        const char *name;
        std::optional<json> photoBackup;
        std::optional<std::string> lastDestination;
        std::filesystem::path destination;
        bool onConnect;
        std::vector<Source> sources;
    };
    const Case cases[] = {
        {"nothing saved", std::nullopt, std::nullopt, Folders::pictures() / "Pixel 7 Photos", false,
         onlyCamera},
        {"nothing saved for this phone, another's folder chosen last", json{{"OTHER", entry({"DCIM"})}},
         "/media/disk/Photos", "/media/disk/Photos", false, onlyCamera},
        {"saved names in other letter cases and one not offered",
         json{{key, entry({"pictures", "MOVIES", "Screenshots"})}},
         std::nullopt,
         "/srv/photos",
         true,
         {{"DCIM", false}, {"Pictures", true}, {"Movies", true}, {"Download", false}}},
        {"nothing backed up",
         json{{key, entry(json::array(), false)}},
         std::nullopt,
         "/srv/photos",
         false,
         {{"DCIM", false}, {"Pictures", false}, {"Movies", false}, {"Download", false}}},
        {"another phone's entry unreadable, this one's still read",
         json{{key, entry({"Movies"})}, {"OTHER", {{"storage", "x"}}}},
         std::nullopt,
         "/srv/photos",
         true,
         {{"DCIM", false}, {"Pictures", false}, {"Movies", true}, {"Download", false}}},
    };
    for (const Case &test : cases) {
        if (test.photoBackup)
            defaults->set("photoBackup", *test.photoBackup);
        else
            defaults->remove("photoBackup");
        if (test.lastDestination)
            defaults->set("syncDestination", *test.lastDestination);
        else
            defaults->remove("syncDestination");

        const PhotoSyncModel model(*device, device->storages().front());

        EXPECT_EQ(model.destination(), test.destination) << test.name;
        EXPECT_EQ(model.backUpOnConnect(), test.onConnect) << test.name;
        EXPECT_EQ(model.sources(), test.sources) << test.name;
    }
}

} // namespace corvane::test
