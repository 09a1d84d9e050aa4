#include "app/autocopy/CopyReports.h"

#include "app/autocopy/AppModelLink.h"
#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/EventLog.h"
#include "app/platform/Notice.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include "MTPKit/runtime/CancellationError.h"

#include <QPointer>

#include <algorithm>
#include <cmath>

namespace corvane {

namespace {

// Finished and not coming back: an item cut off by an unplugged phone is queued again when
// the phone returns, while transfers resume.
bool finishedForGood(const TransferItem &item) {
    if (item.state().isActive())
        return false;
    return !item.interruptedByDisconnect() || !Prefs::resumesTransfers();
}

// Shown in a task of its own, so that the caller goes on; the answer changes nothing.
QCoro::Task<> tellProblems(std::vector<Notice::Row> rows) {
    try {
        co_await Notice::ask(QStringLiteral("Some copies couldn't start"),
                             QStringLiteral("Nothing was copied for these:"), std::move(rows),
                             {QStringLiteral("OK")}, Notice::Style::warning);
    } catch (...) {
        qCWarning(logAutoCopy).noquote() << "The problem notice ended:" << describe(std::current_exception());
    }
}

} // namespace

CopyReports::CopyReports(std::shared_ptr<DriveFacts> facts) : checks(std::move(facts)) {}

std::optional<QString> CopyReports::start(const std::vector<CopyPlan> &plans, ConnectedDevice &device,
                                          bool announceProblems) {
    if (!knows(device.id()))
        return std::nullopt;
    TransferManager &transfers = model->transfers();
    // Taken once: two plans of one call that hold the same file both queue it.
    const std::set<QString> pending = pendingPaths(device.historyKey());
    std::vector<Job::Part> parts;
    std::vector<Notice::Row> problems;
    for (CopyPlan plan : plans) {
        if (const std::optional<QString> problem = checks.problem(plan)) {
            problems.push_back({plan.symbol, plan.title, *problem, true, false, std::nullopt});
            continue;
        }
        std::vector<Item> items;
        for (const PlannedCopy &copy : plan.copies)
            if (!pending.contains(copy.phonePath))
                items.push_back(copy.enqueue(transfers));
        for (const Item &item : items)
            item->setInCopyRun(true);
        if (!items.empty())
            parts.push_back({std::move(plan), std::move(items)});
    }
    const std::optional<QString> firstProblem =
        problems.empty() ? std::nullopt : std::optional(problems.front().detail);
    if (!problems.empty() && announceProblems)
        tellProblems(std::move(problems));
    if (parts.empty())
        return firstProblem;
    auto job = std::make_shared<Job>();
    job->deviceName = device.nickname().value_or(device.name());
    job->deviceKey = device.historyKey();
    job->parts = std::move(parts);
    jobs_.push_back(job);
    for (const Job::Part &part : job->parts)
        for (const Item &item : part.items)
            follow(job, item);
    if (job->remaining.empty())
        drop(job);
    return firstProblem;
}

std::shared_ptr<CopyReports::CopyRun> CopyReports::openRun(CopyPlan plan, ConnectedDevice &device) {
    auto job = std::make_shared<Job>();
    job->deviceName = device.nickname().value_or(device.name());
    job->deviceKey = device.historyKey();
    job->parts.push_back({std::move(plan), {}});
    job->open = true;
    jobs_.push_back(job);
    auto run = std::make_shared<CopyRun>();
    run->job = std::move(job);
    run->deviceID = device.id();
    if (model)
        run->queued = pendingPaths(run->job->deviceKey);
    return run;
}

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
    std::vector<Item> &queued = run.job->parts.front().items;
    queued.insert(queued.end(), items.begin(), items.end());
    return static_cast<int>(items.size());
}

void CopyReports::close(CopyRun &run) {
    run.job->open = false;
    if (run.job->parts.front().items.empty() || run.job->remaining.empty())
        drop(run.job);
}

void CopyReports::itemFinished(const Item &item) {
    const auto found = jobOf.find(item->id);
    if (found == jobOf.end() || !finishedForGood(*item))
        return;
    const std::shared_ptr<Job> job = found->second;
    job->remaining.erase(item->id);
    jobOf.erase(found);
    if (job->remaining.empty() && !job->open)
        drop(job);
}

QCoro::Task<std::optional<QString>> CopyReports::startAfterChecks(std::vector<CopyPlan> plans,
                                                                  ConnectedDevice &device,
                                                                  bool announceProblems,
                                                                  std::stop_token stop) {
    QPointer<CopyReports> self(this);
    // The phone may go while this waits: from here on it is found again by its ID.
    const std::uint64_t registryID = device.id();
    if (stop.stop_requested())
        co_return std::nullopt;
    const std::shared_ptr<DriveFacts> facts = checks.facts();
    const double phoneSpeed = DriveChecks::phoneSpeed(facts->phoneLink(registryID));
    std::optional<DriveChecks::SlowDrive> slowest;
    for (const CopyPlan &plan : plans) {
        const std::optional<MacDrive> drive = checks.driveToMeasure(plan);
        if (!drive)
            continue;
        const std::optional<double> speed = co_await writeSpeed(*drive, *plan.macFolder, stop);
        if (!self || stop.stop_requested())
            co_return std::nullopt;
        // On equal speeds the earlier plan's drive stays the one asked about.
        if (speed && *speed < DriveChecks::slowerShare * phoneSpeed && (!slowest || slowest->speed > *speed))
            slowest = DriveChecks::SlowDrive{*drive, *speed, DriveChecks::plannedBytes(plan)};
    }
    if (!slowest)
        co_return startOn(registryID, plans, announceProblems);

    const int answer = co_await Notice::ask(
        DriveChecks::slowTitle(*slowest),
        DriveChecks::slowMessage(*slowest, phoneSpeed, facts->usbLink(slowest->drive)), {},
        {QStringLiteral("Copy Anyway"), QStringLiteral("Cancel")}, Notice::Style::warning);
    if (!self || stop.stop_requested())
        co_return std::nullopt;
    if (answer != 0)
        co_return QStringLiteral(
            "Not copied. Click Back Up to copy anyway, or Change… to choose a faster drive.");
    co_return self->startOn(registryID, plans, announceProblems);
}

QCoro::Task<std::optional<double>> CopyReports::writeSpeed(MacDrive drive, std::filesystem::path folder,
                                                           std::stop_token stop) {
    if (const std::optional<double> known = checks.knownSpeed(drive.id))
        co_return known;
    QPointer<CopyReports> self(this);
    const std::shared_ptr<DriveFacts> facts = checks.facts();
    std::optional<double> speed;
    try {
        speed = co_await facts->measureWriteSpeed(std::move(folder), stop);
    } catch (const mtpkit::CancellationError &) {
        co_return std::nullopt;
    } catch (...) {
        qCWarning(logAutoCopy).noquote()
            << "The drive speed test failed:" << describe(std::current_exception());
        co_return std::nullopt;
    }
    // Not cached: a later copy measures again.
    if (!self || !speed || !std::isfinite(*speed) || *speed <= 0)
        co_return std::nullopt;
    checks.remember(drive.id, *speed);
    EventLog::add(QString::asprintf("Drive write speed: %.1f MB/s", *speed));
    co_return speed;
}

std::optional<QString> CopyReports::startOn(std::uint64_t registryID, const std::vector<CopyPlan> &plans,
                                            bool announceProblems) {
    ConnectedDevice *phone = model ? model->device(registryID) : nullptr;
    return phone ? start(plans, *phone, announceProblems) : std::nullopt;
}

QCoro::Task<> CopyReports::phoneConnected(ConnectedDevice &device) {
    // What the tools copy on connect joins this check as they arrive.
    checkedConnections.insert(device.id());
    co_return;
}

void CopyReports::forgetConnection(std::uint64_t registryID) { checkedConnections.erase(registryID); }

bool CopyReports::hasJob(const QString &deviceKey) const {
    return std::ranges::any_of(jobs_,
                               [&](const std::shared_ptr<Job> &job) { return job->deviceKey == deviceKey; });
}

std::set<QString> CopyReports::pendingPaths(const QString &deviceKey) const {
    std::set<QString> paths;
    for (const auto &[path, item] : model->transfers().pendingItems(deviceKey))
        paths.insert(path);
    return paths;
}

bool CopyReports::knows(std::uint64_t registryID) const { return model && model->device(registryID); }

void CopyReports::follow(const std::shared_ptr<Job> &job, const Item &item) {
    if (finishedForGood(*item))
        return;
    job->remaining.insert(item->id);
    jobOf[item->id] = job;
}

// The job leaves the list; its report joins here when it is built.
void CopyReports::drop(const std::shared_ptr<Job> &job) { std::erase(jobs_, job); }

} // namespace corvane
