/*
 * Keeps the date of each phone's last finished photo and app backup, in memory and in the
 * settings, and words it for display. The constructor reads the settings once; from then on reads
 * come from the map, and record changes both the map and the phone's stored entry. Reminder times
 * sit in a map of their own that is not stored.
 */
#include "app/autocopy/BackupStatus.h"

#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/PhoneKeyedSetting.h"

#include <QDateTime>

#include <cmath>

namespace corvane {

namespace {

// 2001-01-01 00:00:00 UTC, where the stored seconds count from.
constexpr std::chrono::seconds referenceDate{978307200};
// About 300 million years either way: beyond it a stored number cannot be a date of ours.
constexpr double largestSeconds = 1e16;

// Made on first use inside the function, so it does not depend on the order in which globals are
// set up. Resetting it destroys the record, and references from shared() end with it.
std::unique_ptr<BackupStatus> &sharedRecord() {
    static std::unique_ptr<BackupStatus> record;
    return record;
}

// Each phone's entry is read on its own, and so is each kind's date in it: what cannot be
// read is none for that phone or kind alone, and a save for another phone or kind writes
// it back as it was.
const PhoneKeyedSetting &stored() {
    static const PhoneKeyedSetting setting(QStringLiteral("backupStatus"),
                                           [](const nlohmann::json &entry) { return entry.is_object(); });
    return setting;
}

// Negative seconds are dates before 2001: 86400 gives 2 January 2001, 00:00 UTC, and -86400 gives
// 31 December 2000. The range is tested before the conversion to a date.
std::optional<mtpkit::Date> dateOf(const nlohmann::json &value) {
    if (!value.is_number())
        return std::nullopt;
    const double seconds = value.get<double>();
    if (!std::isfinite(seconds) || std::abs(seconds) > largestSeconds)
        return std::nullopt;
    return mtpkit::Date(referenceDate) +
           std::chrono::duration_cast<mtpkit::Date::duration>(mtpkit::Seconds(seconds));
}

double secondsOf(mtpkit::Date date) { return mtpkit::Seconds(date - mtpkit::Date(referenceDate)).count(); }

QDate localDay(mtpkit::Date date) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).date();
}

} // namespace

std::function<std::vector<BackupStatus::Kind>(const QString &key)> BackupStatus::kindsHook;

BackupStatus &BackupStatus::shared() {
    std::unique_ptr<BackupStatus> &record = sharedRecord();
    if (!record)
        record.reset(new BackupStatus);
    return *record;
}

void BackupStatus::resetShared() { sharedRecord().reset(); }

BackupStatus::BackupStatus() {
    for (const auto &[key, kinds] : stored().entries()) {
        for (const Kind kind : {Kind::photos, Kind::apps}) {
            const auto found = kinds.find(Convert::toStdString(rawValue(kind)));
            if (found == kinds.end())
                continue;
            // An unreadable date is passed over here but stays in the settings.
            if (const std::optional<mtpkit::Date> date = dateOf(*found))
                dates[key][rawValue(kind)] = *date;
        }
    }
}

std::vector<BackupStatus::Kind> BackupStatus::kinds(const QString &key) {
    return kindsHook ? kindsHook(key) : std::vector<Kind>{};
}

void BackupStatus::record(Kind kind, const QString &key, mtpkit::Date date) {
    // The local name hides the function stored() in this method. Map, settings and signal follow
    // in that order, so a slot that asks for the date gets the new one. The same date again writes
    // and signals nothing.
    mtpkit::Date &stored = dates[key][rawValue(kind)];
    if (stored == date)
        return;
    stored = date;
    save(kind, key, date);
    emit datesChanged();
}

std::optional<mtpkit::Date> BackupStatus::last(Kind kind, const QString &key) const {
    const auto phone = dates.find(key);
    if (phone == dates.end())
        return std::nullopt;
    const auto found = phone->second.find(rawValue(kind));
    return found == phone->second.end() ? std::nullopt : std::optional(found->second);
}

QString BackupStatus::summary(Kind kind, const QString &key) const {
    return summary(last(kind, key), Clock::shared().now());
}

// Counts calendar days, not hours: a backup at 23:30 reads as yesterday from midnight on, though
// less than an hour has passed.
QString BackupStatus::summary(const std::optional<mtpkit::Date> &last, mtpkit::Date now) {
    if (!last)
        return QStringLiteral("shown after the next backup");
    const qint64 days = std::max<qint64>(localDay(*last).daysTo(localDay(now)), 0);
    if (localDay(*last) == localDay(now))
        return QStringLiteral("backed up today");
    if (days == 1)
        return QStringLiteral("backed up yesterday");
    return QStringLiteral("backed up %1 days ago").arg(days);
}

// Asking uses up the day's reminder, so ask only when about to show it. A refusal leaves the time
// as it was, and exactly 24 hours after the last yes the answer is yes again.
bool BackupStatus::shouldRemind(const QString &key) {
    const mtpkit::Date now = Clock::shared().now();
    const auto last = reminded.find(key);
    if (last != reminded.end() && now - last->second < std::chrono::hours(24))
        return false;
    reminded[key] = now;
    return true;
}

QString BackupStatus::rawValue(Kind kind) {
    return kind == Kind::photos ? QStringLiteral("photos") : QStringLiteral("apps");
}

void BackupStatus::save(Kind kind, const QString &key, mtpkit::Date date) {
    // Starts from the entry in the settings, not from the map, which lacks what could not be read.
    // A phone without an entry starts from an empty object.
    nlohmann::json entry = stored().entry(key).value_or(nlohmann::json::object());
    entry[Convert::toStdString(rawValue(kind))] = secondsOf(date);
    stored().setEntry(key, std::move(entry));
}

} // namespace corvane
