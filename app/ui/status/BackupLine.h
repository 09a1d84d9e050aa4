#pragma once

#include <QString>

#include "app/autocopy/BackupStatus.h"
#include "app/ui/kit/Tint.h"

#include "MTPKit/codec/Date.h"

#include <optional>
#include <vector>

namespace corvane {

// One line of a phone's backup dates in the sidebar: when a kind of backup last finished,
// warning when that was more than two weeks ago.
struct BackupLine {
    static constexpr mtpkit::Seconds staleAfter{1'209'600};

    QString title;
    QString symbol;
    Tint tint = Tint::secondary;
    QString toolTip;
    bool stale = false;

    bool operator==(const BackupLine &) const = default;

    // The line of one kind whose last backup was `last` ("summary" is its summary), as of `now`.
    static BackupLine of(BackupStatus::Kind kind, const std::optional<mtpkit::Date> &last,
                         const QString &summary, mtpkit::Date now);
    // The lines of a phone as of `now`, photos first.
    static std::vector<BackupLine> of(const QString &key, mtpkit::Date now);
    // When the lines of a phone next read differently without a new backup: the next local
    // midnight, or the moment a line turns stale when that comes first.
    static mtpkit::Date nextChange(const QString &key, mtpkit::Date now);
};

} // namespace corvane
