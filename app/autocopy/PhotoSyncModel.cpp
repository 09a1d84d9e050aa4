#include "app/autocopy/PhotoSyncModel.h"

#include <QLoggingCategory>

#include "app/autocopy/AppModelLink.h"
#include "app/autocopy/CopyReports.h"
#include "app/autocopy/HandedCopies.h"
#include "app/autocopy/PhotoBackupSettings.h"
#include "app/autocopy/RunReport.h"
#include "app/autocopy/ScanRegistration.h"
#include "app/phones/ShownName.h"
#include "app/platform/Awaited.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/Folders.h"
#include "app/platform/Notice.h"
#include "app/platform/Paths.h"
#include "app/platform/PlanningPace.h"
#include "app/platform/RememberedFolders.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/NamedListing.h"
#include "app/transfers/NamesHere.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"
#include "app/platform/ShownText.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

namespace corvane {

namespace {

using mtpkit::MTPObject;

// The folder a phone's first backup goes to: the last one chosen for any phone, else one
// named after the phone's model among the user's pictures.
std::filesystem::path defaultDestination(const ConnectedDevice &device) {
    if (const std::optional<QString> last = Defaults::shared().string(QStringLiteral("syncDestination")))
        return Convert::toPath(*last);
    return Folders::pictures() / Convert::toPath(LocalName::safe(device.name() + QStringLiteral(" Photos")));
}

enum class NameHolder { nothing, copy, other };

// One look at a name: nothing there, a regular file of the phone file's size, or anything
// else. A path that cannot be examined for another reason counts as free, left to the copy,
// which fails on it, rather than numbered for ever.
NameHolder holderOf(const std::filesystem::path &path, const MTPObject &file) {
    struct stat facts {};
    if (::lstat(path.c_str(), &facts) != 0)
        return NameHolder::nothing;
    return S_ISREG(facts.st_mode) && static_cast<std::uint64_t>(facts.st_size) == file.size
               ? NameHolder::copy
               : NameHolder::other;
}

// What a step pressed while the phone is away shows.
QString notConnected() { return Convert::toQString(mtpkit::MTPError::notConnected().description()); }

} // namespace

// One run of plan(): what it found so far, and what it needs on the way.
struct PhotoSyncModel::Scan {
    QPointer<PhotoSyncModel> self;
    std::shared_ptr<mtpkit::MTPDevice> mtp;
    std::stop_token stop;
    CopyPlan plan;
    GivenNames given;
    std::set<std::uint32_t> walked; // folders listed, so a folder listed inside itself is walked once
    PlanningPace pace;              // one lstat per file: a folder of thousands lets the interface in
};

PhotoSyncModel::PhotoSyncModel(ConnectedDevice &device, mtpkit::MTPStorage storage)
    : device_(&device), deviceID(device.id()), historyKey(device.historyKey()),
      deviceName_(shownName(device)),
      storage_(std::move(storage)), sources_{{QStringLiteral("DCIM"), true},
                                             {QStringLiteral("Pictures"), false},
                                             {QStringLiteral("Movies"), false},
                                             {QStringLiteral("Download"), false}} {
    const std::optional<PhotoBackupSettings> saved = PhotoBackupSettings::saved(historyKey);
    if (!saved) {
        destination_ = defaultDestination(device);
        return;
    }
    destination_ = Convert::toPath(saved->destination);
    backUpOnConnect_ = saved->onConnect;
    // Folder names match in any letter case; a saved name not offered is passed over.
    for (SourceFolder &source : sources_)
        source.enabled = std::ranges::any_of(saved->sources, [&](const QString &name) {
            return name.compare(source.name, Qt::CaseInsensitive) == 0;
        });
}

ConnectedDevice *PhotoSyncModel::device() const {
    AppModelLink *app = AppModelLink::model();
    if (device_ && (!app || app->device(deviceID)))
        return device_;
    return app ? app->readyDevice(historyKey) : nullptr;
}

ConnectedDevice *PhotoSyncModel::phone() {
    ConnectedDevice *found = device();
    if (found && found != device_) {
        device_ = found;
        deviceID = found->id();
    }
    if (found)
        deviceName_ = shownName(*found);
    return found;
}

PhotoSyncModel::~PhotoSyncModel() {
    if (phase_.kind == Phase::Kind::scanning)
        --scanning;
}

void PhotoSyncModel::setDestination(std::filesystem::path destination) {
    // Chosen anew, the folder is known by the file system it is on now.
    RememberedFolders::chosen(destination);
    if (destination == destination_)
        return;
    destination_ = std::move(destination);
    emit destinationChanged();
    if (phase_.kind == Phase::Kind::failed)
        setPhase(Phase::idle());
}

void PhotoSyncModel::setBackUpOnConnect(bool on) {
    if (on == backUpOnConnect_)
        return;
    backUpOnConnect_ = on;
    emit backUpOnConnectChanged();
}

void PhotoSyncModel::setSourceEnabled(std::size_t index, bool enabled) {
    if (index >= sources_.size() || sources_[index].enabled == enabled)
        return;
    sources_[index].enabled = enabled;
    emit sourcesChanged();
}

void PhotoSyncModel::setPhase(Phase phase) {
    if (phase == phase_)
        return;
    const bool wasScanning = phase_.kind == Phase::Kind::scanning;
    const bool isScanning = phase.kind == Phase::Kind::scanning;
    scanning += int(isScanning) - int(wasScanning);
    phase_ = std::move(phase);
    emit phaseChanged();
}

void PhotoSyncModel::setFilesChecked(long long count) {
    if (count == filesChecked_)
        return;
    filesChecked_ = count;
    emit filesCheckedChanged();
}

void PhotoSyncModel::save() {
    const QString folder = Convert::fromPath(destination_);
    Defaults::shared().set(QStringLiteral("syncDestination"), folder);
    PhotoBackupSettings settings{Convert::toQString(storage_.displayName()), {}, folder, backUpOnConnect_};
    for (const SourceFolder &source : sources_)
        if (source.enabled)
            settings.sources.push_back(source.name);
    settings.save(historyKey);
}

bool PhotoSyncModel::phoneGone() const {
    if (!device_)
        return true;
    AppModelLink *app = AppModelLink::model();
    return app && app->device(deviceID) == nullptr;
}

QCoro::Task<std::optional<CopyPlan>> PhotoSyncModel::plan() {
    const QPointer<PhotoSyncModel> self(this);
    setPhase(Phase::scanning());
    ConnectedDevice *found = phone();
    if (!found) {
        setPhase(Phase::failed(notConnected()));
        co_return std::nullopt;
    }
    // The earlier registration goes first: its end clears the line this one sets.
    looking.reset();
    looking = std::make_unique<ScanRegistration>(&AppModelLink::model, deviceID, stopAction(),
                                                 QStringLiteral("Looking for new photos…"));
    checked = ShownCount{};
    setFilesChecked(0);
    clashes.clear();
    handed = std::make_shared<HandedCopies>();

    Scan scan{self, found->mtp(), stopSource.get_token(), {}, {}, {}, {}};
    CopyPlan &plan = scan.plan;
    plan.source = CopyPlan::Source::photos();
    plan.title = QStringLiteral("Back Up Photos");
    plan.symbol = QStringLiteral("photo.on.rectangle.angled");
    plan.destination = Paths::homeRelative(Convert::fromPath(destination_));
    plan.macFolder = destination_;

    std::set<QString> wanted;
    for (const SourceFolder &source : sources_)
        if (source.enabled)
            wanted.insert(source.name.toLower());
    const Awaited<void> walked = co_await awaited([](Scan &scan, std::set<QString> wanted) -> QCoro::Task<> {
        const NamedListing top = co_await scan.self->listing(scan, mtpkit::MTPRootHandle);
        for (const MTPObject &folder : top.entries) {
            if (!scan.self)
                throw mtpkit::CancellationError();
            if (!folder.isFolder() || !wanted.contains(Convert::toQString(folder.name).toLower()))
                continue;
            PhotoSyncModel &model = *scan.self;
            co_await model.walk(scan, folder.handle, model.destination_ / folder.name,
                                Convert::toQString(model.storage_.displayName()) + u'/' +
                                    Convert::toQString(folder.name));
        }
    }(scan, std::move(wanted)));

    // Stopped: cancel() showed idle and ended the registration, and a newer scan may run.
    if (!self || scan.stop.stop_requested())
        co_return std::nullopt;
    looking.reset();
    // The last count was held back by the throttle; the clash question may stay up a while.
    setFilesChecked(checked.value);
    if (walked.failed() && (isCancellation(walked.error()) || phoneGone())) {
        setPhase(Phase::idle());
        co_return std::nullopt;
    }
    if (walked.failed()) {
        const QString message = describe(walked.error());
        setPhase(Phase::failed(message));
        plan.error = message;
    }
    co_return std::move(plan);
}

QCoro::Task<NamedListing> PhotoSyncModel::listing(Scan &scan, std::uint32_t folder) {
    NamedListing listed =
        co_await deviceCall(scan.mtp, scan.stop, [storage = storage_.id, folder](mtpkit::MTPDevice &phone) {
            return NamedListing(phone.children(storage, folder));
        });
    // Whatever the phone answered, a stopped scan, a phone that went and a model that went
    // all end the walk here, as cancelled.
    if (!scan.self || scan.stop.stop_requested() || scan.self->phoneGone())
        throw mtpkit::CancellationError();
    co_return listed;
}

QCoro::Task<> PhotoSyncModel::walk(Scan &scan, std::uint32_t folder, std::filesystem::path local,
                                   QString phonePath) {
    if (!scan.walked.insert(folder).second)
        co_return;
    const NamedListing listed = co_await listing(scan, folder);
    const NamesHere &names = listed.names;
    for (const MTPObject &entry : listed.entries) {
        if (entry.name.starts_with('.'))
            continue;
        if (scan.stop.stop_requested())
            throw mtpkit::CancellationError();
        // Only the copy's name is made safe: the phone finds the file by its own.
        const QString name = Convert::toQString(entry.name);
        std::filesystem::path url = local / Convert::toPath(names.of(name));
        QString path = phonePath + u'/' + name;
        if (entry.isFolder()) {
            co_await walk(scan, entry.handle, std::move(url), std::move(path));
            continue;
        }
        co_await scan.pace.step();
        if (!scan.self || scan.stop.stop_requested())
            throw mtpkit::CancellationError();
        if (checked.add(1))
            setFilesChecked(checked.value);
        visit(scan, entry, url, names.savedCopy(local, name), path, names);
    }
}

void PhotoSyncModel::visit(Scan &scan, const MTPObject &file, const std::filesystem::path &local,
                           const std::filesystem::path &saved, const QString &phonePath,
                           const NamesHere &names) {
    // A copy an earlier build saved under the name it gave then is this file's copy where
    // it is; a new copy still takes the safe name.
    const bool savedEarlier = saved != local && !destination(file, saved, &scan.given, &names);
    const std::optional<std::filesystem::path> target =
        savedEarlier ? std::nullopt : destination(file, local, &scan.given, &names);
    if (!target) {
        // Its copy holds the name: no other file of this scan may take it.
        scan.given.insert((savedEarlier ? saved : local).native());
        ++scan.plan.upToDate;
        return;
    }
    scan.given.insert(target->native());
    if (*target == local) {
        scan.plan.copies.push_back(copy(file, local, phonePath, false));
        return;
    }
    ++scan.plan.conflicts;
    clashes.push_back({file, local, *target, phonePath});
}

std::optional<std::filesystem::path> PhotoSyncModel::destination(const MTPObject &file,
                                                                 const std::filesystem::path &at,
                                                                 const GivenNames *given,
                                                                 const NamesHere *names) {
    const LocalName::Parts name = LocalName::split(Convert::fromPath(at.filename()));
    std::filesystem::path candidate = at;
    for (long long number = 1;; ++number) {
        const bool anothers =
            candidate != at && ((given && given->contains(candidate.native())) ||
                                (names && names->holds(Convert::fromPath(candidate.filename()))));
        if (!anothers) {
            const NameHolder holder = holderOf(candidate, file);
            if (holder == NameHolder::nothing)
                return candidate;
            if (holder == NameHolder::copy)
                return std::nullopt;
        }
        candidate = at.parent_path() / Convert::toPath(LocalName::numbered(name.stem, number, name.ext,
                                                                           LocalName::Side::thisComputer));
    }
}

PlannedCopy PhotoSyncModel::copy(const MTPObject &file, const std::filesystem::path &to,
                                 const QString &phonePath, bool mayReplace) const {
    return {phonePath, file.size,
            [file, to, mayReplace, phonePath, deviceID = deviceID, deviceName = deviceName_,
             handed = std::weak_ptr<HandedCopies>(handed)](TransferManager &transfers) {
                auto item =
                    std::make_shared<TransferItem>(TransferItem::Direction::download, deviceID,
                                                   LocalName::safe(Convert::toQString(file.name)), file.size);
                item->setObject(file);
                item->setExactDestination(to);
                item->setMayReplace(mayReplace);
                item->setDeviceName(deviceName);
                item->setPhonePath(phonePath);
                transfers.add(item);
                if (const std::shared_ptr<HandedCopies> copies = handed.lock())
                    copies->add(item);
                return item;
            },
            to,
            // A copy left to an item already on its way (an earlier backup's, copy on
            // connect's) is followed to its end, which is this file's end.
            [handed = std::weak_ptr<HandedCopies>(handed)](const std::shared_ptr<TransferItem> &item) {
                if (const std::shared_ptr<HandedCopies> copies = handed.lock())
                    copies->leave(item);
            },
            std::nullopt, file.modified};
}

QCoro::Task<> PhotoSyncModel::resolveClashes(CopyPlan &plan, std::vector<Clash> &asked,
                                             std::stop_token stop) {
    if (asked.empty())
        co_return;
    const QPointer<PhotoSyncModel> self(this);
    QString title;
    QString message;
    if (asked.size() == 1) {
        title = QStringLiteral("A different photo has the same name on your computer");
        message = ShownText::of(Convert::toQString(asked.front().obj.name)) +
                  QStringLiteral(
                      " on the phone is not the file with that name in the folder on this computer. Keep "
                      "both, replace the one on your computer, or skip it?");
    } else {
        title = QString::number(asked.size()) +
                QStringLiteral(" photos have the same names as different files on your computer");
        message = QStringLiteral("Keep both, replace the ones on your computer, or skip them?");
    }
    const int choice = co_await Notice::askAbout(
        historyKey, title, message, {},
        {QStringLiteral("Keep Both"), QStringLiteral("Replace"), QStringLiteral("Skip")},
        Notice::Style::warning, stop); // Stop takes the question away with the backup
    if (!self || stop.stop_requested())
        co_return;
    applyClashChoice(choice, plan, asked);
}

void PhotoSyncModel::applyClashChoice(int choice, CopyPlan &plan, std::vector<Clash> &asked) const {
    if (choice != 0 && choice != 1)
        return;
    const bool replace = choice == 1;
    for (const Clash &clash : asked) {
        plan.copies.push_back(copy(clash.obj, replace ? clash.url : clash.beside, clash.phonePath, replace));
        --plan.conflicts;
    }
    asked.clear();
}

void PhotoSyncModel::start() {
    save();
    // Not awaited: the work runs on by itself and holds the model until it ends.
    run(shared_from_this());
}

QCoro::Task<> PhotoSyncModel::run(std::shared_ptr<PhotoSyncModel> model) {
    try {
        const std::stop_token stop = model->stopSource.get_token();
        std::optional<CopyPlan> plan = co_await model->plan();
        if (!plan || stop.stop_requested())
            co_return;
        // This backup's own: a backup started later asks about its own clashes.
        std::vector<Clash> asked = std::exchange(model->clashes, {});
        // The question and the drive checks are stopped as the scan was: a backup the
        // user stopped, or whose phone went, queues nothing.
        const ScanRegistration handOver(&AppModelLink::model, model->deviceID, model->stopAction());
        co_await model->resolveClashes(*plan, asked, stop);
        AppModelLink *app = AppModelLink::model();
        if (stop.stop_requested())
            co_return;
        ConnectedDevice *phone = model->phone();
        if (!app || !phone) {
            model->setPhase(Phase::failed(notConnected()));
            co_return;
        }
        const std::optional<QString> scanError = plan->error;
        // Taken out here as the copy runs would, so the phase counts only what copies and
        // tells what the drive cannot hold.
        app->copyReports().driveProblem(*plan);
        const std::optional<QString> problem =
            co_await app->copyReports().startAfterChecks({*plan}, *phone, false, stop);
        if (stop.stop_requested())
            co_return;
        if (problem) {
            model->setPhase(Phase::failed(*problem));
        } else if (!scanError) {
            model->setPhase(model->handedOver(*plan));
            model->followCopies(std::move(*plan));
        }
    } catch (...) {
        qCWarning(logAutoCopy) << "The photo backup ended with an error:"
                               << describe(std::current_exception());
    }
}

PhotoSyncModel::Phase PhotoSyncModel::handedOver(const CopyPlan &plan) const {
    Phase phase = Phase::finished(static_cast<int>(handed->items().size()), handed->bytes(),
                                  plan.upToDate + handed->alreadyHere(), plan.conflicts,
                                  plan.error.value_or(QString()));
    phase.underWay = static_cast<int>(handed->leftTo().size());
    return phase;
}

void PhotoSyncModel::followCopies(CopyPlan plan) {
    // The copies are the model's handed ones, which go (and stop being followed) with the
    // next plan(); `this` outlives them.
    handed->follow([this, plan = std::move(plan)] { copiesEnded(plan); });
}

void PhotoSyncModel::copiesEnded(const CopyPlan &plan) {
    // Stopped, or another backup under way: the phase is no longer this backup's.
    if (phase_.kind != Phase::Kind::finished)
        return;
    using Kind = TransferItem::State::Kind;
    // Only the backup's own copies: those left to earlier runs are their reports' to tell.
    const std::vector<HandedCopies::Item> &items = handed->items();
    if (std::ranges::any_of(items, [](const auto &item) { return item->state().kind == Kind::failed; })) {
        const CopyReports::Job job{deviceName_, historyKey, {{plan, items, 0}}, false, {}};
        // Told on the sheet, which stands in front of Transfers: its own Back Up copies
        // them again.
        const std::optional<RunReport> report = RunReport::of(job, RunReport::Retry::byBackingUp);
        setPhase(Phase::failed(report->title + QStringLiteral(". ") + report->message));
        return;
    }
    // Counted as the report of the copy runs counts them, so that the two tell one figure.
    const RunReport::Counts counts = RunReport::Counts::of(items);
    Phase copied = phase_;
    copied.copied = true;
    copied.queued = static_cast<int>(counts.completed);
    copied.bytes = counts.bytes;
    copied.cancelled = static_cast<int>(counts.cancelled);
    // Every copy was cancelled in Transfers: nothing is being copied, and nothing was.
    setPhase(copied.queued > 0 || copied.underWay > 0 ? std::move(copied) : Phase::idle());
}

std::function<void()> PhotoSyncModel::stopAction() {
    return [self = QPointer<PhotoSyncModel>(this)] {
        if (self)
            self->cancel();
    };
}

void PhotoSyncModel::cancel() {
    stopSource.request_stop();
    stopSource = std::stop_source();
    looking.reset();
    clashes.clear();
    setPhase(Phase::idle());
}

} // namespace corvane
