/*
 * Turns a phone object into sort keys and a kind text. Folders are tested first, so neither their
 * reported size nor a dot in their name has an effect.
 */
#include "app/browser/MTPObjectDisplay.h"

#include "app/browser/UTTypeCache.h"
#include "app/platform/Convert.h"
#include "app/platform/ShownText.h"

namespace corvane {

mtpkit::Date modifiedSortKey(const mtpkit::MTPObject &object) {
    return object.modified.value_or(mtpkit::Date::min());
}

std::uint64_t sizeSortKey(const mtpkit::MTPObject &object) { return object.isFolder() ? 0 : object.size; }

QString kindDescription(const mtpkit::MTPObject &object) {
    if (object.isFolder())
        return QStringLiteral("Folder");
    const std::string extension = object.fileExtension();
    if (const std::optional<UTType> type = UTTypeCache::type(extension);
        type && !type->localizedDescription().isEmpty())
        return type->localizedDescription();
    if (extension.empty())
        return QStringLiteral("Document");
    // Reached when the type is unknown or its description is empty: an extension "abc" then gives
    // "ABC file".
    return ShownText::of(Convert::toQString(extension).toUpper()) + QStringLiteral(" file");
}

} // namespace corvane
