/*
 * Turns a phone object into an icon: folders share one, and other objects get one chosen by
 * extension through symbolFor and drawn by made. Icons are kept in static variables inside
 * typeIcon, so drawing happens on the first request and later calls return the stored icon.
 */
#include "app/windows/FileIcon.h"

#include "app/browser/UTTypeCache.h"
#include "app/windows/Symbol.h"

#include <string>
#include <unordered_map>

namespace corvane::FileIcon {

namespace {

QString symbolFor(const std::string &extension) {
    const std::optional<UTType> type = UTTypeCache::type(extension);
    if (!type)
        return QStringLiteral("doc");
    if (type->conforms(UTType::Family::image))
        return QStringLiteral("photo");
    if (type->conforms(UTType::Family::movie))
        return QStringLiteral("film");
    if (type->conforms(UTType::Family::audio))
        return QStringLiteral("music.note");
    // The first match wins, so the order decides: a type that is both composite content and text
    // gets the rich document symbol.
    if (type->conforms(UTType::Family::compositeContent) || type->conforms(UTType::Family::epub))
        return QStringLiteral("doc.richtext");
    if (type->conforms(UTType::Family::text))
        return QStringLiteral("doc.text");
    return QStringLiteral("doc");
}

QIcon made(const QString &symbol, Tint tint) {
    QIcon icon;
    // Several sizes are drawn in advance so that small rows and large previews each find a pixmap
    // near the size they ask for.
    for (const int size : {16, 18, 32, 64, 128})
        icon.addPixmap(Symbol::pixmap(symbol, size, tint));
    return icon;
}

} // namespace

QIcon typeIcon(const mtpkit::MTPObject &object) {
    if (object.isFolder()) {
        static const QIcon folder = made(QStringLiteral("folder"), Tint::accent);
        return folder;
    }
    static std::unordered_map<std::string, QIcon> byExtension;
    const std::string extension = object.fileExtension();
    auto found = byExtension.find(extension);
    // Extensions without a known type are stored as well, so their lookup isn't repeated either.
    if (found == byExtension.end())
        found = byExtension.emplace(extension, made(symbolFor(extension), Tint::secondary)).first;
    return found->second;
}

} // namespace corvane::FileIcon
