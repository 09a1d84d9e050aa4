#include "app/move/MoveModel.h"

#include "app/appbackup/PlanUploads.h"
#include "app/autocopy/AppModelLink.h"
#include "app/phones/PhonePathError.h"
#include "app/phones/ShownName.h"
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
    task.start([weak = weak_from_this(), link = &model, move = *chosenMove_](std::stop_token stop) {
        return toNew(weak, link, move, std::move(stop));
    });
}

QCoro::Task<> MoveModel::toNew(std::weak_ptr<MoveModel> weak, AppModelLink *model, PhoneMove move,
                               std::stop_token stop) {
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
        for (const Place &place : places(move, Convert::toQString(self->storage.displayName()))) {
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
        self->endWith(std::current_exception());
        co_return;
    }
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
    task.start([weak = weak_from_this(), move = *chosenMove_](std::stop_token stop) {
        return checkMove(weak, move, std::move(stop));
    });
}

QCoro::Task<> MoveModel::checkMove(std::weak_ptr<MoveModel> weak, PhoneMove move, std::stop_token stop) {
    std::shared_ptr<MoveModel> self = weak.lock();
    if (!self || !self->device)
        co_return;
    self->setPhase(Phase::working());
    self->resetCount();
    Check result;
    try {
        for (const Place &place : places(move, Convert::toQString(self->storage.displayName()))) {
            const std::map<QString, std::uint64_t> phone = co_await self->phoneFiles(place.phonePath, stop);
            for (const MacFile &file : macFiles(place.local)) {
                if (stop.stop_requested())
                    throw mtpkit::CancellationError();
                self->countChecked();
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
    } catch (...) {
        self->endWith(std::current_exception());
        co_return;
    }
    self->setPhase(Phase::checked(std::move(result)));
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
    if (!isFolder(folder))
        return files;
    fs::recursive_directory_iterator entry(folder, fs::directory_options::skip_permission_denied, error);
    for (const fs::recursive_directory_iterator end; !error && entry != end; entry.increment(error)) {
        std::error_code facts;
        const fs::file_status status = entry->symlink_status(facts);
        if (facts || !fs::is_regular_file(status) || passedOver(entry->path()))
            continue;
        const std::uintmax_t size = entry->file_size(facts);
        files.push_back({key(Convert::fromPath(entry->path().lexically_relative(folder).generic_string())),
                         facts ? 0 : static_cast<std::uint64_t>(size)});
    }
    return files;
}

} // namespace corvane
