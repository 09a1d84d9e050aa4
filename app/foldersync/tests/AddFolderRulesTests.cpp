/*
 * Checks the rules for adding a folder pair: when it repeats a stored pair, when its destination
 * clashes with another pair's, how the chosen phone path is put together and which folders the
 * picker lists. Most tests walk a table of cases and print the case with a failure. The clash test
 * works on real folders in a sandboxed home, because links must be there to be followed; the
 * others need no disk.
 */
#include "app/foldersync/AddFolderRules.h"
#include "app/platform/Convert.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace corvane;
using Direction = SyncFolder::Direction;
namespace fs = std::filesystem;

namespace {

// Differs from file() by its format, which is what folders() must go by, as the names alone do not
// tell the two apart.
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

// Keeps the order of the objects, so comparing the result checks the sorting as well as the
// choice.
QStringList namesOf(const std::vector<mtpkit::MTPObject> &objects) {
    QStringList names;
    for (const mtpkit::MTPObject &object : objects)
        names << Convert::toQString(object.name);
    return names;
}

TEST(AddFolderRulesTable, OnlyTheSameFoldersTheSameWayAreADuplicate) {
    // One stored pair; each case below changes a single part of it, so a failure points at the
    // part that was compared wrongly.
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
    // Paths count as written here: "Phone/dcim" and the trailing slash in "/home/ann/Pictures/"
    // both make another pair. Folders that are the same in spite of their spelling are left to the
    // overlap rule, tested next.
    for (const auto &c : cases)
        EXPECT_EQ(AddFolderRules::duplicate(stored, c.direction, c.phonePath, c.macPath), c.duplicate)
            << c.what;
}

// Stored: this phone copies its DCIM into ~/Pictures and ~/Music into its Music; another
// phone copies into ~/Other. ~/Link leads to ~/Pictures/Camera.
TEST(AddFolderRulesTable, APairCopyingIntoAnotherPairsFolderOrAroundItIsRefused) {
    // Has to come first and live to the end of the test: the home folder below is the sandbox's,
    // and the folders and the link are made inside it.
    const AppSandbox sandbox;
    const fs::path home = sandbox.xdg.home();
    fs::create_directories(home / "Pictures" / "Camera");
    // Shares its first letters with Pictures but is a folder beside it; a comparison by characters
    // instead of names would refuse it.
    fs::create_directories(home / "PicturesOld");
    fs::create_directory_symlink(home / "Pictures" / "Camera", home / "Link");
    // Joins the text without tidying it, so at("Pictures/") keeps its slash and the case really
    // gives another spelling.
    const auto at = [&](const char *path) { return QString::fromStdString((home / path).string()); };
    // The first text of each phone is the key refusal() is called with, the second its name. Music
    // and Other are never created, so the rule must also work for folders that do not exist.
    const FolderSync::Phones stored{
        {"PIXEL",
         {"Pixel",
          {{QUuid::createUuid(), "Phone/DCIM", at("Pictures"), Direction::toMac, true, std::nullopt},
           {QUuid::createUuid(), "Phone/Music", at("Music"), Direction::toPhone, true, std::nullopt}}}},
        {"OTHER",
         {"Other", {{QUuid::createUuid(), "Phone/DCIM", at("Other"), Direction::toMac, true, std::nullopt}}}},
    };
    // Both sentences are spelled out, so that a change of wording or a mix-up of the two reasons
    // fails the test.
    const QString already = "This folder is already set up.";
    const QString overlap =
        "Another pair already copies into this folder, or into a folder inside or around it.";
    // Only destinations clash. The same pair also overlaps, yet must get the first sentence, so
    // the duplicate rule goes first. "Phone/music/Live" folds to phone, music, live and lies
    // inside the stored phone, music; "Phone/Musical" differs in its second name and is accepted.
    // Copying DCIM back to the phone is accepted as well, because the stored pair only reads
    // there. Folders of this computer are shared by all phones, so "Other/Movies" clashes with the
    // pair of the other phone.
    const struct {
        const char *what;
        Direction direction;
        const char *phonePath;
        QString macPath;
        std::optional<QString> refusal;
    } cases[] = {
        {"the same pair", Direction::toMac, "Phone/DCIM", at("Pictures"), already},
        {"another phone folder into the same folder", Direction::toMac, "Phone/Movies", at("Pictures"),
         overlap},
        {"the same folder written another way", Direction::toMac, "Phone/Movies", at("Pictures/"), overlap},
        {"into a folder inside it", Direction::toMac, "Phone/DCIM/Camera", at("Pictures/Camera"), overlap},
        {"into a folder around it", Direction::toMac, "Phone/Movies", QString::fromStdString(home.string()),
         overlap},
        {"into it through a link", Direction::toMac, "Phone/Movies", at("Link"), overlap},
        {"into another phone's folder", Direction::toMac, "Phone/Movies", at("Other/Movies"), overlap},
        {"into a folder whose name only begins the same", Direction::toMac, "Phone/Movies", at("PicturesOld"),
         std::nullopt},
        {"the other way round", Direction::toPhone, "Phone/DCIM", at("Pictures"), std::nullopt},
        {"onto the phone inside its folder, in other letters", Direction::toPhone, "Phone/music/Live",
         at("Live"), overlap},
        {"onto the phone around its folder", Direction::toPhone, "Phone", at("Live"), overlap},
        {"onto the phone beside its folder", Direction::toPhone, "Phone/Musical", at("Live"), std::nullopt},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AddFolderRules::refusal(stored, "PIXEL", c.direction, c.phonePath, c.macPath), c.refusal)
            << c.what;
    // PIXEL already has a pair writing to "Phone/Music", so this passes only if phone folders are
    // compared together with their phone's key.
    EXPECT_EQ(AddFolderRules::refusal(stored, "OTHER", Direction::toPhone, "Phone/Music", at("Live")),
              std::nullopt)
        << "another phone's folders are its own";
}

TEST(AddFolderRulesTable, ThePathIsTheStorageThenTheOpenedFolders) {
    // With no folder opened the storage itself is chosen, and no slash may follow its name.
    EXPECT_EQ(AddFolderRules::path("SD card", {}), "SD card");
    EXPECT_EQ(AddFolderRules::path("SD card", {folder("DCIM"), folder("Camera")}), "SD card/DCIM/Camera");
}

TEST(AddFolderRulesTable, ThePickerListsFoldersInTheFileListsOrder) {
    // Out of order on purpose, with a file in between. "folder 2" must come before "Folder 10",
    // which takes both a comparison without case and numbers read as numbers: by characters, the 1
    // of 10 would come first. "Music" and "music" differ only in case and must both stay.
    const std::vector<mtpkit::MTPObject> listing{folder("Folder 10"), file("a.jpg"),   folder(".thumbnails"),
                                                 folder("folder 2"),  folder("Music"), folder("music", 2)};
    // The flag brings back the name with a leading dot and nothing else: "a.jpg" stays out either
    // way.
    const struct {
        bool showHidden;
        QStringList names;
    } cases[] = {
        {false, {"folder 2", "Folder 10", "Music", "music"}},
        {true, {".thumbnails", "folder 2", "Folder 10", "Music", "music"}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(namesOf(AddFolderRules::folders(listing, c.showHidden)), c.names) << c.showHidden;
    // With only a file and a hidden folder, nothing is left to list, and the result is an empty
    // list.
    EXPECT_TRUE(AddFolderRules::folders({file("a"), folder(".hidden")}, false).empty());
}

} // namespace
