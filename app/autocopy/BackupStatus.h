#pragma once

#include <QObject>
#include <QString>

#include "MTPKit/codec/Date.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace corvane {

// When each phone's photo backup and app backup last finished with everything on this
// computer. The dates survive restarts (setting "backupStatus": history key, then kind, then
// seconds since 2001-01-01 00:00 UTC), read entry by entry so that one unreadable phone or
// date never costs the others theirs. Main thread only.
class BackupStatus : public QObject {
    Q_OBJECT

public:
    enum class Kind { photos, apps };

    // The one record, read from the shared settings on first use.
    static BackupStatus &shared();
    // Forgets the shared record, so that the next use reads the settings again (tests).
    static void resetShared();

    // The kinds a phone has saved settings for, photos first. The tools that own those
    // settings live above this library and fill it in; until they do, no phone has any.
    static std::function<std::vector<Kind>(const QString &key)> kindsHook;
    static std::vector<Kind> kinds(const QString &key);

    void record(Kind kind, const QString &key, mtpkit::Date date);
    std::optional<mtpkit::Date> last(Kind kind, const QString &key) const;
    // "shown after the next backup", "backed up today", "backed up yesterday" or
    // "backed up N days ago", counted in calendar days of the local time zone.
    QString summary(Kind kind, const QString &key) const;
    // The same for a date, as of `now`.
    static QString summary(const std::optional<mtpkit::Date> &last, mtpkit::Date now);

    // Allows at most one stale-backup reminder per phone a day, remembering (for this run of
    // the application only) when it last said yes.
    bool shouldRemind(const QString &key);

    static QString rawValue(Kind kind);

signals:
    // A date was recorded.
    void datesChanged();

private:
    BackupStatus();
    // Writes the one date into the phone's stored entry, leaving the rest as stored.
    static void save(Kind kind, const QString &key, mtpkit::Date date);

    std::map<QString, std::map<QString, mtpkit::Date>> dates;
    std::map<QString, mtpkit::Date> reminded; // by history key
};

} // namespace corvane
