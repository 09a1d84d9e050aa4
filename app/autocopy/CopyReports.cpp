/*
 * Turns copy plans into queued transfers and reports each batch once its last item has ended. A
 * batch is a Job: start() makes one from whole plans, while openRun, add and close build one whose
 * files arrive bit by bit. Each unfinished item is entered in the job's remaining set and in
 * jobOf; itemFinished takes it out of both, and the job that empties is dropped, then reported.
 * When a phone connects, its plans are made one by one, offered in a notice and started after the
 * drive checks, and then a reminder may follow. Coroutines look the phone up again by registry ID
 * after a wait.
 */
#include "app/autocopy/CopyReports.h"

#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/BackupStatus.h"
#include "app/autocopy/PendingCopies.h"
#include "app/autocopy/PhotoBackupSettings.h"
#include "app/autocopy/PhotoSyncModel.h"
#include "app/autocopy/RunReport.h"
#include "app/autocopy/ScanRegistration.h"
#include "app/autocopy/Wording.h"
#include "app/browser/FileOpener.h"
#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/phones/ShownName.h"
#include "app/platform/Awaited.h"
#include "app/platform/Caught.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/EventLog.h"
#include "app/platform/Format.h"
#include "app/platform/Notice.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include "MTPKit/runtime/CancellationError.h"

#include <QPointer>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace corvane {

namespace {

// Finished and not coming back: an item cut off by an unplugged phone is queued again when
// the phone returns, while transfers resume.
bool finishedForGood(const TransferItem &item) { return !TransferManager::isPending(item); }

// A plan that started with copies and has none left after its drive check: only its note
// says why nothing of it copies.
bool allLeftOut(const CopyPlan &checked, const CopyPlan &planned) {
    // An error alone is not enough: a plan that lost some of its copies still has others to run,
    // and its note travels with it.
    return checked.copies.empty() && !planned.copies.empty() && checked.error;
}

// A plan's line in a notice, with why it cannot start.
Notice::Row problemRow(const CopyPlan &plan, const QString &problem) {
    return {plan.symbol, plan.title, problem, true, false, std::nullopt};
}

// Shown in a task of its own, so that the caller goes on; the answer changes nothing.
QCoro::Task<> tellProblems(QString phone, std::vector<Notice::Row> rows) {
    // Nobody awaits this task, so an exception has no caller to reach and is logged here.
    try {
        co_await Notice::askAbout(std::move(phone), QStringLiteral("Some copies couldn't start"),
                                  QStringLiteral("Nothing was copied for these:"), std::move(rows),
                                  {QStringLiteral("OK")}, Notice::Style::warning);
    } catch (...) {
        qCWarning(logAutoCopy).noquote() << "The problem notice ended:" << describe(std::current_exception());
    }
}

// Longer than this since the last backup, a kind not set to back up on connect is reminded.
constexpr std::chrono::seconds staleAfter{1'209'600};

// The model of `reports`, for as long as they live.
ScanRegistration::ModelLookup modelOf(CopyReports &reports) {
    // The lookup may be called after the reports are gone. The guarded pointer then makes it
    // answer null instead of reaching into a destroyed object.
    return [reports = QPointer<CopyReports>(&reports)] { return reports ? reports->model : nullptr; };
}

// The phone while the reports live, still know it and their work was not stopped.
ConnectedDevice *phoneUnlessStopped(const QPointer<CopyReports> &reports, std::uint64_t registryID,
                                    const std::stop_token &stop) {
    // Gives a fresh pointer at each call. Ask again after every wait, since a phone found before
    // one may have been unplugged during it.
    return reports && !stop.stop_requested() ? reports->model->device(registryID) : nullptr;
}

// The storage the phone's photo backup settings name, else the phone's first; none when it
// lists no storage.
std::optional<mtpkit::MTPStorage> photoStorage(const ConnectedDevice &device,
                                               const PhotoBackupSettings &settings) {
    // The settings hold the name shown to the user, not an ID, so a renamed storage falls back to
    // the first. The answer is a copy that stays valid when the phone's list changes.
    const std::vector<mtpkit::MTPStorage> &storages = device.storages();
    if (storages.empty())
        return std::nullopt;
    const auto named = std::ranges::find_if(storages, [&](const mtpkit::MTPStorage &storage) {
        return Convert::toQString(storage.displayName()) == settings.storage;
    });
    return named != storages.end() ? *named : storages.front();
}

// The bytes of every plan's copies together, held at the largest number rather than wrapping.
std::uint64_t totalBytes(const std::vector<CopyPlan> &plans) {
    constexpr std::uint64_t largest = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t total = 0;
    for (const CopyPlan &plan : plans) {
        const std::uint64_t bytes = DriveChecks::plannedBytes(plan);
        // Compares with the room left before adding, because the sum itself could wrap. With 10
        // bytes of room and 20 to add, 20 > 10 holds and the total stays at the largest number.
        total = bytes > largest - total ? largest : total + bytes;
    }
    return total;
}

} // namespace

CopyReports::CopyReports(std::shared_ptr<DriveFacts> facts) : checks(std::move(facts)) {}

// Starts each plan that passes its drive check, even when others fail, and returns the text of the
// first failure whether or not a notice tells it. No text means that no plan failed or that the
// phone is no longer known, so it is no proof that something was queued.
std::optional<QString> CopyReports::start(const std::vector<CopyPlan> &plans, ConnectedDevice &device,
                                          bool announceProblems) {
    if (!knows(device.id()))
        return std::nullopt;
    TransferManager &transfers = model->transfers();
    // Taken once: two plans of one call that hold the same file both queue it.
    PendingCopies pending(transfers, device.historyKey());
    std::vector<Job::Part> parts;
    std::vector<Notice::Row> problems;
    std::vector<Notice::Row> leftOut; // told with the problems, though no problem stops them
    for (const CopyPlan &planned : plans) {
        // The check gets a copy because it may take files out of the plan and leave a note on it.
        // The untouched plan is needed afterwards to see whether everything was taken out.
        CopyPlan plan = planned;
        if (const std::optional<QString> problem = checks.problem(plan)) {
            problems.push_back(problemRow(plan, *problem));
            continue;
        }
        if (allLeftOut(plan, planned))
            leftOut.push_back({plan.symbol, plan.title, *plan.error, true, false, std::nullopt});
        std::vector<Item> items;
        int onTheirWay = 0;
        // Empties the plan's list and fills it again with the copies that still count as the
        // plan's own. Of five copies, two to queue, one on its way, one already here and one
        // queued by an earlier plan, two become items, four stay in the plan, one counts as on its
        // way and upToDate grows by two.
        for (PlannedCopy &copy : std::exchange(plan.copies, {})) {
            const PendingCopies::Found found = pending.of(copy);
            switch (found.standing) {
            case PendingCopies::Standing::toQueue:
                items.push_back(copy.enqueue(transfers));
                // Must come before the copy is moved into the plan. It lets a later plan of this
                // call that holds the same file find this item instead of queueing a second one.
                pending.queued(copy, items.back());
                plan.copies.push_back(std::move(copy));
                continue;
            case PendingCopies::Standing::onItsWay:
                // Kept apart from upToDate because the file may still fail. A part with such files
                // gets no backup date when its run is reported.
                ++onTheirWay;
                break;
            case PendingCopies::Standing::alreadyHere:
                ++plan.upToDate; // its resumed item finished it after the plan was made
                break;
            case PendingCopies::Standing::queuedWithIt:
                ++plan.upToDate; // the plan that queued it copies it once for both
                break;
            }
            // Reached only by copies that were not queued here, as a queued one has gone on to the
            // next copy. Whoever made the plan learns which item stands in for its own.
            if (copy.leftTo)
                copy.leftTo(found.item);
            if (found.standing != PendingCopies::Standing::queuedWithIt)
                plan.copies.push_back(std::move(copy));
        }
        for (const Item &item : items)
            item->setInCopyRun(true);
        // Told even when nothing had to be queued, with the counts as corrected above. It has to
        // come before the plan is moved into a part.
        if (plan.source.kind == CopyPlan::Source::Kind::folder)
            model->folderCopied(plan, device.historyKey());
        if (!items.empty())
            parts.push_back({std::move(plan), std::move(items), onTheirWay});
        else if (!pending.any())
            recordBackup(plan, device.historyKey()); // everything was on the computer already
    }
    // Read before the left-out plans join the list and before the notice takes the rows. A plan
    // whose files were all left out therefore appears in the notice but is not returned as a
    // problem.
    const std::optional<QString> firstProblem =
        problems.empty() ? std::nullopt : std::optional(problems.front().detail);
    problems.insert(problems.end(), leftOut.begin(), leftOut.end());
    if (!problems.empty() && announceProblems)
        tellProblems(device.historyKey(), std::move(problems));
    if (parts.empty())
        return firstProblem;
    auto job = std::make_shared<Job>();
    job->deviceName = shownName(device);
    job->deviceKey = device.historyKey();
    job->parts = std::move(parts);
    jobs_.push_back(job);
    for (const Job::Part &part : job->parts)
        for (const Item &item : part.items)
            follow(job, item);
    // An item can have ended before it was followed and then has no entry in jobOf. If that holds
    // for every item, no later itemFinished would end this job, so it ends here.
    if (job->remaining.empty())
        finish(job);
    return firstProblem;
}

// Opens a run whose files are not known yet. It returns either the run or the reason why the drive
// cannot take it, and in the second case no job is left behind.
CopyReports::Opened CopyReports::openRun(CopyPlan plan, ConnectedDevice &device) {
    // With one empty file, the free-space test asks only for the margin.
    CopyPlan probe = plan;
    probe.copies = {{QString(), 0, {}}};
    if (std::optional<QString> problem = checks.problem(probe))
        return {nullptr, std::move(problem)};
    auto job = std::make_shared<Job>();
    job->deviceName = shownName(device);
    job->deviceKey = device.historyKey();
    // The run has this one part, and add() and close() rely on finding it at the front.
    job->parts.push_back({std::move(plan), {}});
    // Keeps the job from being reported when the items queued so far have ended while more are
    // still to be added.
    job->open = true;
    jobs_.push_back(job);
    auto run = std::make_shared<CopyRun>();
    run->job = std::move(job);
    run->deviceID = device.id();
    // Taken once, when the run opens: paths that items of this phone were already due to copy.
    // add() leaves these out.
    if (model)
        run->queued = pendingPaths(run->job->deviceKey);
    return {std::move(run), std::nullopt};
}

// Returns how many copies were queued, which can be fewer than were given: with three copies of
// which one was pending when the run opened, the answer is 2. A phone that has gone gives 0 and
// queues nothing.
int CopyReports::add(const std::vector<PlannedCopy> &copies, CopyRun &run,
                     const std::optional<QString> &group) {
    if (!knows(run.deviceID))
        return 0;
    TransferManager &transfers = model->transfers();
    std::vector<Item> items;
    for (const PlannedCopy &copy : copies)
        if (!run.queued.contains(copy.phonePath))
            items.push_back(copy.enqueue(transfers));
    for (const Item &item : items) {
        item->setInCopyRun(true);
        item->setGroup(group);
        follow(run.job, item);
    }
    // Filed in the part as well as followed: the part feeds the report, while the remaining set
    // tells when the run is over.
    std::vector<Item> &queued = run.job->parts.front().items;
    queued.insert(queued.end(), items.begin(), items.end());
    return static_cast<int>(items.size());
}

void CopyReports::close(CopyRun &run) {
    run.job->open = false;
    // A run that queued nothing goes without a report. Otherwise a run whose items have all ended
    // is finished here, and one with items left is finished by the last of them. Looking for the
    // job in the list keeps a second close from reporting it twice.
    if (run.job->parts.front().items.empty())
        drop(run.job);
    else if (run.job->remaining.empty() && std::ranges::find(jobs_, run.job) != jobs_.end())
        finish(run.job);
}

void CopyReports::itemFinished(const Item &item) {
    const auto found = jobOf.find(item->id);
    // Items outside a run have no entry here. An item cut off by an unplugged phone keeps its
    // place, so the run waits for it to resume and is reported once.
    if (found == jobOf.end() || !finishedForGood(*item))
        return;
    // Holds the job itself, because erasing the entry below destroys the pointer that the iterator
    // refers to.
    const std::shared_ptr<Job> job = found->second;
    job->remaining.erase(item->id);
    jobOf.erase(found);
    if (job->remaining.empty() && !job->open)
        finish(job);
}

// Measures the plans' drives where needed, asks once if one is much slower than the phone, and
// then starts the plans. The text returned is a drive problem or the note that the user declined;
// being stopped returns none, just as a smooth start does.
QCoro::Task<std::optional<QString>> CopyReports::startAfterChecks(std::vector<CopyPlan> plans,
                                                                  ConnectedDevice &device,
                                                                  bool announceProblems,
                                                                  std::stop_token stop) {
    QPointer<CopyReports> self(this);
    // The phone may go while this waits: from here on it is found again by its ID.
    const std::uint64_t registryID = device.id();
    const QString key = device.historyKey();
    if (stop.stop_requested())
        co_return std::nullopt;
    const std::shared_ptr<DriveFacts> facts = checks.facts();
    const double phoneSpeed = DriveChecks::phoneSpeed(facts->phoneLink(registryID));
    // One question covers every plan, so only the slowest drive under the limit is kept. With
    // speeds of 20, 12 and 12, all under it, the second plan's drive is the one asked about.
    std::optional<DriveChecks::SlowDrive> slowest;
    for (const CopyPlan &plan : plans) {
        const std::optional<MacDrive> drive = checks.driveToMeasure(plan);
        if (!drive)
            continue;
        // Reads macFolder without a test and so relies on driveToMeasure naming a drive only for
        // plans that have a folder. A speed that could not be measured is none and does not hold
        // the copy up.
        const std::optional<double> speed = co_await writeSpeed(*drive, *plan.macFolder, stop);
        if (!self || stop.stop_requested())
            co_return std::nullopt;
        // On equal speeds the earlier plan's drive stays the one asked about.
        if (speed && *speed < DriveChecks::slowerShare * phoneSpeed && (!slowest || slowest->speed > *speed))
            slowest = DriveChecks::SlowDrive{*drive, *speed, DriveChecks::plannedBytes(plan)};
    }
    if (!slowest)
        co_return startOn(registryID, plans, announceProblems);

    const int answer = co_await Notice::askAbout(
        key, DriveChecks::slowTitle(*slowest),
        DriveChecks::slowMessage(*slowest, phoneSpeed, facts->usbLink(slowest->drive)), {},
        {QStringLiteral("Copy Anyway"), QStringLiteral("Cancel")}, Notice::Style::warning);
    if (!self || stop.stop_requested())
        co_return std::nullopt;
    // The answer is the position of the button, so 0 is Copy Anyway. Any other answer declines for
    // all the plans, not just the one on the slow drive.
    if (answer != 0)
        co_return QStringLiteral(
            "Not copied. Click Back Up to copy anyway, or Change… to choose a faster drive.");
    co_return self->startOn(registryID, plans, announceProblems);
}

// Measures a drive once and remembers the speed by the drive's ID. A failed or useless measurement
// gives none, and the caller then goes on without a question.
QCoro::Task<std::optional<double>> CopyReports::writeSpeed(MacDrive drive, std::filesystem::path folder,
                                                           std::stop_token stop) {
    if (const std::optional<double> known = checks.knownSpeed(drive.id))
        co_return known;
    QPointer<CopyReports> self(this);
    const std::shared_ptr<DriveFacts> facts = checks.facts();
    const Awaited<std::optional<double>> measured =
        co_await awaited(facts->measureWriteSpeed(std::move(folder), stop));
    if (measured.failed()) {
        // Being stopped is an ordinary end of the test and not worth a warning.
        if (!caught<mtpkit::CancellationError>(measured.error()))
            qCWarning(logAutoCopy).noquote() << "The drive speed test failed:" << describe(measured.error());
        co_return std::nullopt;
    }
    const std::optional<double> speed = measured.value();
    // Not cached: a later copy measures again.
    if (!self || !speed || !std::isfinite(*speed) || *speed <= 0)
        co_return std::nullopt;
    checks.remember(drive.id, *speed);
    EventLog::add(QString::asprintf("Drive write speed: %.1f MB/s", *speed));
    co_return speed;
}

// Takes the ID because the caller has been waiting, and any reference to the phone from before may
// have ended. A phone that has gone starts nothing and gives no problem text.
std::optional<QString> CopyReports::startOn(std::uint64_t registryID, const std::vector<CopyPlan> &plans,
                                            bool announceProblems) {
    ConnectedDevice *phone = model ? model->device(registryID) : nullptr;
    return phone ? start(plans, *phone, announceProblems) : std::nullopt;
}

QCoro::Task<> CopyReports::phoneConnected(ConnectedDevice &device) {
    // Inserted before the first suspension: a second call for this connection returns here.
    if (!model || !checkedConnections.insert(device.id()).second)
        co_return;
    const QPointer<CopyReports> self(this);
    // Guards the phone across the wait below. A failure while copying is logged and does not keep
    // the reminder from being considered.
    const QPointer<ConnectedDevice> phone(&device);
    try {
        co_await copyOnConnect(device);
    } catch (...) {
        qCWarning(logAutoCopy).noquote() << "Copy on connect ended:" << describe(std::current_exception());
    }
    // Not awaited: the reminder waits its turn among the notices on its own.
    if (self && phone)
        self->remindIfStale(*phone);
}

// Collects what is set to copy for this phone, plans it, and offers the result. Key and name are
// read before the first wait because later code cannot count on the device still being there.
QCoro::Task<> CopyReports::copyOnConnect(ConnectedDevice &device) {
    const QPointer<CopyReports> self(this);
    const std::uint64_t registryID = device.id();
    const QString key = device.historyKey();
    const QString name = shownName(device);
    const std::vector<QUuid> pairs = model->foldersOnConnect(device);
    std::optional<mtpkit::MTPStorage> photos;
    if (const std::optional<PhotoBackupSettings> settings = PhotoBackupSettings::saved(key);
        settings && settings->onConnect)
        photos = photoStorage(device, *settings);
    const bool apps = model->appBackupOnConnect(key).value_or(false);
    if (pairs.empty() && !photos && !apps)
        co_return;

    // One after another: the phone answers one request at a time.
    // Pulled by a cancel-all of the transfers and the phone's loss, as the phone's scans are.
    const ScanRegistration scan(modelOf(*this), registryID);
    // The stop comes from the registration, which therefore has to stay in scope until the
    // coroutine ends.
    const std::stop_token stop = scan.stopToken();
    const auto phoneLeft = [&] { return phoneUnlessStopped(self, registryID, stop); };
    std::vector<CopyPlan> plans;
    const auto keep = [&](std::optional<CopyPlan> plan) {
        if (plan)
            plans.push_back(std::move(*plan));
    };
    if (photos)
        keep(co_await planPhotos(device, *photos));
    // The phone is looked up before each further plan, since the planning before it may have taken
    // long enough for the phone to go or a cancel to arrive.
    if (apps && phoneLeft())
        keep(co_await model->planAppBackup(*phoneLeft(), stop));
    for (const QUuid &pair : pairs)
        if (phoneLeft())
            keep(co_await self->model->planFolder(pair, *phoneLeft(), stop));

    std::size_t count = 0;
    for (const CopyPlan &plan : plans)
        count += plan.copies.size();
    if (!phoneLeft())
        co_return;
    if (count == 0) {
        // Nothing to offer, but a plan that cannot start on its drive is told all the same:
        // the phone may well hold new files for a folder whose drive was pulled.
        if (std::vector<Notice::Row> problems = unstartable(plans); !problems.empty())
            tellProblems(key, std::move(problems));
        co_return;
    }
    // Skips only the offer. startAfterChecks can still ask about a slow drive and still tells
    // which plans could not start.
    if (Defaults::shared().boolean(QStringLiteral("copyWithoutAsking")).value_or(false)) {
        co_await startAfterChecks(std::move(plans), *phoneLeft(), true, stop);
        co_return;
    }
    // A plan whose drive cannot take it (not connected, not writable, too full) is told in
    // its row, and neither counted nor started; a FAT drive's leaving out is counted out, and
    // so are copies already queued (resuming since the phone came back): starting leaves them
    // to the items that copy them.
    const PendingCopies pending(model->transfers(), key);
    std::vector<Notice::Row> rows;
    // Keeps the plans as they were made, next to the trimmed ones in offered. Those serve for the
    // rows and the numbers, while start() does its own checks on the full plans because the
    // situation may change before the answer.
    std::vector<CopyPlan> runnable;
    std::vector<CopyPlan> offered;
    for (CopyPlan &plan : plans) {
        CopyPlan checked = plan;
        if (const std::optional<QString> problem = checks.problem(checked)) {
            rows.push_back(problemRow(plan, *problem));
            continue;
        }
        std::erase_if(checked.copies, [&](const PlannedCopy &copy) {
            return pending.of(copy).standing != PendingCopies::Standing::toQueue;
        });
        rows.push_back(previewRow(checked));
        offered.push_back(std::move(checked));
        runnable.push_back(std::move(plan));
    }
    count = 0;
    for (const CopyPlan &plan : offered)
        count += plan.copies.size();
    if (count == 0) {
        // Nothing of it can copy: only the problems are told.
        co_await startAfterChecks(std::move(plans), *phoneLeft(), true, stop);
        co_return;
    }
    // Counts and bytes come from the offered plans: two with 30 and 12 files give the button Copy
    // 42 Files. Button 0 starts the copy, provided the phone is still there.
    const int answer = co_await Notice::askAbout(
        key, name + QStringLiteral(" is connected"),
        Format::bytes(totalBytes(offered)) +
            QStringLiteral(" of new and changed files to copy. Nothing is deleted on either side."),
        std::move(rows),
        {count == 1 ? QStringLiteral("Copy 1 File") : QStringLiteral("Copy %1 Files").arg(count),
         QStringLiteral("Not Now")},
        Notice::Style::info, stop); // the offer goes with its connection
    if (answer == 0 && phoneLeft())
        co_await self->startAfterChecks(std::move(runnable), *phoneLeft(), true, stop);
}

// The storage is passed by value and so belongs to this coroutine while the scan waits. Inside,
// the local model hides the member of the same name.
QCoro::Task<std::optional<CopyPlan>> CopyReports::planPhotos(ConnectedDevice &device,
                                                             mtpkit::MTPStorage storage) {
    // Dropped once planned: a model still scanning counts itself out as it goes.
    const auto model = std::make_shared<PhotoSyncModel>(device, std::move(storage));
    co_return co_await model->plan();
}

std::vector<Notice::Row> CopyReports::unstartable(const std::vector<CopyPlan> &plans) const {
    std::vector<Notice::Row> rows;
    for (const CopyPlan &plan : plans) {
        // Checked on a copy, so that what the check changes stays out of the caller's plan.
        CopyPlan checked = plan;
        if (const std::optional<QString> problem = checks.problem(checked))
            rows.push_back(problemRow(plan, *problem));
    }
    return rows;
}

// Words one plan for the offer. A note on the plan takes the place of the counts, and a plan with
// nothing to copy is up to date; otherwise the row tells the number of files and their size.
Notice::Row CopyReports::previewRow(const CopyPlan &plan) {
    Notice::Row row{plan.symbol, plan.title, {}, false, false, std::nullopt};
    if (plan.error) {
        row.detail = *plan.error;
        row.warning = true;
    } else if (plan.copies.empty()) {
        row.detail = QStringLiteral("Up to date");
    } else {
        QStringList names;
        // Keeps the part after the last slash, as DCIM/Camera/a.jpg becomes a.jpg, because the
        // extension decides whether it counts as a photo or a video.
        for (const PlannedCopy &copy : plan.copies)
            names.append(copy.phonePath.section(u'/', -1));
        row.detail = count(names, plan.source.kind == CopyPlan::Source::Kind::photos);
        if (plan.conflicts > 0)
            row.detail += QStringLiteral(", %1 skipped (same name)").arg(plan.conflicts);
        row.trailing = Format::bytes(DriveChecks::plannedBytes(plan));
    }
    return row;
}

// Offers a backup of the kinds that have grown old. The phone is used directly up to the question
// and found again by its ID after the answer.
QCoro::Task<> CopyReports::remindIfStale(ConnectedDevice &device) {
    if (!model)
        co_return;
    const QPointer<CopyReports> self(this);
    const std::uint64_t registryID = device.id();
    const QString key = device.historyKey();
    std::vector<BackupStatus::Kind> stale;
    for (const BackupStatus::Kind kind : BackupStatus::kinds(key))
        if (isStale(kind, key))
            stale.push_back(kind);
    // The order matters: shouldRemind uses up the day's reminder, so it is asked only once
    // something is known to be stale.
    if (stale.empty() || !BackupStatus::shared().shouldRemind(key) || !knows(registryID))
        co_return;
    std::vector<Notice::Row> rows;
    for (const BackupStatus::Kind kind : stale) {
        const bool photos = kind == BackupStatus::Kind::photos;
        QString detail = BackupStatus::shared().summary(kind, key);
        // The summary begins in lower case, and here it stands as a line of its own: backed up 20
        // days ago becomes Backed up 20 days ago. It has text in every case, so the first letter
        // exists.
        detail[0] = detail[0].toUpper();
        rows.push_back({photos ? QStringLiteral("photo.on.rectangle.angled") : QStringLiteral("apps.iphone"),
                        photos ? QStringLiteral("Photos") : QStringLiteral("Apps"), detail, true, false,
                        std::nullopt});
    }
    try {
        const int answer = co_await Notice::askAbout(
            key, shownName(device) + QStringLiteral(" isn't backed up recently"),
            QStringLiteral("Copy what's new since its last backup to this computer now?"), std::move(rows),
            {QStringLiteral("Back Up Now"), QStringLiteral("Not Now")}, Notice::Style::warning);
        ConnectedDevice *phone = self && self->model ? self->model->device(registryID) : nullptr;
        if (answer == 0 && phone)
            co_await self->backUpNow(std::move(stale), *phone);
    } catch (...) {
        qCWarning(logAutoCopy).noquote()
            << "The backup reminder ended:" << describe(std::current_exception());
    }
}

// A kind that backs up on connect needs no reminder, and one with no recorded date gets none
// either. The limit is 14 days and must be passed: at exactly 14 days the answer is still no, a
// second later it is yes.
bool CopyReports::isStale(BackupStatus::Kind kind, const QString &key) const {
    const bool onConnect = kind == BackupStatus::Kind::photos
                               ? PhotoBackupSettings::saved(key).value_or(PhotoBackupSettings{}).onConnect
                               : model->appBackupOnConnect(key).value_or(false);
    const std::optional<mtpkit::Date> last = BackupStatus::shared().last(kind, key);
    return !onConnect && last && Clock::shared().now() - *last > staleAfter;
}

// Plans just the kinds asked for, photos before apps, and hands the plans over together. There is
// no offer as on connecting, because the user has already said yes to the reminder.
QCoro::Task<> CopyReports::backUpNow(std::vector<BackupStatus::Kind> kinds, ConnectedDevice &device) {
    if (!model)
        co_return;
    const QPointer<CopyReports> self(this);
    const std::uint64_t registryID = device.id();
    const QString key = device.historyKey();
    // Pulled by a cancel-all of the transfers and the phone's loss, as the phone's scans are.
    const ScanRegistration scan(modelOf(*this), registryID);
    const std::stop_token stop = scan.stopToken();
    const auto phoneLeft = [&] { return phoneUnlessStopped(self, registryID, stop); };
    std::vector<CopyPlan> plans;
    const auto wanted = [&](BackupStatus::Kind kind) {
        return std::ranges::find(kinds, kind) != kinds.end();
    };
    if (const std::optional<PhotoBackupSettings> settings = PhotoBackupSettings::saved(key);
        settings && wanted(BackupStatus::Kind::photos))
        if (const std::optional<mtpkit::MTPStorage> storage = photoStorage(device, *settings))
            if (std::optional<CopyPlan> plan = co_await planPhotos(device, *storage))
                plans.push_back(std::move(*plan));
    // Tests whether a choice is saved, not whether it is on: an optional holding false counts as
    // true here. The reminder is for kinds that do not back up on connect, so false is the usual
    // value.
    if (wanted(BackupStatus::Kind::apps) && phoneLeft() && self->model->appBackupOnConnect(key))
        if (std::optional<CopyPlan> plan = co_await self->model->planAppBackup(*phoneLeft(), stop))
            plans.push_back(std::move(*plan));
    if (plans.empty() || !phoneLeft())
        co_return;
    co_await self->startAfterChecks(std::move(plans), *phoneLeft(), true, stop);
}

// Lets phoneConnected act again for this ID. Without it, a connection once checked stays checked.
void CopyReports::forgetConnection(std::uint64_t registryID) { checkedConnections.erase(registryID); }

// Covers open runs and those with items still to end. A run whose report is waiting for an answer
// no longer counts, as it left the list first.
bool CopyReports::hasJob(const QString &deviceKey) const {
    return std::ranges::any_of(jobs_,
                               [&](const std::shared_ptr<Job> &job) { return job->deviceKey == deviceKey; });
}

// Uses the model without a test, so callers make sure that there is one.
std::set<QString> CopyReports::pendingPaths(const QString &deviceKey) const {
    std::set<QString> paths;
    for (const auto &[path, item] : model->transfers().pendingItems(deviceKey))
        paths.insert(path);
    return paths;
}

bool CopyReports::knows(std::uint64_t registryID) const { return model && model->device(registryID); }

// Enters an item in both records or in neither. One that has already ended is left out, since
// nothing would take it out again.
void CopyReports::follow(const std::shared_ptr<Job> &job, const Item &item) {
    if (finishedForGood(*item))
        return;
    job->remaining.insert(item->id);
    jobOf[item->id] = job;
}

void CopyReports::drop(const std::shared_ptr<Job> &job) { std::erase(jobs_, job); }

// The job leaves the list before its report begins. The report is not awaited, and its own share
// of the job keeps the parts alive until the notice is answered.
void CopyReports::finish(const std::shared_ptr<Job> &job) {
    drop(job);
    report(job);
}

QCoro::Task<> CopyReports::report(std::shared_ptr<Job> job) {
    try {
        // Before the notice, which may wait behind others: the dates hold whatever the answer.
        // Files left to items of earlier runs are not known to be here yet.
        for (const Job::Part &part : job->parts)
            if (part.onTheirWay == 0 && std::ranges::all_of(part.items, [](const Item &item) {
                    return item->state().kind == TransferItem::State::Kind::completed;
                }))
                recordBackup(part.plan, job->deviceKey);
        // A run with nothing worth telling gives no report. Its backup dates have been recorded by
        // then.
        const std::optional<RunReport> shown = RunReport::of(*job);
        if (!shown)
            co_return;
        QPointer<CopyReports> self(this);
        const int answer = co_await Notice::askAbout(job->deviceKey, shown->title, shown->message,
                                                     shown->rows, shown->buttons, shown->style);
        // Position 1 is the second button, whose effect depends on the report: it opens the folder
        // when there is one and otherwise shows the phone's transfers. The reports may have gone
        // during the wait, so they are tested before use.
        if (answer != 1)
            co_return;
        if (shown->folder)
            FileOpener::shared().open(*shown->folder);
        else if (self && self->model)
            self->model->showTransfers(job->deviceKey);
    } catch (...) {
        qCWarning(logAutoCopy).noquote() << "A copy-run report ended:" << describe(std::current_exception());
    }
}

void CopyReports::recordBackup(const CopyPlan &plan, const QString &deviceKey) {
    // A plan that carries an error (a scan cut short, files left out) or left out files whose
    // names other files hold is no finished backup.
    if (plan.error || plan.conflicts > 0)
        return;
    // Folder copies, app restores and moves match neither case and leave no date.
    if (plan.source.kind == CopyPlan::Source::Kind::photos)
        BackupStatus::shared().record(BackupStatus::Kind::photos, deviceKey, Clock::shared().now());
    else if (plan.source.kind == CopyPlan::Source::Kind::apps)
        BackupStatus::shared().record(BackupStatus::Kind::apps, deviceKey, Clock::shared().now());
}

// Written in lower case and without the dot, to match what count() looks up. No type may stand in
// both sets, because count() subtracts photos and videos from the total and would take such a file
// off twice.
const std::set<QString> CopyReports::photoTypes = {"jpg",  "jpeg", "png", "heic", "heif", "gif",
                                                   "webp", "dng",  "raw", "bmp",  "tif",  "tiff"};
const std::set<QString> CopyReports::videoTypes = {"mp4", "mov", "m4v", "3gp", "3g2", "mkv", "webm", "avi"};

// Names the kinds of work in a run, each once and in a fixed order whatever the order of the
// sources. Folder, apps and photos together give: Photo backup, app backup and folder copy.
QString CopyReports::what(const std::vector<CopyPlan::Source> &sources) {
    using Kind = CopyPlan::Source::Kind;
    const auto has = [&](Kind kind) {
        return std::ranges::any_of(sources,
                                   [kind](const CopyPlan::Source &source) { return source.kind == kind; });
    };
    QStringList names;
    const std::pair<Kind, const char *> named[] = {{Kind::photos, "Photo backup"},
                                                   {Kind::apps, "App backup"},
                                                   {Kind::appRestore, "App restore"},
                                                   {Kind::move, "Move to New Phone"}};
    for (const auto &[kind, name] : named)
        if (has(kind))
            names.append(QString::fromUtf8(name));
    if (has(Kind::folder))
        names.append(names.isEmpty() ? QStringLiteral("Auto Folder Copy") : QStringLiteral("folder copy"));
    if (names.isEmpty())
        return QStringLiteral("Copy");
    // Only the first name keeps its capital, apart from those starting with Auto or Move, which
    // read as titles: Photo backup and Move to New Phone.
    for (qsizetype index = 1; index < names.size(); ++index)
        if (!names[index].startsWith(QStringLiteral("Auto")) &&
            !names[index].startsWith(QStringLiteral("Move")))
            names[index][0] = names[index][0].toLower();
    if (names.size() == 1)
        return names.front();
    const QString last = names.takeLast();
    return names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
}

// Sorts by extension when photos is set, and otherwise gives a plain file count. The names a.JPG,
// b.png, c.mp4 and d.txt give: 2 photos, 1 video, 1 other file.
QString CopyReports::count(const QStringList &names, bool photos) {
    if (!photos)
        return countWords(std::size_t(names.size()));
    std::size_t pictures = 0;
    std::size_t videos = 0;
    for (const QString &name : names) {
        const QString ext = LocalName::split(name).ext.toLower();
        pictures += photoTypes.contains(ext) ? 1 : 0;
        videos += videoTypes.contains(ext) ? 1 : 0;
    }
    const std::size_t others = std::size_t(names.size()) - pictures - videos;
    QStringList parts;
    // A kind with no files adds nothing, so the text names just what is there. If that leaves no
    // parts at all, the result is No files.
    const auto counted = [&](std::size_t n, const QString &one, const QString &many) {
        if (n > 0)
            parts.append(n == 1 ? one : QString::number(n) + many);
    };
    counted(pictures, QStringLiteral("1 photo"), QStringLiteral(" photos"));
    counted(videos, QStringLiteral("1 video"), QStringLiteral(" videos"));
    counted(others, QStringLiteral("1 other file"), QStringLiteral(" other files"));
    return parts.isEmpty() ? QStringLiteral("No files") : parts.join(QStringLiteral(", "));
}

} // namespace corvane
