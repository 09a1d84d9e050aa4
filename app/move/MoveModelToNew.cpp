#include "app/move/MoveModel.h"

#include "app/appbackup/PlanUploads.h"
#include "app/autocopy/AppModelLink.h"
#include "app/phones/PhonePathError.h"
#include "app/phones/ShownName.h"
#include "app/platform/Caught.h"
#include "app/platform/Convert.h"
#include "app/platform/DeviceCall.h"
#include "app/transfers/LocalName.h"

#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/CancellationError.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;
using mtpkit::MTPObject;

namespace {

// How names are matched on both sides: lower-cased and composed, so a name stored
// decomposed here equals the same name stored composed on the phone.
QString key(const QString &name) { return name.toLower().normalized(QString::NormalizationForm_C); }

bool isFolder(const fs::path &path) {
    std::error_code ignored;
    return fs::is_directory(fs::symlink_status(path, ignored));
}

bool anythingAt(const fs::path &path) {
    std::error_code ignored;
    return fs::exists(fs::symlink_status(path, ignored));
}

// A file of ours rather than of the move: a partial download, or a chat backup increment
// the full backup beside it has replaced.
bool passedOver(const fs::path &file) {
    const std::string name = file.filename().string();
    return name == ".DS_Store" || LocalName::ownedPartialParts(name) || BackupApp::isLeftOver(file);
}

} // namespace

std::vector<MoveModel::Place> MoveModel::places(const PhoneMove &move, const QString &storageName) {
    std::vector<Place> places;
    const fs::path root = Convert::toPath(move.folder);
    std::vector<QString> tops;
    std::error_code error;
    for (fs::directory_iterator entry(root / "Files", error), end; !error && entry != end;
         entry.increment(error))
        if (fs::is_directory(entry->symlink_status(error)))
            tops.push_back(Convert::fromPath(entry->path().filename()));
    std::ranges::sort(tops, [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    for (const QString &name : tops)
        places.push_back({root / "Files" / Convert::toPath(name), storageName + u'/' + name, name, false});
    for (const BackupApp &app : BackupApp::all()) {
        for (const BackupApp::Folder &folder : app.folders) {
            const fs::path local = root / "Apps" / Convert::toPath(LocalName::safe(app.name)) /
                                   Convert::toPath(LocalName::safe(folder.macName));
            if (anythingAt(local) && !folder.phonePaths.empty())
                places.push_back({local, storageName + u'/' + folder.phonePaths.front(), app.name, true});
        }
    }
    return places;
}

void MoveModel::copyToNew(AppModelLink &model) {
    if (!chosenMove_)
        return;
    if (!phone()) {
        phoneAway();
        return;
    }
    startTask([weak = weak_from_this(), run = runs + 1, link = &model, move = *chosenMove_](
                  std::stop_token stop) { return toNew(weak, run, link, move, std::move(stop)); });
}

QCoro::Task<> MoveModel::toNew(std::weak_ptr<MoveModel> weak, std::uint64_t run, AppModelLink *model,
                               PhoneMove move, std::stop_token stop) {
    std::shared_ptr<MoveModel> self = weak.lock();
    const QPointer<ConnectedDevice> phone = self ? self->device : nullptr;
    if (!self || !phone)
        co_return;
    self->setPhase(Phase::working());
    self->resetCount();
    CopyPlan plan;
    plan.source = CopyPlan::Source::move();
    plan.title = QStringLiteral("Move to New Phone");
    plan.symbol = QStringLiteral("arrow.right.arrow.left.circle");
    plan.destination = shownName(*phone);
    const auto counted = [weak] {
        if (const std::shared_ptr<MoveModel> counting = weak.lock())
            counting->countChecked();
    };
    try {
        for (const Place &place : readPlaces(move, Convert::toQString(self->storage.displayName()))) {
            if (!phone)
                throw mtpkit::CancellationError();
            // A link where a folder of the move should be is not followed.
            if (!isFolder(place.local))
                throw std::system_error(ENOTDIR, std::generic_category(), place.local.string());
            const std::uint32_t folder = co_await phone->makeFolders(place.phonePath, stop);
            if (!phone)
                throw mtpkit::CancellationError();
            co_await planUploads(*phone, place.local, self->storage.id, folder, place.phonePath, plan,
                                 counted, stop);
        }
    } catch (...) {
        self->endCut(run, std::current_exception());
        co_return;
    }
    if (!self->isCurrent(run))
        co_return;
    std::uint64_t bytes = 0;
    for (const PlannedCopy &copy : plan.copies)
        bytes += copy.bytes;
    self->setPhase(Phase::queued(static_cast<long long>(plan.copies.size()), bytes, plan.upToDate));
    if (phone && AppModelLink::model() == model)
        model->copyReports().start({plan}, *phone, true);
}

void MoveModel::check() {
    if (!chosenMove_)
        return;
    if (!phone()) {
        phoneAway();
        return;
    }
    startTask([weak = weak_from_this(), run = runs + 1, move = *chosenMove_](std::stop_token stop) {
        return checkMove(weak, run, move, std::move(stop));
    });
}

void MoveModel::endCut(std::uint64_t run, const std::exception_ptr &error) {
    if (!isCurrent(run))
        return;
    if (!attached())
        phoneAway();
    else if (const auto *unread = caught<fs::filesystem_error>(error))
        setPhase(Phase::failed(unreadText(*unread)));
    else
        endWith(error);
}

QCoro::Task<> MoveModel::checkMove(std::weak_ptr<MoveModel> weak, std::uint64_t run, PhoneMove move,
                                   std::stop_token stop) {
    std::shared_ptr<MoveModel> self = weak.lock();
    if (!self || !self->device)
        co_return;
    self->setPhase(Phase::working());
    self->resetCount();
    Check result;
    try {
        const std::vector<Place> places = readPlaces(move, Convert::toQString(self->storage.displayName()));
        if (const std::vector<QString> absent = notCopied(move, places); !absent.empty()) {
            self->setPhase(Phase::failed(notCopiedText(absent)));
            co_return;
        }
        for (const Place &place : places)
            co_await self->checkPlace(place, result, stop);
    } catch (...) {
        self->endCut(run, std::current_exception());
        co_return;
    }
    if (self->isCurrent(run))
        self->setPhase(Phase::checked(std::move(result)));
}

QCoro::Task<> MoveModel::checkPlace(const Place &place, Check &result, std::stop_token stop) {
    const std::map<QString, std::uint64_t> phone = co_await phoneFiles(place.phonePath, stop);
    // A place may hold many thousands of files, on a drive that may be slow: the main
    // thread does not wait for them.
    const std::vector<MacFile> files =
        co_await queueCall(lendQueue(), stop, [local = place.local] { return macFiles(local); });
    for (const MacFile &file : files) {
        if (stop.stop_requested())
            throw mtpkit::CancellationError();
        countChecked();
        ++result.files;
        result.bytes += file.size;
        const auto there = phone.find(file.path);
        if (there != phone.end() && (place.isApp || there->second == file.size))
            continue;
        const auto gap = std::ranges::find(result.missing, place.label, &Check::Gap::place);
        if (gap == result.missing.end()) {
            result.missing.push_back({place.label, 1, file.size});
        } else {
            ++gap->count;
            gap->bytes += file.size;
        }
    }
}

std::vector<MoveModel::Place> MoveModel::readPlaces(const PhoneMove &move, const QString &storageName) {
    const fs::path root = Convert::toPath(move.folder);
    // A move folder on a drive that left, or one this account cannot read, is no move
    // without files: what cannot be read is reported, never taken for nothing.
    listable(root);
    for (const char *part : {"Files", "Apps"})
        if (anythingAt(root / part))
            listable(root / part);
    return places(move, storageName);
}

void MoveModel::listable(const fs::path &folder) {
    std::error_code error;
    fs::directory_iterator(folder, error);
    if (error)
        throw fs::filesystem_error("listing", folder, error);
}

std::vector<QString> MoveModel::notCopied(const PhoneMove &move, const std::vector<Place> &places) {
    const auto placed = [&](const QString &label, bool isApp) {
        return std::ranges::any_of(
            places, [&](const Place &place) { return place.label == label && place.isApp == isApp; });
    };
    std::vector<QString> absent;
    for (const QString &name : move.chosenFolders.value_or(std::vector<QString>()))
        if (!placed(name, false))
            absent.push_back(name);
    for (const QString &id : move.chosenApps.value_or(std::vector<QString>())) {
        const std::vector<BackupApp> &table = BackupApp::all();
        const auto app = std::ranges::find(table, id, &BackupApp::id);
        if (app != table.end() && !placed(app->name, true))
            absent.push_back(app->name);
    }
    return absent;
}

QString MoveModel::notCopiedText(const std::vector<QString> &absent) {
    QStringList quoted;
    for (const QString &name : absent)
        quoted << u'\u201c' + name + u'\u201d';
    return quoted.join(QStringLiteral(", ")) +
           (absent.size() == 1 ? QStringLiteral(" was chosen for this move but isn't in its folder")
                               : QStringLiteral(" were chosen for this move but aren't in its folder")) +
           QStringLiteral(": copy from the old phone again, then check.");
}

QString MoveModel::unreadText(const fs::filesystem_error &error) {
    return QStringLiteral("Couldn't read \u201c") + Convert::fromPath(error.path1()) +
           QStringLiteral("\u201d on this computer (") + QString::fromStdString(error.code().message()) +
           QStringLiteral("), so what is there wasn't compared. Keep your old phone until it can be read.");
}

QCoro::Task<std::map<QString, std::uint64_t>> MoveModel::phoneFiles(QString phonePath, std::stop_token stop) {
    std::map<QString, std::uint64_t> files;
    const QPointer<ConnectedDevice> phone = device;
    if (!phone)
        throw mtpkit::CancellationError();
    ConnectedDevice::Location top;
    try {
        top = co_await phone->locate(phonePath, stop);
    } catch (const PhonePathError &) {
        co_return files;
    }
    if (top.object && !top.object->isFolder())
        co_return files;
    // Folders still to list, with their relative paths; each handle once.
    std::vector<std::pair<std::uint32_t, QString>> folders{{top.handle, QString()}};
    std::set<std::uint32_t> walked;
    while (!folders.empty()) {
        const auto [handle, prefix] = folders.back();
        folders.pop_back();
        if (!walked.insert(handle).second)
            continue;
        if (!phone)
            throw mtpkit::CancellationError();
        const std::vector<MTPObject> children = co_await deviceCall(
            phone->mtp(), stop, [id = top.storage.id, handle = handle](mtpkit::MTPDevice &mtp) {
                return mtp.children(id, handle);
            });
        for (const MTPObject &child : children) {
            if (stop.stop_requested())
                throw mtpkit::CancellationError();
            const QString name = key(Convert::toQString(child.name));
            const QString path = prefix.isEmpty() ? name : prefix + u'/' + name;
            if (child.isFolder())
                folders.emplace_back(child.handle, path);
            else
                files[path] = child.size;
        }
    }
    co_return files;
}

std::vector<MoveModel::MacFile> MoveModel::macFiles(const fs::path &folder) {
    std::vector<MacFile> files;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    if (!error && status.type() == fs::file_type::not_found)
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    // A link where a place should be is not followed, and is not read either.
    else if (!error && !fs::is_directory(status))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        throw fs::filesystem_error("listing", folder, error);
    // The folder the walk goes into next, which is the one an error in that step names.
    fs::path reading = folder;
    fs::recursive_directory_iterator entry(folder, error);
    for (const fs::recursive_directory_iterator end; !error && entry != end; entry.increment(error)) {
        const fs::file_status kind = entry->symlink_status(error);
        if (error)
            break;
        if (fs::is_directory(kind))
            reading = entry->path();
        if (!fs::is_regular_file(kind) || passedOver(entry->path()))
            continue;
        std::error_code facts;
        const std::uintmax_t size = entry->file_size(facts);
        files.push_back({key(Convert::fromPath(entry->path().lexically_relative(folder).generic_string())),
                         facts ? 0 : static_cast<std::uint64_t>(size)});
    }
    if (error)
        throw fs::filesystem_error("listing", reading, error);
    return files;
}

} // namespace corvane
