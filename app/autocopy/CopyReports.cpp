#include "app/autocopy/CopyReports.h"

#include "app/autocopy/AppModelLink.h"
#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include <algorithm>

namespace corvane {

namespace {

// Finished and not coming back: an item cut off by an unplugged phone is queued again when
// the phone returns, while transfers resume.
bool finishedForGood(const TransferItem &item) {
    if (item.state().isActive())
        return false;
    return !item.interruptedByDisconnect() || !Prefs::resumesTransfers();
}

} // namespace

std::optional<QString> CopyReports::start(const std::vector<CopyPlan> &plans, ConnectedDevice &device,
                                          bool /*announceProblems*/) {
    if (!knows(device.id()))
        return std::nullopt;
    TransferManager &transfers = model->transfers();
    // Taken once: two plans of one call that hold the same file both queue it.
    const std::set<QString> pending = pendingPaths(device.historyKey());
    std::vector<Job::Part> parts;
    for (const CopyPlan &plan : plans) {
        std::vector<Item> items;
        for (const PlannedCopy &copy : plan.copies)
            if (!pending.contains(copy.phonePath))
                items.push_back(copy.enqueue(transfers));
        for (const Item &item : items)
            item->setInCopyRun(true);
        if (!items.empty())
            parts.push_back({plan, std::move(items)});
    }
    if (parts.empty())
        return std::nullopt;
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
    return std::nullopt;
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
    // The drive speed test and its question join here with the drive checks.
    if (stop.stop_requested())
        co_return std::nullopt;
    co_return start(plans, device, announceProblems);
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
