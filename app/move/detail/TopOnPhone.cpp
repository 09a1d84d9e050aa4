/*
 * Finds the object in the storage root that stands for a top folder of a move: an exact name wins,
 * and only a folder without a twin name may take the counterpart that PhoneListing finds.
 */
#include "app/move/detail/TopOnPhone.h"

#include "app/autocopy/PhoneListing.h"
#include "app/platform/Convert.h"

#include <algorithm>

namespace corvane {

namespace {

std::optional<mtpkit::MTPObject> named(const std::vector<mtpkit::MTPObject> &root, const QString &name) {
    const auto found = std::ranges::find(root, Convert::toStdString(name), &mtpkit::MTPObject::name);
    return found == root.end() ? std::nullopt : std::optional(*found);
}

} // namespace

TopOnPhone TopOnPhone::in(const std::vector<mtpkit::MTPObject> &root, const QString &name,
                          const std::optional<QString> &twin) {
    if (twin) {
        for (const QString &candidate : {name, *twin})
            if (std::optional<mtpkit::MTPObject> exact = named(root, candidate))
                return {std::move(exact), candidate, false};
        // Neither exact name is there, so the folder goes under the twin name. A counterpart of
        // that name is reported as a clash and not returned as the folder's object.
        return {std::nullopt, *twin, PhoneListing(root).counterpart(*twin) != nullptr};
    }
    if (std::optional<mtpkit::MTPObject> exact = named(root, name))
        return {std::move(exact), name, false};
    if (const mtpkit::MTPObject *alike = PhoneListing(root).counterpart(name))
        return {*alike, Convert::toQString(alike->name), false};
    return {std::nullopt, name, false};
}

} // namespace corvane
