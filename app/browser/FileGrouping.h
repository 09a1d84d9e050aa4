#pragma once

#include <QString>

#include "app/browser/FileGroup.h"

#include "MTPKit/codec/Date.h"
#include "MTPKit/codec/MTPObject.h"

#include <array>
#include <optional>
#include <vector>

namespace corvane {

// How the icon and list layouts group what they show: not at all, by kind, by
// modification date or by size. Grouping is a pure function of the objects and of "now".
class FileGrouping {
public:
    enum class Case { none, name, kind, dateModified, size };

    static constexpr std::array<Case, 5> allCases = {Case::none, Case::name, Case::kind, Case::dateModified,
                                                     Case::size};

    constexpr FileGrouping(Case value) : value(value) {}

    // The stored form in the "groupBy" and "lastGroupBy" settings; any other text is none.
    static std::optional<FileGrouping> fromRawValue(const QString &rawValue);
    QString rawValue() const;
    // The grouping the user chose for every browser ("groupBy"): none when the setting is
    // absent, unknown or not text.
    static FileGrouping groupBy();
    // The title shown in menus.
    QString title() const;
    Case grouping() const { return value; }

    // The objects (already filtered and sorted for display) in their groups, in group
    // order, without empty groups; inside a group the objects keep the order given. None
    // for none and name, which show the objects ungrouped.
    std::optional<std::vector<FileGroup>> groups(const std::vector<mtpkit::MTPObject> &objects,
                                                 mtpkit::Date now) const;

    // The kind group of one object: "Folders", "PDF Documents", "Images"...
    static QString kind(const mtpkit::MTPObject &object);
    // The date group of one object as seen at `now`, by the local calendar: "Today",
    // "Yesterday", "Previous 7 Days", "Previous 30 Days", a month of this year, an earlier
    // year, or "---" without a date.
    static QString date(const mtpkit::MTPObject &object, mtpkit::Date now);

    bool operator==(const FileGrouping &) const = default;

private:
    Case value;
};

} // namespace corvane
