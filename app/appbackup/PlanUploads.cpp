#include "app/appbackup/PlanUploads.h"

#include <QPointer>

#include "app/appbackup/BackupApp.h"
#include "app/appbackup/NamesOnPhone.h"
#include "app/autocopy/LocalFolder.h"
#include "app/autocopy/PhoneListing.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Convert.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/PlanningPace.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/MacDrive.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include "MTPKit/codec/MTPNewObjectInfo.h"
#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/runtime/CancellationError.h"
#include "app/phones/ShownName.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {

namespace {

using mtpkit::MTPDevice;
using mtpkit::MTPObject;

// A partial download an interrupted copy left, or a drive's write test: ours, never the
// person's, so never copied to a phone.
bool isOurWorkingFile(const std::string &name) {
    return name == MacDrive::speedTestName || LocalName::ownedPartialParts(name).has_value();
}

struct Walk {
    QPointer<ConnectedDevice> device;
    std::shared_ptr<MTPDevice> mtp;
    std::uint64_t deviceID;
    std::uint32_t storage;
    CopyPlan &plan;
    const std::function<void()> &checked;
    std::stop_token stop;
    PlanningPace pace;
    std::vector<QString> *conflicting = nullptr;
};

// A name the phone holds for something else: counted, and named where the caller asks.
void conflict(Walk &walk, const QString &phonePath) {
    ++walk.plan.conflicts;
    if (walk.conflicting)
        walk.conflicting->push_back(phonePath);
}

// A phone folder's listing, by name as the phone compares names and by exact name.
struct OnPhone {
    explicit OnPhone(std::vector<MTPObject> listed) : byName(std::move(listed)) {
        // The first object of a name stands for it, as in the phone's listing order.
        for (const MTPObject &object : byName.listed())
            exactly.try_emplace(object.name, &object);
    }

    // The object of exactly this name; null when there is none.
    const MTPObject *named(const QString &name) const {
        const auto found = exactly.find(Convert::toStdString(name));
        return found == exactly.end() ? nullptr : found->second;
    }

    void add(MTPObject object) {
        const MTPObject &kept = byName.add(std::move(object));
        exactly.try_emplace(kept.name, &kept);
    }

    PhoneListing byName;
    std::unordered_map<std::string, const MTPObject *> exactly;
};

QCoro::Task<std::unique_ptr<OnPhone>> listing(const Walk &walk, std::uint32_t parent) {
    co_return std::make_unique<OnPhone>(
        co_await deviceCall(walk.mtp, walk.stop, [storage = walk.storage, parent](MTPDevice &phone) {
            return phone.children(storage, parent);
        }));
}

// Where an entry of a folder here stands on the phone: the phone's object for it, if any,
// and the name it has or goes under there. A name alike to another of the folder is the
// phone's object of its own name, or of the name copying gives it; it goes under that name
// unless the phone holds it in another case, which is a clash.
struct Counterpart {
    const MTPObject *match = nullptr;
    QString name;
    bool clash = false;
};

Counterpart counterpartOf(const OnPhone &onPhone, const NamesOnPhone &names, const QString &name) {
    const std::optional<QString> twin = names.twin(name);
    if (!twin)
        return {onPhone.byName.counterpart(name), name, false};
    for (const QString &candidate : {name, *twin})
        if (const MTPObject *exact = onPhone.named(candidate))
            return {exact, candidate, false};
    return {nullptr, *twin, onPhone.byName.counterpart(*twin) != nullptr};
}

// Queues the upload of one planned file, at its size when the copy run starts.
PlannedCopy::Enqueue uploadOf(const Walk &walk, std::filesystem::path source, QString name,
                              std::uint32_t parent, QString phonePath) {
    return
        [device = walk.device, deviceID = walk.deviceID, storage = walk.storage, source = std::move(source),
         name = std::move(name), parent, phonePath = std::move(phonePath)](TransferManager &transfers) {
            struct stat facts {};
            const std::uint64_t size =
                ::lstat(source.c_str(), &facts) == 0 ? static_cast<std::uint64_t>(facts.st_size) : 0;
            auto item = std::make_shared<TransferItem>(TransferItem::Direction::upload, deviceID, name, size);
            item->setSource(source);
            item->setStorageID(storage);
            item->setParentHandle(parent);
            item->setReplaces(std::nullopt);
            if (device)
                item->setDeviceName(shownName(*device));
            item->setPhonePath(phonePath);
            transfers.add(item);
            return item;
        };
}

QCoro::Task<> planFolder(Walk &walk, const LocalFolder &folder, std::uint32_t parent, QString phonePath) {
    std::vector<LocalFolder::Entry> entries = folder.entries();
    std::erase_if(entries, [](const LocalFolder::Entry &entry) { return entry.bytes == ".DS_Store"; });
    if (entries.empty())
        co_return;
    std::vector<QString> entryNames;
    for (const LocalFolder::Entry &entry : entries)
        entryNames.push_back(entry.name);
    const NamesOnPhone names(entryNames);
    std::unique_ptr<OnPhone> onPhone = co_await listing(walk, parent);
    for (const LocalFolder::Entry &entry : entries) {
        co_await walk.pace.step();
        if (walk.stop.stop_requested())
            throw mtpkit::CancellationError();
        const struct stat facts = folder.facts(entry);
        const std::filesystem::path source = folder.path() / entry.bytes;
        const Counterpart there = counterpartOf(*onPhone, names, entry.name);
        const MTPObject *match = there.match;
        const QString childPath = phonePath + '/' + there.name;
        if (S_ISDIR(facts.st_mode)) {
            if (folder.encloses(facts))
                continue;
            if ((match && !match->isFolder()) || there.clash) {
                conflict(walk, phonePath + '/' + entry.name);
                continue;
            }
            const LocalFolder subfolder = folder.subfolder(entry);
            std::uint32_t handle = 0;
            if (match) {
                handle = match->handle;
            } else {
                const std::string name = Convert::toStdString(there.name);
                handle = co_await deviceCall(walk.mtp, walk.stop,
                                             [storage = walk.storage, parent, name](MTPDevice &phone) {
                                                 return phone.createFolder(storage, parent, name);
                                             });
                // The listing held learns of the folder from its creation: listing the
                // parent again for each new folder would read it whole each time.
                onPhone->add(
                    mtpkit::MTPNewObjectInfo::folder(walk.storage, parent, name, std::nullopt).made(handle));
            }
            co_await planFolder(walk, subfolder, handle, childPath);
            continue;
        }
        // Reading a pipe, a socket or a device would wait for ever or never end.
        if (!S_ISREG(facts.st_mode) || BackupApp::isLeftOver(source) || isOurWorkingFile(entry.bytes))
            continue;
        walk.checked();
        if (!match && !there.clash)
            walk.plan.copies.push_back({childPath, static_cast<std::uint64_t>(facts.st_size),
                                        uploadOf(walk, source, there.name, parent, childPath)});
        else if (match && !match->isFolder() && match->size == static_cast<std::uint64_t>(facts.st_size))
            ++walk.plan.upToDate;
        else
            conflict(walk, phonePath + '/' + entry.name);
    }
}

} // namespace

QCoro::Task<> planUploads(ConnectedDevice &device, std::filesystem::path from, std::uint32_t storage,
                          std::uint32_t parent, QString phonePath, CopyPlan &into,
                          std::function<void()> checked, std::stop_token stop,
                          std::vector<QString> *conflicting) {
    const LocalFolder folder = LocalFolder::open(from);
    Walk walk{&device, device.mtp(), device.id(), storage, into, checked, std::move(stop), {}, conflicting};
    co_await planFolder(walk, folder, parent, std::move(phonePath));
}

} // namespace corvane
