#include "app/browser/UTType.h"

#include <QStringList>

#include <iterator>

namespace corvane {

namespace {

using Family = UTType::Family;

// A MIME name belongs to a family when it starts with one of the family's prefixes.
struct FamilyPrefix {
    Family family;
    const char *prefix;
};

constexpr FamilyPrefix familyPrefixes[] = {
    {Family::pdf, "application/pdf"},
    {Family::text, "text/plain"},
    {Family::rtf, "application/rtf"},
    {Family::rtf, "text/rtf"},
    {Family::presentation, "application/vnd.ms-powerpoint"},
    {Family::presentation, "application/vnd.openxmlformats-officedocument.presentationml."},
    {Family::presentation, "application/vnd.oasis.opendocument.presentation"},
    {Family::presentation, "application/vnd.apple.keynote"},
    {Family::spreadsheet, "application/vnd.ms-excel"},
    {Family::spreadsheet, "application/vnd.openxmlformats-officedocument.spreadsheetml."},
    {Family::spreadsheet, "application/vnd.oasis.opendocument.spreadsheet"},
    {Family::spreadsheet, "application/vnd.apple.numbers"},
    {Family::compositeContent, "application/pdf"},
    {Family::compositeContent, "application/msword"},
    {Family::compositeContent, "application/vnd.ms-word"},
    {Family::compositeContent, "application/vnd.openxmlformats-officedocument.wordprocessingml."},
    {Family::compositeContent, "application/vnd.oasis.opendocument.text"},
    {Family::compositeContent, "application/vnd.apple.pages"},
    {Family::epub, "application/epub+zip"},
    {Family::image, "image/"},
    {Family::movie, "video/"},
    {Family::audio, "audio/"},
    // Office and OpenDocument files of every kind (drawings, formulas, databases too).
    {Family::content, "application/vnd.openxmlformats-officedocument."},
    {Family::content, "application/vnd.oasis.opendocument."},
};

// Every family above except content itself makes a type content too.
constexpr std::uint16_t contentFamilies =
    static_cast<std::uint16_t>(Family::pdf) | static_cast<std::uint16_t>(Family::text) |
    static_cast<std::uint16_t>(Family::rtf) | static_cast<std::uint16_t>(Family::presentation) |
    static_cast<std::uint16_t>(Family::spreadsheet) | static_cast<std::uint16_t>(Family::compositeContent) |
    static_cast<std::uint16_t>(Family::epub) | static_cast<std::uint16_t>(Family::image) |
    static_cast<std::uint16_t>(Family::movie) | static_cast<std::uint16_t>(Family::audio);

std::uint16_t familiesOf(const QString &mimeName) {
    std::uint16_t families = 0;
    for (const FamilyPrefix &entry : familyPrefixes)
        if (mimeName.startsWith(QLatin1String(entry.prefix)))
            families |= static_cast<std::uint16_t>(entry.family);
    return families;
}

} // namespace

UTType::UTType(const QMimeType &mime) : identifier_(mime.name()) {
    const QString comment = mime.comment();
    // The catalogue falls back to the MIME name for a type it has no words for.
    if (comment != identifier_)
        description = comment;
    families = familiesOf(identifier_);
    for (const QString &ancestor : mime.allAncestors())
        families |= familiesOf(ancestor);
    if (families & contentFamilies)
        families |= static_cast<std::uint16_t>(Family::content);
}

} // namespace corvane
