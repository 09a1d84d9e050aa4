/*
 * Keeps the state of a move between phones in two steps: from the old phone into a folder on this
 * computer, and from such a folder to the new phone. The constructor chooses the step and folder
 * from the moves already known. The setters compare before they assign, so that a signal stands
 * for a real change. Tasks start through startTask(), and both it and stop() raise runs, which
 * makes the number of an earlier run out of date. setPhase() ties the phase to the tally of step
 * 1, which lasts only while the phase is queued.
 */
#include "app/move/MoveModel.h"

#include "app/appbackup/AppBackupSettings.h"
#include "app/appbackup/UnclaimedFolder.h"
#include "app/autocopy/AppModelLink.h"
#include "app/move/MoveTexts.h"
#include "app/phones/ShownName.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/Folders.h"
#include "app/platform/RememberedFolders.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/TransferManager.h"

#include <QDateTime>

#include <algorithm>
#include <numeric>

namespace corvane {

namespace fs = std::filesystem;

// The names are in lower case, and a lookup in this set minds the case: "Alarms" is not found
// unless it is lowered first.
const std::set<QString> MoveModel::unticked{QStringLiteral("alarms"), QStringLiteral("notifications"),
                                            QStringLiteral("ringtones"), QStringLiteral("podcasts"),
                                            QStringLiteral("audiobooks")};

// The 0LL matters: std::accumulate adds in the type of its start value, and a plain 0 would sum in
// int. Gaps of 2 and 3 give 5, and no gaps give 0.
long long MoveModel::Check::missingCount() const {
    return std::accumulate(missing.begin(), missing.end(), 0LL,
                           [](long long sum, const Gap &gap) { return sum + gap.count; });
}

// A move of another phone suggests that this one is to receive it, so the model opens at step 2
// with that move chosen. Otherwise it opens at step 1, with this phone's own move chosen if there
// is one.
MoveModel::MoveModel(ConnectedDevice &device, mtpkit::MTPStorage storage)
    : device(&device), storage(std::move(storage)), phoneKey_(device.historyKey()),
      phoneName_(shownName(device)), moves_(PhoneMove::all()), scanStarted(Clock::shared().now()) {
    const QString &key = phoneKey_;
    const auto own = std::ranges::find(moves_, key, &PhoneMove::phoneKey);
    // The first match is taken, so with several moves of other phones the order of
    // PhoneMove::all() decides.
    const auto other =
        std::ranges::find_if(moves_, [&](const PhoneMove &move) { return move.phoneKey != key; });
    // A phone with a move of its own goes on in the same folder. defaultFolder() reads moves_ and
    // scanStarted, so it is called here, after the initialisers have set them.
    destination_ = own != moves_.end() ? Convert::toPath(own->folder) : defaultFolder(device);
    if (other != moves_.end())
        chosenMove_ = *other;
    else if (own != moves_.end())
        chosenMove_ = *own;
    step_ = other != moves_.end() ? Step::toNew : Step::fromOld;
}

// Proposes a folder named after the phone and the day, and lets unclaimedFolder() ask isClaimed
// which ones are taken. Taken are the app backup folders and listed moves of other phones, and a
// folder whose move file is not this phone's. A folder with this phone's own move stays free for
// it, unless another phone claims it too.
fs::path MoveModel::defaultFolder(const ConnectedDevice &device) const {
    const QString key = device.historyKey();
    const std::vector<fs::path> backups = AppBackupSettings::foldersOfOtherPhones(key);
    const auto isClaimed = [&](const fs::path &folder) {
        const auto isHere = [&](const fs::path &other) { return isSameFolder(folder, other); };
        if (std::ranges::any_of(backups, isHere) || std::ranges::any_of(moves_, [&](const PhoneMove &move) {
                return move.phoneKey != key && isHere(Convert::toPath(move.folder));
            }))
            return true;
        // A move file nobody lists, or one that cannot be read, may still be another phone's.
        std::error_code unreadable;
        // Only a certain answer that the file is missing frees the folder at this point. If the
        // check itself fails, read() is tried, and a folder that gives no move counts as taken.
        if (!fs::exists(folder / Convert::toPath(PhoneMove::fileName), unreadable) && !unreadable)
            return false;
        const std::optional<PhoneMove> there = PhoneMove::read(folder);
        return !there || there->phoneKey != key;
    };
    return unclaimedFolder(Folders::documents() / "Corvane Phone Moves" /
                               Convert::toPath(defaultFolderName(device.nickname().value_or(device.name()), scanStarted)),
                           isClaimed);
}

// The day is taken in UTC, so near midnight it can differ from the local one. Only the phone's
// name goes through LocalName::safe(), as the space and the ISO date add digits and dashes alone.
QString MoveModel::defaultFolderName(const QString &phoneName, mtpkit::Date now) {
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count(), Qt::UTC);
    return LocalName::safe(phoneName) + u' ' + utc.date().toString(Qt::ISODate);
}

// Without a device this falls back on the last known name, which phone() renews whenever it finds
// the phone.
QString MoveModel::phoneName() const { return device ? shownName(*device) : phoneName_; }

bool MoveModel::attached() const {
    if (!device)
        return false;
    // A phone that was unplugged may outlive its place in the application's list.
    const AppModelLink *link = AppModelLink::model();
    // The list must hold this very object under its id: a phone that came back may be there as a
    // new one. With no application model to ask, an existing device counts as attached.
    return !link || link->device(device->id()) == device.data();
}

// Callers should ask here before each use instead of keeping the pointer. If the phone went away,
// a ready device with the same history key takes its place; null means that there is none now.
ConnectedDevice *MoveModel::phone() {
    if (!attached()) {
        const AppModelLink *link = AppModelLink::model();
        ConnectedDevice *back = link ? link->readyDevice(phoneKey_) : nullptr;
        if (!back)
            return nullptr;
        device = back;
    }
    phoneName_ = shownName(*device);
    return device.data();
}

void MoveModel::phoneAway() {
    setPhase(Phase::failed(phoneName() + QStringLiteral(" isn't connected. Connect it, then try again.")));
}

// Raised before the start, so that the body already meets the number of its own run.
void MoveModel::startTask(StoredTask::Body body) {
    ++runs;
    task.start(std::move(body));
}

void MoveModel::setStep(Step step) {
    if (step == step_)
        return;
    step_ = step;
    emit currentStepChanged();
}

void MoveModel::setFolders(std::vector<TopFolder> folders) {
    if (folders == folders_)
        return;
    folders_ = std::move(folders);
    emit foldersChanged();
}

// A name that is not listed, or a tick that is set already, changes nothing and emits nothing.
void MoveModel::setFolderEnabled(const QString &name, bool enabled) {
    const auto entry = std::ranges::find(folders_, name, &TopFolder::name);
    if (entry == folders_.end() || entry->enabled == enabled)
        return;
    entry->enabled = enabled;
    emit foldersChanged();
}

void MoveModel::setApps(std::vector<AppBackupModel::Found> apps) {
    if (apps == apps_)
        return;
    apps_ = std::move(apps);
    emit appsChanged();
}

void MoveModel::setAppEnabled(const QString &id, bool enabled) {
    const auto entry =
        std::ranges::find_if(apps_, [&](const AppBackupModel::Found &found) { return found.app.id == id; });
    if (entry == apps_.end() || entry->enabled == enabled)
        return;
    entry->enabled = enabled;
    emit appsChanged();
}

void MoveModel::setDestination(fs::path destination) {
    // Chosen anew, the folder is known by the file system it is on now.
    RememberedFolders::chosen(destination);
    // Compared only now, because choosing the same folder again must still reach
    // RememberedFolders.
    if (destination == destination_)
        return;
    destination_ = std::move(destination);
    emit destinationChanged();
}

void MoveModel::setMoves(std::vector<PhoneMove> moves) {
    if (moves == moves_)
        return;
    moves_ = std::move(moves);
    emit movesChanged();
}

// chosenMove_ is a copy, so the new list does not update it by itself. It is matched by folder and
// takes the fresh record; a chosen move that is no longer listed stays as it was.
void MoveModel::refreshMoves() {
    setMoves(PhoneMove::all());
    if (!chosenMove_)
        return;
    const auto listed = std::ranges::find(moves_, chosenMove_->folder, &PhoneMove::folder);
    if (listed != moves_.end())
        setChosenMove(*listed);
}

void MoveModel::setChosenMove(std::optional<PhoneMove> move) {
    if (move == chosenMove_)
        return;
    chosenMove_ = std::move(move);
    emit chosenMoveChanged();
}

// The tally is cleared before phaseChanged is emitted, so a listener never meets the new phase
// with the tally of the old one.
void MoveModel::setPhase(Phase phase) {
    if (phase == phase_)
        return;
    // What became of step 1's copies belongs to its queued phase.
    if (phase.kind != Phase::Kind::queued)
        setFromOldEnded(std::nullopt);
    phase_ = std::move(phase);
    emit phaseChanged();
}

void MoveModel::setFilesChecked(long long count) {
    if (count == filesChecked_)
        return;
    filesChecked_ = count;
    emit filesCheckedChanged();
}

void MoveModel::setScanFraction(double fraction) {
    if (fraction == scanFraction_)
        return;
    scanFraction_ = fraction;
    emit scanFractionChanged();
}

void MoveModel::setScanFolder(std::optional<QString> folder) {
    if (folder == scanFolder_)
        return;
    scanFolder_ = std::move(folder);
    emit scanFolderChanged();
}

void MoveModel::setQueuedSoFar(long long count) {
    if (count == queuedSoFar_)
        return;
    queuedSoFar_ = count;
    emit queuedSoFarChanged();
}

void MoveModel::setPhoneSilent(bool silent) {
    if (silent == phoneSilent_)
        return;
    phoneSilent_ = silent;
    emit phoneSilentChanged();
}

// The running count and the number shown are separate, and both have to go back to zero.
void MoveModel::resetCount() {
    checked = ShownCount{};
    setFilesChecked(0);
}

// While checked.add() returns false, the number shown and its signal are left alone. The result
// tells the caller whether they were renewed.
bool MoveModel::countChecked() {
    if (!checked.add(1))
        return false;
    setFilesChecked(checked.value);
    return true;
}

// A cancelled task is no failure to report, so it leads back to ready without a message.
void MoveModel::endWith(const std::exception_ptr &error) {
    if (isCancellation(error))
        setPhase(Phase::ready());
    else
        setPhase(Phase::failed(describe(error)));
}

// A queued, failed or stopped phase tells of the step just left, so it gives way to ready. Work
// under way keeps its phase.
void MoveModel::stepChanged() {
    // A step 1 waiting for its phone goes on as one that works does.
    if (phase_.kind == Phase::Kind::looking || phase_.kind == Phase::Kind::working ||
        phase_.kind == Phase::Kind::waiting)
        return;
    setPhase(Phase::ready());
}

bool MoveModel::add(const fs::path &folder) {
    std::optional<PhoneMove> move = PhoneMove::read(folder);
    if (!move)
        return false;
    // A move listed already is the same folder's, whose record its copies keep up to date:
    // the folder's entry takes the record as it is now rather than listing it twice.
    std::vector<PhoneMove> moves = moves_;
    // The change is made in a copy: setMoves() compares with moves_, and an entry altered in place
    // would look unchanged and emit nothing.
    const auto listed = std::ranges::find(moves, move->folder, &PhoneMove::folder);
    if (listed == moves.end())
        moves.push_back(*move);
    else
        *listed = *move;
    // The list goes first, so that a listener to chosenMoveChanged already finds the move in it.
    setMoves(std::move(moves));
    setChosenMove(std::move(move));
    return true;
}

bool MoveModel::hasWhatsApp() const {
    return std::ranges::any_of(apps_, [](const AppBackupModel::Found &found) {
        return found.enabled && found.app.id.startsWith(QStringLiteral("whatsapp"));
    });
}

// An app counts as present if at least one of its folders exists under "Apps" in the move's
// folder. Both names must pass through LocalName::safe() to match the folders on disk. The result
// keeps the order of BackupApp::all().
std::vector<BackupApp> MoveModel::appsIn(const PhoneMove &move) {
    std::vector<BackupApp> apps;
    const fs::path root = Convert::toPath(move.folder) / "Apps";
    for (const BackupApp &app : BackupApp::all()) {
        const bool present = std::ranges::any_of(app.folders, [&](const BackupApp::Folder &folder) {
            // An entry that cannot be examined counts as absent. symlink_status() does not follow
            // links, so a link whose target is gone still counts as present.
            std::error_code ignored;
            return fs::exists(fs::symlink_status(root / Convert::toPath(LocalName::safe(app.name)) /
                                                     Convert::toPath(LocalName::safe(folder.macName)),
                                                 ignored));
        });
        if (present)
            apps.push_back(app);
    }
    return apps;
}

void MoveModel::stop() {
    task.cancel();
    // The stopped task may still be on its way to its end; what it finds is no longer shown.
    ++runs;
    // Stop while step 1 walks the phone or waits for it stops its copies too, wherever the
    // phone is: the sheet that looked idle must not go on downloading. Once step 1 has
    // handed everything over, closing the sheet leaves them to finish.
    AppModelLink *link = AppModelLink::model();
    // The copies are cancelled only through the model remembered in appModel. In every other case
    // stopping ends the task alone and the phase becomes ready.
    if (isCopyingFromOld() && link && link == appModel) {
        // cancel() has to come before the reset, as it also returns the files and bytes that the
        // stopped phase names.
        const StepOneCopies::Left left = fromOldCopies->cancel(link->transfers());
        fromOldCopies.reset();
        run->job->stopped = true;
        // A walk still on its way closes the run as it ends; a wait has nothing to end.
        if (!walkingOld)
            closeFromOld(*link);
        setPhase(Phase::stopped(MoveTexts::stoppedFromOld(left.files, left.bytes)));
        return;
    }
    setPhase(Phase::ready());
}

// setPhase() calls this with nullopt for every phase but queued. A tally set just before the
// change to queued therefore survives it.
void MoveModel::setFromOldEnded(std::optional<StepOneCopies::Tally> ended) {
    if (ended == fromOldEnded_)
        return;
    fromOldEnded_ = std::move(ended);
    emit fromOldEndedChanged();
}

} // namespace corvane
