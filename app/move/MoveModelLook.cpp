/*
 * Reads the top folders and the apps' folders of the attached phone, turns them into two lists to
 * tick, and estimates how long a comparison will still take. lookAtPhone starts the look
 * coroutine, which waits on the phone twice, leaves out apps whose files the offered folders
 * already cover, and has restoreTicks put back an earlier choice before the phase becomes ready.
 * The run number and isCurrent keep a superseded look from writing to the model.
 */
#include "app/move/MoveModel.h"

#include "app/browser/NameCollator.h"
#include "app/platform/Awaited.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeviceCall.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/device/MTPDevice.h"
#include "app/platform/ShownText.h"

#include <QCollator>

#include <algorithm>
#include <cmath>

namespace corvane {

using mtpkit::MTPObject;

namespace {

// Bytes a second step 1 compares, for the guess before enough is known.
constexpr double comparedPerSecond = 1.1e9;
// The least the comparison is taken to last.
constexpr double shortestComparison = 30;

QString firstPath(const BackupApp::Folder &folder) {
    return folder.phonePaths.empty() ? QString() : folder.phonePaths.front();
}

} // namespace

void MoveModel::lookAtPhone() {
    // A new task here would leave the running step 1 without its model's task: a sheet
    // opened again on it shows the step as it goes.
    if (isCopyingFromOld())
        return;
    if (!phone()) {
        phoneAway();
        return;
    }
    // The run number is worked out before the task starts and travels with it, so look can ask
    // isCurrent after each wait whether its answer is still wanted.
    startTask([weak = weak_from_this(), run = runs + 1](std::stop_token stop) {
        return look(weak, run, std::move(stop));
    });
}

QCoro::Task<> MoveModel::look(std::weak_ptr<MoveModel> weak, std::uint64_t run, std::stop_token stop) {
    std::shared_ptr<MoveModel> self = weak.lock();
    if (!self || !self->device)
        co_return;
    // self keeps the model alive across the waits, but nothing here keeps the phone: the QPointer
    // turns null when the device object goes, so it is tested again before its next use.
    const QPointer<ConnectedDevice> phone = self->device;
    const std::vector<AppBackupModel::Found> found =
        co_await AppBackupModel::find(*phone, self->storage, stop);
    const QString prefix = Convert::toQString(self->storage.displayName()) + u'/';
    // Paths go in without the storage name and in lower case. With the prefix "Internal/", an app
    // found at "Internal/Chats" whose first path is "Android/Chats" puts "chats" here, and the
    // root folder Chats is then left to the app's own entry.
    std::set<QString> movedAway;
    std::set<QString> appPaths;
    for (const AppBackupModel::Found &app : found) {
        for (const AppBackupModel::Place &place : app.folders)
            if (place.phonePath != prefix + firstPath(place.folder))
                movedAway.insert(place.phonePath.mid(prefix.size()).toLower());
        for (const BackupApp::Folder &folder : app.app.folders)
            for (const QString &path : folder.phonePaths)
                appPaths.insert(path.toLower());
    }

    if (!phone || !self->isCurrent(run))
        co_return;
    const Awaited<std::vector<MTPObject>> listed =
        co_await awaited(deviceCall(phone->mtp(), stop, [id = self->storage.id](mtpkit::MTPDevice &mtp) {
            return mtp.children(id, mtpkit::MTPRootHandle);
        }));
    if (!self->isCurrent(run))
        co_return;
    // A phone that has gone is reported as such whatever the error says, and a cancelled listing
    // leaves the phase as it was.
    if (listed.failed()) {
        if (!self->attached())
            self->phoneAway();
        else if (!isCancellation(listed.error()))
            self->setPhase(Phase::failed(describe(listed.error())));
        co_return;
    }
    const std::vector<MTPObject> &root = listed.value();

    std::vector<QString> candidates;
    for (const MTPObject &object : root) {
        const QString name = Convert::toQString(object.name);
        if (object.isFolder() && !name.startsWith(u'.') && name != QStringLiteral("Android") &&
            !movedAway.contains(name.toLower()))
            candidates.push_back(name);
    }
    std::ranges::stable_sort(
        candidates, [](const QString &a, const QString &b) { return nameCollator().compare(a, b) < 0; });
    std::vector<TopFolder> folders;
    std::set<QString> offered;
    for (const QString &name : candidates) {
        const QString lower = name.toLower();
        offered.insert(lower);
        // Lookups use the lower-case name; the suffix goes into the label alone, so the name stays
        // as the phone gave it.
        folders.push_back({name, !unticked.contains(lower),
                           appPaths.contains(lower) ? ShownText::of(name) + QStringLiteral(" (older folder)")
                                                    : ShownText::of(name)});
    }

    std::vector<AppBackupModel::Found> apps;
    for (const AppBackupModel::Found &app : found) {
        // An app is left out when each of its places is at its first path and under an offered
        // folder, ticked or not: "DCIM/Shots" is covered by DCIM. "Android/Chats" is not, since
        // Android was filtered out above.
        const bool allCovered = std::ranges::all_of(app.folders, [&](const AppBackupModel::Place &place) {
            const QString rest = place.phonePath.mid(prefix.size());
            return rest == firstPath(place.folder) && offered.contains(rest.section(u'/', 0, 0).toLower());
        });
        if (!allCovered)
            apps.push_back({app.app, app.folders, true});
    }
    self->setFolders(std::move(folders));
    self->setApps(std::move(apps));
    // restoreTicks walks folders_ and apps_, so both lists have to be set first.
    self->restoreTicks();
    self->setPhase(Phase::ready());
}

void MoveModel::restoreTicks() {
    const std::optional<PhoneMove> last = PhoneMove::read(destination_);
    if (!last || last->phoneKey != phoneKey_)
        return;
    // An absent list keeps the default ticks, while an empty one clears them all. The loop runs
    // over a copy, which leaves the setter free to change folders_.
    if (last->chosenFolders)
        for (const TopFolder &folder : std::vector<TopFolder>(folders_))
            setFolderEnabled(folder.name, std::ranges::find(*last->chosenFolders, folder.name) !=
                                              last->chosenFolders->end());
    if (last->chosenApps)
        for (const AppBackupModel::Found &app : std::vector<AppBackupModel::Found>(apps_))
            setAppEnabled(app.app.id,
                          std::ranges::find(*last->chosenApps, app.app.id) != last->chosenApps->end());
}

double MoveModel::comparingLeft() const {
    return timeLeft(mtpkit::Seconds(Clock::shared().now() - scanStarted).count(), scanFraction_,
                    storage.capacity, storage.freeSpace);
}

// Once enough is known the pace so far is extended: 60 seconds for a quarter gives 60 * 0.75 /
// 0.25 = 180 left. The 0.05 floor also keeps the division away from zero.
double MoveModel::timeLeft(double elapsed, double done, std::uint64_t capacity, std::uint64_t freeSpace) {
    if (done >= 0.05 && elapsed >= 15)
        return elapsed * (1 - done) / done;
    // The test keeps the unsigned subtraction from wrapping. 110e9 used bytes give 100 seconds, so
    // 90 are left after 10; a nearly empty storage starts from 30.
    const double guess = capacity > freeSpace ? double(capacity - freeSpace) / comparedPerSecond : 0;
    return std::max(0.0, std::max(guess, shortestComparison) - elapsed);
}

QString MoveModel::roughly(double seconds) {
    // Written as a negation so that NaN, which fails every comparison, ends up here too.
    if (!(seconds >= 60) || !std::isfinite(seconds))
        return QStringLiteral("under a minute");
    // Rounds to the nearest minute: 89 seconds are "about a minute", 90 are "about 2 minutes".
    const long long minutes = std::llround(seconds / 60);
    if (minutes == 1)
        return QStringLiteral("about a minute");
    return QStringLiteral("about %1 minutes").arg(minutes);
}

} // namespace corvane
