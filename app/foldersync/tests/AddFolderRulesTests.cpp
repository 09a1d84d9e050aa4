#include "app/foldersync/AddFolderRules.h"
#include "app/platform/Convert.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

using namespace corvane;
using Direction = SyncFolder::Direction;

namespace {

mtpkit::MTPObject folder(std::string name, std::uint32_t handle = 1) {
    mtpkit::MTPObject object;
    object.handle = handle;
    object.name = std::move(name);
    object.format = 0x3001;
    return object;
}

mtpkit::MTPObject file(std::string name) {
    mtpkit::MTPObject object;
    object.name = std::move(name);
    object.format = 0x3801;
    return object;
}

QStringList namesOf(const std::vector<mtpkit::MTPObject> &objects) {
    QStringList names;
    for (const mtpkit::MTPObject &object : objects)
        names << Convert::toQString(object.name);
    return names;
}

TEST(AddFolderRulesTable, OnlyTheSameFoldersTheSameWayAreADuplicate) {
    const std::vector<SyncFolder> stored{
        {QUuid::createUuid(), "Phone/DCIM", "/home/ann/Pictures", Direction::toMac, true, std::nullopt}};
    const struct {
        const char *what;
        Direction direction;
        const char *phonePath;
        const char *macPath;
        bool duplicate;
    } cases[] = {
        {"the same", Direction::toMac, "Phone/DCIM", "/home/ann/Pictures", true},
        {"the other way", Direction::toPhone, "Phone/DCIM", "/home/ann/Pictures", false},
        {"another phone folder", Direction::toMac, "Phone/dcim", "/home/ann/Pictures", false},
        {"another Mac folder", Direction::toMac, "Phone/DCIM", "/home/ann/Pictures/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AddFolderRules::duplicate(stored, c.direction, c.phonePath, c.macPath), c.duplicate)
            << c.what;
}

TEST(AddFolderRulesTable, ThePathIsTheStorageThenTheOpenedFolders) {
    EXPECT_EQ(AddFolderRules::path("SD card", {}), "SD card");
    EXPECT_EQ(AddFolderRules::path("SD card", {folder("DCIM"), folder("Camera")}), "SD card/DCIM/Camera");
}

TEST(AddFolderRulesTable, ThePickerListsFoldersInTheFileListsOrder) {
    const std::vector<mtpkit::MTPObject> listing{folder("Folder 10"), file("a.jpg"),   folder(".thumbnails"),
                                                 folder("folder 2"),  folder("Music"), folder("music", 2)};
    const struct {
        bool showHidden;
        QStringList names;
    } cases[] = {
        {false, {"folder 2", "Folder 10", "Music", "music"}},
        {true, {".thumbnails", "folder 2", "Folder 10", "Music", "music"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(namesOf(AddFolderRules::folders(listing, c.showHidden)), c.names) << c.showHidden;
    EXPECT_TRUE(AddFolderRules::folders({file("a"), folder(".hidden")}, false).empty());
}

} // namespace
