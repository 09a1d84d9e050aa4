/*
 * Puts the sheet's sentences together from the values passed in and keeps no state. The used space
 * in the header comes from the same function that scales the sheet's bars, so the two agree.
 */
#include "app/ui/tools/PhoneStorageSheetTexts.h"

#include "app/platform/Convert.h"
#include "app/platform/Format.h"
#include "app/platform/ShownText.h"

#include <QLocale>

namespace corvane::PhoneStorageSheetTexts {

std::uint64_t used(const mtpkit::MTPStorage &storage) {
    // The sizes are unsigned: without the comparison, a free space above the capacity would wrap
    // round to a huge number.
    return storage.freeSpace < storage.capacity ? storage.capacity - storage.freeSpace : 0;
}

// The storage's name is put in lower case because it stands within the sentence.
QString header(const QString &phone, const mtpkit::MTPStorage &storage) {
    return QStringLiteral("What's using the space on ") + phone + QStringLiteral("'s ") +
           ShownText::of(Convert::toQString(storage.displayName()).toLower()) + QStringLiteral(": ") +
           Format::bytes(used(storage)) + QStringLiteral(" used of ") + Format::bytes(storage.capacity) +
           QStringLiteral(", ") + Format::bytes(storage.freeSpace) + QStringLiteral(" free.");
}

// Uses the application's default locale: 12345 becomes "12,345" in US English.
QString grouped(long long number) { return QLocale().toString(number); }

QString looking(long long files, std::uint64_t counted) {
    return QStringLiteral("Looking at the phone\u2026 ") + grouped(files) + QStringLiteral(" files, ") +
           Format::bytes(counted) + QStringLiteral(" so far");
}

// Only 1 takes the singular. 0 would read "0 folders", but the sheet hides the row then.
QString skipped(int folders) {
    return (folders == 1 ? QStringLiteral("1 folder")
                         : QString::number(folders) + QStringLiteral(" folders")) +
           QStringLiteral(
               " couldn't be read: Android keeps some apps' folders private. They're counted under Apps "
               "and system.");
}

QString footer() {
    return QStringLiteral(
        "Files you can't see over a cable (apps, their data and Android itself) use the rest.");
}

} // namespace corvane::PhoneStorageSheetTexts
