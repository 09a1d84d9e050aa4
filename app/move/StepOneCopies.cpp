/*
 * Follows the copies made from an old phone and keeps the move's saved record in step with them.
 * begin() makes or reuses the object for a folder, follow() takes in each transfer, and the
 * transfer's signals then reach stateChanged(). Two accounts are kept: latest and tally_ hold one
 * outcome for each phone path, while notHere and active track, by transfer id, the files that have
 * not arrived. The second account and the left-out files make up the count that save() writes.
 */
#include "app/move/StepOneCopies.h"

#include "app/platform/Clock.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include <QObject>

#include <chrono>

namespace corvane {

namespace {

// How long the record may lag behind the copies while they run.
constexpr std::chrono::seconds savedEvery{2};

// The map holds weak pointers, so being listed here does not keep an object alive.
std::map<QString, std::weak_ptr<StepOneCopies>> &byFolder() {
    static std::map<QString, std::weak_ptr<StepOneCopies>> folders;
    return folders;
}

} // namespace

StepOneCopies::StepOneCopies(PhoneMove record) : record_(std::move(record)) {
    // save() and compared() use fromOld without testing it. It is set here and again in restart(),
    // and must not be cleared in between.
    record_.fromOld = PhoneMove::FromOld{};
}

std::shared_ptr<StepOneCopies> StepOneCopies::of(const QString &folder) {
    const auto found = byFolder().find(folder);
    if (found == byFolder().end())
        return nullptr;
    std::shared_ptr<StepOneCopies> live = found->second.lock();
    // An expired entry is removed when it is next looked up.
    if (!live)
        byFolder().erase(found);
    return live;
}

std::shared_ptr<StepOneCopies> StepOneCopies::begin(PhoneMove record) {
    std::shared_ptr<StepOneCopies> copies = of(record.folder);
    if (!copies) {
        copies = std::make_shared<StepOneCopies>(std::move(record));
        // The key is taken from the new object because the record passed in has already been moved
        // from.
        byFolder()[copies->record_.folder] = copies;
    } else {
        copies->record_ = std::move(record);
        // The tally starts afresh, but notHere is left for restart() to sift and watched is kept,
        // so transfers still running stay connected and counted as missing.
        copies->latest.clear();
        copies->tally_ = {};
    }
    copies->restart();
    return copies;
}

void StepOneCopies::resume() { restart(); }

void StepOneCopies::restart() {
    // A copy that ended without its file is looked at again by this step, which plans it
    // anew; one still on its way is left to go on, and stays counted until it is here.
    std::erase_if(notHere, [](const auto &entry) {
        const std::shared_ptr<TransferItem> item = entry.second.item.lock();
        return !item || !TransferManager::isPending(*item);
    });
    leftOutFiles = 0;
    leftOutBytes = 0;
    // Until compared() is called again the saved move does not count as whole, even if no file is
    // outstanding.
    record_.fromOld = PhoneMove::FromOld{};
    save();
}

// The object must be owned by a shared_ptr, as shared_from_this() relies on it. The item is also
// the context of the connection, which therefore ends with it, so the raw pointer held by the
// lambda does not outlive the item. An id is connected once, however often it is followed.
void StepOneCopies::follow(const std::shared_ptr<TransferItem> &item) {
    const QUuid id = item->id;
    // Each item keeps the record it counts in until the item is gone.
    if (watched.insert(id).second)
        QObject::connect(item.get(), &TransferItem::stateChanged, item.get(),
                         [self = shared_from_this(), counted = item.get()] { self->stateChanged(*counted); });
    count(*item);
    // An item that is already complete enters the tally but not the missing files.
    if (notHere.contains(id) || item->state().kind == TransferItem::State::Kind::completed)
        return;
    const bool isActive = item->state().isActive();
    notHere[id] = {item, isActive};
    active += isActive ? 1 : 0;
    changed();
}

void StepOneCopies::stateChanged(const TransferItem &item) {
    // A file copied again counts by its latest copy alone.
    if (const auto known = latest.find(item.phonePath());
        known != latest.end() && known->second.id == item.id)
        count(item);
    // Completed items have been taken out of notHere, so later signals from them end here. Failed
    // and cancelled ones stay in, as their files are still not here.
    const auto found = notHere.find(item.id);
    if (found == notHere.end())
        return;
    const bool isActive = item.state().isActive();
    // Only the difference is added: an item that becomes active adds 1, one that stays active adds
    // 0, and one that finishes takes 1 away.
    active += (isActive ? 1 : 0) - (found->second.active ? 1 : 0);
    found->second.active = isActive;
    if (item.state().kind == TransferItem::State::Kind::completed)
        notHere.erase(found);
    changed();
}

void StepOneCopies::count(const TransferItem &item) {
    using Kind = TransferItem::State::Kind;
    // The order matters: completed comes first, then anything still pending, then cancelled, and
    // whatever remains counts as failed.
    const Outcome outcome = item.state().kind == Kind::completed   ? Outcome::copied
                            : TransferManager::isPending(item)     ? Outcome::onTheirWay
                            : item.state().kind == Kind::cancelled ? Outcome::cancelled
                                                                   : Outcome::failed;
    const auto known = latest.find(item.phonePath());
    if (known != latest.end()) {
        if (known->second.id == item.id && known->second.outcome == outcome)
            return;
        // The earlier outcome is taken back before the new one is added, so each path counts once.
        // A failed file that is copied anew gives failed -1 and onTheirWay +1.
        add(known->second, -1);
    }
    Latest &now = latest[item.phonePath()];
    now = {item.id, outcome, item.totalBytes()};
    add(now, 1);
    if (tallied)
        tallied();
}

void StepOneCopies::add(const Latest &entry, int sign) {
    // The byte totals go through separate branches rather than a multiplication by the sign. The
    // size subtracted is the one stored with the entry, so it matches what was added even if the
    // item's size has changed since.
    if (sign > 0)
        tally_.bytes += entry.bytes;
    else
        tally_.bytes -= entry.bytes;
    switch (entry.outcome) {
    case Outcome::onTheirWay:
        tally_.onTheirWay += sign;
        break;
    case Outcome::copied:
        tally_.copied += sign;
        if (sign > 0)
            tally_.copiedBytes += entry.bytes;
        else
            tally_.copiedBytes -= entry.bytes;
        break;
    case Outcome::failed:
        tally_.failed += sign;
        break;
    case Outcome::cancelled:
        tally_.cancelled += sign;
        break;
    }
}

void StepOneCopies::leftOut(long long files, std::uint64_t bytes) {
    if (files <= 0)
        return;
    leftOutFiles += files;
    leftOutBytes += bytes;
    changed();
}

void StepOneCopies::compared() {
    record_.fromOld->compared = true;
    save();
}

StepOneCopies::Left StepOneCopies::cancel(TransferManager &transfers) {
    // Files that were left out have no transfer to cancel, but they are missing all the same and
    // open the count.
    Left left{leftOutFiles, leftOutBytes};
    // Cancelling changes the states this walks over: the items are taken first.
    std::vector<std::shared_ptr<TransferItem>> items;
    for (const auto &[id, followed] : notHere)
        if (std::shared_ptr<TransferItem> item = followed.item.lock())
            items.push_back(std::move(item));
    // Counted from notHere, not from items, and before any cancelling. With three entries, one of
    // them already gone, and two files left out, this gives 5 files, while the bytes cover only
    // the two live items and the files left out.
    left.files += static_cast<long long>(notHere.size());
    for (const std::shared_ptr<TransferItem> &item : items) {
        left.bytes += item->totalBytes();
        transfers.cancel(item);
    }
    // Saved directly, so the final count is not held back by the interval in changed().
    save();
    return left;
}

void StepOneCopies::changed() {
    const mtpkit::MonotonicTime now = Clock::shared().monotonic();
    // While copies run, a change 0.5 seconds after the last save is not written, but one after 2.1
    // seconds is. With no active copy there may be no later change to catch up, so the record is
    // written at once.
    if (active == 0 || !lastSaved || now - *lastSaved >= savedEvery)
        save();
}

void StepOneCopies::save() {
    record_.fromOld->notCopied = static_cast<long long>(notHere.size()) + leftOutFiles;
    lastSaved = Clock::shared().monotonic();
    record_.save();
}

} // namespace corvane
