/*
 * Runs one string full of hidden characters through functions that build visible texts from phone
 * strings, and checks that each result shows those characters as codes. A table pairs a
 * description with a function from the phone string to the finished text, and one loop puts all
 * entries through the same two checks, so a further text needs only a further entry. Small helpers
 * build a folder pair or flatten rows, so that each function returns a single QString. Entries
 * about a connected phone first attach one under that name.
 */
#include "app/browser/MTPObjectDisplay.h"
#include "app/foldersync/FolderSyncError.h"
#include "app/foldersync/FolderSyncTexts.h"
#include "app/move/MoveTexts.h"
#include "app/phones/PhonePathError.h"
#include "app/phones/ShownName.h"
#include "app/platform/Convert.h"
#include "app/platform/HiddenCharacters.h"
#include "app/ui/shell/MenuBarMenu.h"
#include "app/ui/status/PhoneInfo.h"
#include "app/ui/tools/PhoneStorageSheetTexts.h"
#include "app/ui/tools/SyncFoldersMenu.h"
#include "app/ui/transfers/TransferRecordTexts.h"
#include "app/ui/transfers/TransferSummaryTexts.h"
#include "testsupport/phones/AttachedPhones.h"

#include <gtest/gtest.h>

#include <functional>

using namespace corvane;

namespace {

// One string a hostile phone might give for anything it names: a mark that turns the text
// around it, a line break, a zero-width space and a tag that ends nothing. No space or "/"
// in it, so that it serves as a name, a path's last folder and an extension alike.
const QString hostile = QStringLiteral("Pixel\u202Eorp\n8\u200B\U000E0041");
// The code expected for each hidden character of the string above. Case is ignored in the
// comparison, so the hexadecimal digits may be written either way.
const QString marks[] = {"‹U+202E›", "‹U+000A›", "‹U+200B›", "‹U+E0041›"};

// The text only identifies the entry in a failure message; make does the work.
struct Maker {
    const char *text;
    std::function<QString(const QString &fromPhone)> make;
};

// The phone string becomes the last folder of the phone path, while the computer's path stays
// plain, so a mark in the result can only come from the phone's side.
SyncFolder pair(SyncFolder::Direction direction, const QString &phoneFolder) {
    return {QUuid::createUuid(), "Internal storage/" + phoneFolder, "/home/ann/Phone", direction, false, {}};
}

// Puts labels and values into one string, so a single check covers all the rows.
QString joined(const std::vector<PhoneInfo::Row> &rows) {
    QString all;
    for (const PhoneInfo::Row &row : rows)
        all += row.label + ": " + row.value + "; ";
    return all;
}

} // namespace

// Every text that embeds a string from the phone shows each of its hidden characters by its
// code and holds none of them.
TEST(PhoneStringsInTexts, EveryTextMakerMarksTheHiddenCharactersOfAPhoneString) {
    // Declared outside the makers because phoneNamed returns a reference to a phone that this
    // object attaches, and that phone is used after the call returns.
    test::AttachedPhones phones;
    const auto phoneNamed = [&](const QString &name) -> ConnectedDevice & {
        return phones.attach(1, Convert::toStdString(name));
    };
    const Maker makers[] = {
        {"the phone's shown name", [&](const QString &s) { return shownName(phoneNamed(s)); }},
        {"the menu bar's phone line", [&](const QString &s) { return MenuBarMenu::line(phoneNamed(s)); }},
        {"the phone's information",
         [&](const QString &s) { return joined(PhoneInfo::of(phoneNamed(s)).identity); }},
        {"a path no longer on the phone",
         [](const QString &s) { return PhonePathError::notFound(s).description(); }},
        {"a name now taken on the phone",
         [](const QString &s) { return PhonePathError::nameTaken(s).description(); }},
        {"a pair's phone path that is no folder",
         [](const QString &s) { return FolderSyncError::notAFolder(s).description(); }},
        {"a pair's source",
         [](const QString &s) {
             // The direction decides which side the phone is on: it is the source when copying to
             // the computer and the destination when copying to the phone, so these two entries
             // use opposite directions.
             return FolderSyncTexts::source(pair(SyncFolder::Direction::toMac, s), "/home/ann");
         }},
        {"a pair's destination",
         [](const QString &s) {
             return FolderSyncTexts::destination(pair(SyncFolder::Direction::toPhone, s), "/home/ann");
         }},
        {"a pair in the folder copy menu",
         [](const QString &s) {
             return SyncFoldersMenu::entryTitle(pair(SyncFolder::Direction::toMac, s), "/home/ann");
         }},
        {"the kind made of an extension",
         [](const QString &s) {
             // The string has no dot of its own, so everything after "a." is the extension.
             return kindDescription(mtpkit::MTPObject{.name = Convert::toStdString("a." + s)});
         }},
        {"the sidebar foot's folder",
         [](const QString &s) {
             TransferManager::Progress progress;
             progress.active = 1;
             progress.folder = s;
             return TransferSummaryTexts::title(progress);
         }},
        {"the phone side of a finished transfer",
         [](const QString &s) {
             TransferRecord record;
             record.phonePath = "/DCIM/" + s;
             return TransferRecordTexts::phoneText(record);
         }},
        {"the move's compared folder", [](const QString &s) { return MoveTexts::comparing(0.5, s, 60); }},
        {"the move's files left alone",
         [](const QString &s) { return MoveTexts::leftAlone({s}, "Pixel 8"); }},
        {"the storage sheet's header",
         [](const QString &s) {
             mtpkit::MTPStorage storage;
             storage.description = Convert::toStdString(s);
             return PhoneStorageSheetTexts::header("Pixel 8", storage);
         }},
    };
    for (const Maker &maker : makers) {
        const QString text = maker.make(hostile);
        // Both checks are needed: a text that simply dropped the characters would pass this one,
        // and a text that kept them beside their codes would pass the one below.
        EXPECT_TRUE(HiddenCharacters::in(text).empty()) << maker.text << ": " << text.toStdString();
        for (const QString &mark : marks)
            EXPECT_TRUE(text.contains(mark, Qt::CaseInsensitive))
                << maker.text << " lacks " << mark.toStdString() << ": " << text.toStdString();
    }
}
