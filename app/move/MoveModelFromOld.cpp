#include "app/move/MoveModel.h"
#include "app/move/MoveTexts.h"

#include "app/autocopy/AppModelLink.h"
#include "app/phones/ShownName.h"
#include "app/platform/Awaited.h"
#include "app/platform/Caught.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/Paths.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/NamedListing.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/runtime/detail/SerialQueuePool.h"
#include "app/platform/ShownText.h"

#include <algorithm>
#include <chrono>

namespace corvane {

namespace fs = std::filesystem;
using mtpkit::MTPObject;

namespace {

// A batch goes to the transfers once a folder brings this many copies.
constexpr std::size_t batchSize = 100;
constexpr double largestShownFraction = 0.95;
constexpr mtpkit::Seconds silenceWatchEvery{5};
// A phone read waiting longer than this (or its own time-out) is a phone not answering.
constexpr mtpkit::Seconds silentAfter{20};
// How often a step 1 cut by the phone's loss looks whether it is back.
constexpr mtpkit::Seconds lookForPhoneEvery{2};

// The phone's link broke, which its unplugging explains.
bool isLinkError(const std::exception_ptr &error) {
    const auto *mtpError = caught<mtpkit::MTPError>(error);
    if (!mtpError)
        return false;
    switch (mtpError->kind()) {
    case mtpkit::MTPError::Kind::transport:
    case mtpkit::MTPError::Kind::notConnected:
    case mtpkit::MTPError::Kind::protocolError:
        return true;
    default:
        return false;
    }
}

std::uint64_t bytesOf(const std::vector<PlannedCopy> &copies) {
    std::uint64_t bytes = 0;
    for (const PlannedCopy &copy : copies)
        bytes += copy.bytes;
    return bytes;
}

QString lookingAt(const QString &name) {
    return QStringLiteral("Looking at ") + ShownText::of(name) + QStringLiteral("\u2026");
}

} // namespace

// One phone file compared with the file it would become here.
struct MoveModel::Compared {
    MTPObject object;
    fs::path file;
    QString phonePath;
    bool already = false;
};

// What step 1 keeps while it walks.
struct MoveModel::Pull {
    AppModelLink *model = nullptr;
    // The step's own run: a step 1 started after a stop has another.
    std::shared_ptr<CopyReports::CopyRun> run;
    std::shared_ptr<StepOneCopies> copies;
    std::shared_ptr<const std::set<QString>> pending;
    std::set<std::uint32_t> walked; // a folder listed inside itself is entered once
    CopyPlan plan;                  // the copies of the current top folder not handed over yet
    long long skipped = 0;
    std::stop_token stop;
};

std::shared_ptr<mtpkit::SerialQueue> MoveModel::lendQueue() {
    // The comparisons of this computer's files run here, off the main thread.
    static mtpkit::SerialQueuePool pool("Corvane.MoveComparison", 4);
    return std::shared_ptr<mtpkit::SerialQueue>(pool.lend());
}

void MoveModel::copyFromOld(AppModelLink &model) {
    ConnectedDevice *const phone = this->phone();
    if (!phone) {
        phoneAway();
        return;
    }
    appModel = &model;
    const QString name = shownName(*phone);
    // A sheet opened before another started its step 1 still offers it: one step 1 a phone.
    if (const std::shared_ptr<MoveModel> copying = copyingFrom(phoneKey_); copying && copying.get() != this) {
        setPhase(Phase::failed(MoveTexts::alreadyCopyingFrom(name)));
        return;
    }
    Chosen ticked;
    std::vector<QString> chosenFolders;
    for (const TopFolder &folder : folders_)
        if (folder.enabled) {
            ticked.names.insert(folder.name);
            chosenFolders.push_back(folder.name);
        }
    std::vector<QString> chosenIds;
    for (const AppBackupModel::Found &app : apps_)
        if (app.enabled) {
            ticked.apps.push_back(app);
            chosenIds.push_back(app.app.id);
        }

    const mtpkit::Date now = std::chrono::floor<std::chrono::seconds>(Clock::shared().now());
    PhoneMove record = PhoneMove::read(destination_)
                           .value_or(PhoneMove{name, phoneKey_, now, now, Convert::fromPath(destination_),
                                               std::nullopt, std::nullopt});
    record.updated = now;
    record.phoneName = name;
    record.chosenFolders = chosenFolders;
    record.chosenApps = chosenIds;
    const std::shared_ptr<StepOneCopies> copies = StepOneCopies::begin(std::move(record));
    refreshMoves();

    CopyPlan plan;
    plan.source = CopyPlan::Source::move();
    plan.title = QStringLiteral("Move to New Phone");
    plan.symbol = QStringLiteral("arrow.right.arrow.left.circle");
    plan.destination = Paths::homeRelative(Convert::fromPath(destination_));
    plan.macFolder = destination_;
    CopyReports::Opened opened = model.copyReports().openRun(std::move(plan), *phone);
    if (!opened.run) {
        setPhase(Phase::failed(opened.problem.value_or(QStringLiteral("Couldn't start copying."))));
        return;
    }
    run = opened.run;
    stepOneModels()[phoneKey_] = weak_from_this();
    fromOldCopies = copies;
    copies->tallied = [weak = weak_from_this()] {
        if (const std::shared_ptr<MoveModel> self = weak.lock())
            self->fromOldTallied();
    };
    chosen = std::move(ticked);
    fromOldWalked.reset();
    setFromOldEnded(std::nullopt);
    // The progress of the whole step, across a return of its phone.
    resetCount();
    bytesSeen = 0;
    setScanFraction(0);
    setScanFolder(std::nullopt);
    setQueuedSoFar(0);
    walkFromOld(model);
}

void MoveModel::walkFromOld(AppModelLink &model) {
    startTask([weak = weak_from_this(), run = runs + 1, link = &model, started = run,
               chosen = chosen](std::stop_token stop) {
        return fromOld(weak, run, link, started, chosen, std::move(stop));
    });
}

bool MoveModel::isCopyingFromOld() const { return fromOldCopies && run; }

std::map<QString, std::weak_ptr<MoveModel>> &MoveModel::stepOneModels() {
    static std::map<QString, std::weak_ptr<MoveModel>> models;
    return models;
}

std::shared_ptr<MoveModel> MoveModel::copyingFrom(const QString &phoneKey) {
    const auto found = stepOneModels().find(phoneKey);
    if (found == stepOneModels().end())
        return nullptr;
    if (std::shared_ptr<MoveModel> copying = found->second.lock(); copying && copying->isCopyingFromOld())
        return copying;
    stepOneModels().erase(found);
    return nullptr;
}

std::shared_ptr<MoveModel> MoveModel::forPhone(ConnectedDevice &device, const mtpkit::MTPStorage &storage) {
    if (std::shared_ptr<MoveModel> copying = copyingFrom(device.historyKey()))
        return copying;
    return std::make_shared<MoveModel>(device, storage);
}

QCoro::Task<> MoveModel::fromOld(std::weak_ptr<MoveModel> weak, std::uint64_t run, AppModelLink *model,
                                 std::shared_ptr<CopyReports::CopyRun> started, Chosen chosen,
                                 std::stop_token stop) {
    std::shared_ptr<MoveModel> self = weak.lock();
    const QPointer<ConnectedDevice> phone = self ? self->device : nullptr;
    if (!self || !phone || AppModelLink::model() != model) {
        if (AppModelLink::model() == model)
            model->copyReports().close(*started);
        co_return;
    }
    const std::uint64_t deviceID = phone->id();
    self->setPhase(Phase::working());
    self->walkingOld = true;
    self->alreadyFiles = 0;
    self->alreadyBytes = 0;
    self->queuedItems = model->transfers().pendingItems(phone->historyKey());
    auto pending = std::make_shared<std::set<QString>>();
    for (const auto &[path, item] : self->queuedItems)
        pending->insert(path);
    self->scanStarted = Clock::shared().now();
    self->silenceWatch.start(
        [weak](std::stop_token watchStop) { return watchSilence(weak, std::move(watchStop)); });
    // The phone's loss or a cancel-all: the walk ends at its next step, which tells which.
    const QUuid scanID = model->transfers().registerScan(deviceID, [weak, run] {
        const std::shared_ptr<MoveModel> stopped = weak.lock();
        if (!stopped || !stopped->isCurrent(run))
            return;
        stopped->task.cancel();
        stopped->setPhase(Phase::ready());
    });

    Pull pull{model, started, self->fromOldCopies, std::move(pending), {}, {}, 0, stop};
    const Awaited<void> walked = co_await awaited(self->walk(pull, std::move(chosen)));
    self->walkingOld = false;
    if (walked.failed())
        pull.copies->leftOut(static_cast<long long>(pull.plan.copies.size()), bytesOf(pull.plan.copies));
    else
        pull.copies->compared();
    // A step cut by the phone's loss waits for it with its run open: its report, once its
    // copies end, tells the whole step.
    bool waits = false;
    if (self->isCurrent(run)) {
        if (walked.failed()) {
            const bool lost = !self->attached() || isLinkError(walked.error());
            self->fromOldCut(walked.error(), lost);
            waits = lost;
        } else {
            const StepOneCopies::Tally &tally = pull.copies->tally();
            self->setPhase(Phase::queued(tally.files(), tally.bytes, pull.skipped));
            self->fromOldWalked = run;
            self->fromOldTallied();
        }
    }
    // The record now says whether everything was compared.
    self->refreshMoves();
    if (AppModelLink::model() == model) {
        model->transfers().endScan(scanID, deviceID);
        if (!waits)
            model->copyReports().close(*started);
    }
    // A step 1 started since has the progress line and the watch now.
    if (self->run != started)
        co_return;
    if (AppModelLink::model() == model)
        model->transfers().setLooking(std::nullopt, std::nullopt);
    self->silenceWatch.cancel();
    self->setPhoneSilent(false);
    if (!waits)
        self->run.reset();
}

void MoveModel::fromOldCut(const std::exception_ptr &error, bool lost) {
    if (!lost) {
        endWith(error);
        return;
    }
    setPhase(Phase::waiting(
        phoneName() +
        QStringLiteral(" was disconnected. Copying carries on when it's connected again, as long "
                       "as Corvane stays open (after a quit, copy again: it copies only "
                       "what's missing).")));
    startTask([weak = weak_from_this(), run = runs + 1](std::stop_token stop) {
        return awaitPhone(weak, run, std::move(stop));
    });
}

QCoro::Task<> MoveModel::awaitPhone(std::weak_ptr<MoveModel> weak, std::uint64_t run, std::stop_token stop) {
    // Held until the phone is back or the step is stopped: the step carries on whether or
    // not its sheet is still open.
    const std::shared_ptr<MoveModel> self = weak.lock();
    if (!self)
        co_return;
    // The lost phone may linger in the application's list until its detach is seen: only
    // another attach of the same phone is its return.
    const QPointer<ConnectedDevice> lost = self->device;
    while (co_await Clock::shared().sleep(lookForPhoneEvery, stop)) {
        AppModelLink *link = AppModelLink::model();
        if (!self->isCurrent(run) || !link || link != self->appModel)
            co_return;
        ConnectedDevice *back = link->readyDevice(self->phoneKey_);
        if (!back || back == lost.data())
            continue;
        self->resumeFromOld(*link, *back);
        co_return;
    }
}

void MoveModel::resumeFromOld(AppModelLink &model, ConnectedDevice &phone) {
    device = &phone;
    phoneName_ = shownName(phone);
    // The run goes on with the phone's new connection, and leaves out only what is on its
    // way now.
    run->deviceID = phone.id();
    run->queued.clear();
    for (const auto &[path, item] : model.transfers().pendingItems(phoneKey_))
        run->queued.insert(path);
    fromOldCopies->resume();
    refreshMoves();
    walkFromOld(model);
}

void MoveModel::fromOldTallied() {
    if (!fromOldWalked || !isCurrent(*fromOldWalked) || phase_.kind != Phase::Kind::queued || !fromOldCopies)
        return;
    const StepOneCopies::Tally &tally = fromOldCopies->tally();
    if (tally.onTheirWay == 0)
        setFromOldEnded(tally);
}

void MoveModel::closeFromOld(AppModelLink &model) {
    if (run) {
        model.copyReports().close(*run);
        run.reset();
    }
}

QCoro::Task<> MoveModel::walk(Pull &pull, Chosen chosen) {
    const QPointer<ConnectedDevice> phone = device;
    if (!phone)
        throw mtpkit::CancellationError();
    const QString prefix = Convert::toQString(storage.displayName()) + u'/';
    const std::vector<MTPObject> root =
        co_await deviceCall(phone->mtp(), pull.stop, [id = storage.id](mtpkit::MTPDevice &mtp) {
            return mtp.children(id, mtpkit::MTPRootHandle);
        });
    for (const MTPObject &object : root) {
        const QString name = Convert::toQString(object.name);
        if (!object.isFolder() || !chosen.names.contains(name))
            continue;
        topFolder = name;
        co_await pullTop(pull, object.handle,
                         fs::path(destination_) / "Files" / Convert::toPath(LocalName::safe(name)),
                         prefix + name);
    }
    for (const AppBackupModel::Found &app : chosen.apps) {
        for (const AppBackupModel::Place &place : app.folders) {
            if (!phone || pull.stop.stop_requested())
                throw mtpkit::CancellationError();
            const ConnectedDevice::Location location = co_await phone->locate(place.phonePath, pull.stop);
            topFolder = app.app.name;
            co_await pullTop(pull, location.handle,
                             fs::path(destination_) / "Apps" /
                                 Convert::toPath(LocalName::safe(app.app.name)) /
                                 Convert::toPath(LocalName::safe(place.folder.macName)),
                             place.phonePath);
        }
    }
}

QCoro::Task<> MoveModel::pullTop(Pull &pull, std::uint32_t handle, fs::path local, QString phonePath) {
    setScanFolder(topFolder);
    showLooking(lookingAt(*topFolder));
    pull.plan = CopyPlan{};
    pull.plan.source = CopyPlan::Source::move();
    co_await this->pull(pull, handle, local, std::move(phonePath));
    // Stopped while the last folder's comparison ran: its results were taken, and a full
    // batch handed over, but what waits for the end of the place is dropped.
    if (pull.stop.stop_requested())
        throw mtpkit::CancellationError();
    // The place is walked whole: its folder here says so to the check, also when it holds
    // nothing, where a place missing from the move folder is one step 1 did not finish.
    std::error_code ignored;
    fs::create_directories(local, ignored);
    stream(pull, true);
    pull.skipped += pull.plan.upToDate;
    if (AppModelLink::model() == pull.model)
        pull.model->transfers().setAlreadyPresent(int(alreadyFiles), alreadyBytes);
}

QCoro::Task<> MoveModel::pull(Pull &pull, std::uint32_t handle, fs::path local, QString phonePath) {
    if (!pull.walked.insert(handle).second)
        co_return;
    const QPointer<ConnectedDevice> phone = device;
    if (!phone)
        throw mtpkit::CancellationError();
    const NamedListing listed =
        co_await deviceCall(phone->mtp(), pull.stop, [id = storage.id, handle](mtpkit::MTPDevice &mtp) {
            return NamedListing(mtp.children(id, handle));
        });
    const NamesHere &names = listed.names;
    std::vector<MTPObject> files;
    std::vector<MTPObject> subfolders;
    for (const MTPObject &child : listed.entries) {
        if (!child.isFolder())
            files.push_back(child);
        else if (!child.name.starts_with('.'))
            subfolders.push_back(child);
    }
    // The files of this folder are compared on a queue of their own while the walk goes
    // down into its subfolders. The comparison is not stopped: its folder is finished.
    std::shared_ptr<mtpkit::SerialQueue> queue = lendQueue();
    QCoro::Task<std::vector<Compared>> comparing =
        queueCall(queue, {}, [files = std::move(files), names, local, phonePath, pending = pull.pending] {
            std::vector<Compared> compared;
            compared.reserve(files.size());
            for (const MTPObject &file : files) {
                const QString name = Convert::toQString(file.name);
                Compared result{file, local / Convert::toPath(names.of(name)), phonePath + u'/' + name};
                // A copy saved under the name an earlier build gave it is there already.
                result.already = !pending->contains(result.phonePath) &&
                                 AppBackupModel::isCopied(file, names.savedCopy(local, name));
                compared.push_back(std::move(result));
            }
            return compared;
        });
    const Awaited<void> below =
        co_await awaited(pullEach(pull, std::move(subfolders), names, local, phonePath));
    const std::vector<Compared> compared = co_await std::move(comparing);
    for (const Compared &file : compared)
        take(pull, file);
    stream(pull, false);
    if (below.failed())
        std::rethrow_exception(below.error());
}

QCoro::Task<> MoveModel::pullEach(Pull &pull, std::vector<MTPObject> subfolders, NamesHere names,
                                  fs::path local, QString phonePath) {
    for (const MTPObject &subfolder : subfolders) {
        if (pull.stop.stop_requested() || !device)
            throw mtpkit::CancellationError();
        const QString name = Convert::toQString(subfolder.name);
        co_await this->pull(pull, subfolder.handle, local / Convert::toPath(names.of(name)),
                            phonePath + u'/' + name);
    }
}

void MoveModel::take(Pull &pull, const Compared &file) {
    bytesSeen += file.object.size;
    if (countChecked()) {
        const std::uint64_t used =
            storage.capacity > storage.freeSpace ? storage.capacity - storage.freeSpace : 0;
        setScanFraction(used ? std::min(largestShownFraction, double(bytesSeen) / double(used)) : 0);
        if (topFolder && !phoneSilent_)
            showLooking(lookingAt(*topFolder));
        if (AppModelLink::model() == pull.model)
            pull.model->transfers().setAlreadyPresent(int(alreadyFiles), alreadyBytes);
    }
    const auto queued = queuedItems.find(file.phonePath);
    if (queued != queuedItems.end()) {
        if (queued->second->group() != topFolder)
            queued->second->setGroup(topFolder);
        // A copy of the same phone file into another folder brings nothing here.
        if (queued->second->exactDestination() == file.file)
            pull.copies->follow(queued->second);
        else
            pull.copies->leftOut(1, file.object.size);
        return;
    }
    if (file.already) {
        // Copied by this step before its phone went: one of its files, not one it found.
        if (pull.copies->follows(file.phonePath))
            return;
        ++pull.plan.upToDate;
        ++alreadyFiles;
        alreadyBytes += file.object.size;
        return;
    }
    pull.plan.copies.push_back(download(file.object, file.file, file.phonePath, pull.copies));
}

void MoveModel::stream(Pull &pull, bool endOfTop) {
    if (!endOfTop && pull.plan.copies.size() < batchSize)
        return;
    // A stopped step hands nothing more over: its copies were cancelled with it.
    if (AppModelLink::model() != pull.model || pull.stop.stop_requested())
        return;
    const int queued = pull.model->copyReports().add(pull.plan.copies, *pull.run, topFolder);
    // Those the run leaves out (the phone went) are not here.
    pull.copies->leftOut(static_cast<long long>(pull.plan.copies.size()) - queued, 0);
    setQueuedSoFar(queuedSoFar_ + queued);
    pull.plan.copies.clear();
}

void MoveModel::showLooking(const std::optional<QString> &text) {
    AppModelLink *model = AppModelLink::model();
    if (!model || model != appModel || !device)
        return;
    model->transfers().setLooking(text, text ? std::optional(device->id()) : std::nullopt);
}

PlannedCopy MoveModel::download(const MTPObject &object, const fs::path &file, const QString &phonePath,
                                std::weak_ptr<StepOneCopies> copies) const {
    const QPointer<ConnectedDevice> phone = device;
    const std::uint64_t deviceID = phone ? phone->id() : 0;
    const QString name = phoneName();
    return {
        phonePath, object.size,
        [deviceID, object, file, phonePath, name, copies = std::move(copies)](TransferManager &transfers) {
            auto item =
                std::make_shared<TransferItem>(TransferItem::Direction::download, deviceID,
                                               LocalName::safe(Convert::toQString(object.name)), object.size);
            item->setObject(object);
            item->setExactDestination(file);
            item->setDeviceName(name);
            item->setPhonePath(phonePath);
            transfers.add(item);
            if (const std::shared_ptr<StepOneCopies> followed = copies.lock())
                followed->follow(item);
            return item;
        }};
}

QCoro::Task<> MoveModel::watchSilence(std::weak_ptr<MoveModel> weak, std::stop_token stop) {
    // A stopped watch ends at once: the step it watched has closed.
    while (co_await Clock::shared().sleep(silenceWatchEvery, stop)) {
        const std::shared_ptr<MoveModel> self = weak.lock();
        if (!self || !self->device)
            co_return;
        const bool silent = self->device->mtp()->activity().isSilent(silentAfter);
        if (silent == self->phoneSilent_)
            continue;
        self->setPhoneSilent(silent);
        if (silent)
            self->showLooking(QStringLiteral("Waiting for the phone: unlock it"));
        else
            self->showLooking(self->scanFolder_ ? std::optional(lookingAt(*self->scanFolder_))
                                                : std::nullopt);
    }
}

} // namespace corvane
