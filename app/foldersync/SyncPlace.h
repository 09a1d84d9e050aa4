#pragma once

#include <QString>
#include <QStringList>

#include "app/foldersync/SyncFolder.h"

#include <optional>

namespace corvane {

// One side of a folder pair in a form that two pairs' folders compare in: a folder of this
// computer with its links resolved, or a phone's folder by its names with the case left out,
// as the phone ignores it. Two pairs whose destinations overlap would take over and replace
// each other's copies.
class SyncPlace {
public:
    // Where the pair writes, and where it reads; `deviceKey` is its phone's history key.
    static SyncPlace destinationOf(const SyncFolder &folder, const QString &deviceKey);
    static SyncPlace sourceOf(const SyncFolder &folder, const QString &deviceKey);

    // The same folder, or one inside the other.
    bool overlaps(const SyncPlace &other) const;
    // The file at `relative` below this folder, as a path below `other` in comparable
    // form; none when it lies outside it.
    std::optional<QString> relativeIn(const SyncPlace &other, const QString &relative) const;
    // The path `relative` below this folder in comparable form: what relativeIn() gives for
    // a file of another place that is this one.
    QString comparablePath(const QString &relative) const;
    // The file at `relative` below this folder, comparable with another place's.
    QString fileKey(const QString &relative) const;

private:
    static SyncPlace onComputer(const QString &path);
    static SyncPlace onPhone(const QString &deviceKey, const QString &path);
    QString comparable(const QString &name) const;
    QStringList comparableNames(const QString &relative) const;

    QString deviceKey; // empty on this computer
    QStringList names; // from the root down, in comparable form
};

} // namespace corvane
