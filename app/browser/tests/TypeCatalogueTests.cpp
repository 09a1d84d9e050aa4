/*
 * Checks which types and families common file extensions get, and what kind text and sort keys
 * come out for phone objects. The first two tests ask the type cache directly, the other two call
 * the display functions with objects made by the shared test helpers. Each test builds its own
 * input, so they can be read one by one.
 */
#include "app/browser/MTPObjectDisplay.h"
#include "app/browser/UTTypeCache.h"
#include "app/browser/tests/Objects.h"
#include "testsupport/app/EnglishLocale.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace corvane;
using namespace corvane::test;
using Family = UTType::Family;

TEST(TypeCatalogue, CommonTypesBelongToTheirFamilies) {
    struct Case {
        const char *extension;
        // An exact list: a family missing here is asserted to be absent, not left unchecked.
        std::vector<Family> families; // besides content, which every one of these is
    };
    const Case cases[] = {
        {"jpg", {Family::image}},
        {"png", {Family::image}},
        {"mp4", {Family::movie}},
        {"mp3", {Family::audio}},
        {"pdf", {Family::pdf, Family::compositeContent}},
        {"txt", {Family::text}},
        {"csv", {Family::text}},
        {"rtf", {Family::rtf, Family::text}},
        {"docx", {Family::compositeContent}},
        {"odt", {Family::compositeContent}},
        {"pptx", {Family::presentation}},
        {"odp", {Family::presentation}},
        {"xlsx", {Family::spreadsheet}},
        {"ods", {Family::spreadsheet}},
        {"epub", {Family::epub}},
    };
    // Every row is tried against all of these, so a family not listed here is never compared.
    const Family all[] = {Family::pdf,          Family::text,        Family::rtf,
                          Family::presentation, Family::spreadsheet, Family::compositeContent,
                          Family::epub,         Family::image,       Family::movie,
                          Family::audio};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extension);
        const std::optional<UTType> type = UTTypeCache::type(c.extension);
        // Ends the whole test on a missing type, as `type` is dereferenced right after.
        ASSERT_TRUE(type);
        EXPECT_TRUE(type->conforms(Family::content));
        // For "pdf" two of the ten families must hold and the other eight must not.
        for (const Family family : all)
            EXPECT_EQ(type->conforms(family), std::ranges::find(c.families, family) != c.families.end())
                << "family " << static_cast<int>(family);
    }
}

TEST(TypeCatalogue, AnExtensionWithoutATypeGivesNone) {
    EXPECT_FALSE(UTTypeCache::type(""));
    EXPECT_FALSE(UTTypeCache::type("qqqzz"));
    // Asked again, the remembered answer is the same.
    EXPECT_FALSE(UTTypeCache::type("qqqzz"));
    // Having a type and being content are separate: "zip" has the first without the second.
    const std::optional<UTType> zip = UTTypeCache::type("zip");
    ASSERT_TRUE(zip);
    EXPECT_FALSE(zip->conforms(Family::content));
    EXPECT_EQ(UTTypeCache::type("zip"), zip);
}

TEST(TypeCatalogue, KindDescriptions) {
    // The expected kinds are English words, so this stays alive until the test ends.
    EnglishLocale english;
    struct Case {
        mtpkit::MTPObject object;
        QString kind;
    };
    // The folder shows that its extension is not looked at, "photo.JPG" that case is ignored, and
    // "archive.tar.qqqzz" that just the last extension counts.
    const Case cases[] = {
        {folder(1, "Holiday.jpg"), "Folder"},
        {file(2, "photo.JPG"), "JPEG image"},
        {file(3, "README"), "Document"},
        {file(4, "data.qqqzz"), "QQQZZ file"},
        {file(5, "archive.tar.qqqzz"), "QQQZZ file"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.object.name);
        EXPECT_EQ(kindDescription(c.object), c.kind);
    }
}

TEST(TypeCatalogue, SortKeys) {
    mtpkit::MTPObject bigFolder = folder(1, "DCIM");
    // A size other than zero, so that a key of 0 proves a folder's size is ignored.
    bigFolder.size = 123456;
    EXPECT_EQ(sizeSortKey(bigFolder), 0u);
    // The largest 32-bit value must come through whole.
    EXPECT_EQ(sizeSortKey(file(2, "a", 0xFFFFFFFFull)), 0xFFFFFFFFull);
    // Zero seconds is a real date, so the key of an undated file has to lie below it, not equal
    // it.
    const mtpkit::Date early(std::chrono::seconds(0));
    EXPECT_LT(modifiedSortKey(file(3, "undated")), modifiedSortKey(file(4, "dated", 1, early)));
}
