/*
 * Adds up what the files of one phone storage take, walking it depth first from the root and
 * showing totals along the way. scan starts run, which awaits walk; walk lists a folder, recurses
 * into its subfolders and hands files it has not met before to visit, which updates the running
 * totals in Walk. publishCounts copies those into the fields behind the signals, during the walk
 * whenever the shown count says so and once more in finish. finish also looks for copies of the
 * largest files on this computer, and runs after a cancelled or failed walk too, so partial totals
 * stay shown.
 */
#include "app/storage/PhoneStorageModel.h"

#include "app/appbackup/AppBackupSettings.h"
#include "app/appbackup/BackupApp.h"
#include "app/autocopy/PhotoBackupSettings.h"
#include "app/platform/Awaited.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Caught.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeviceCall.h"
#include "app/transfers/LocalFile.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/NamedListing.h"
#include "app/transfers/NamesHere.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"

#include <algorithm>
#include <set>

namespace corvane {

namespace fs = std::filesystem;
using mtpkit::MTPObject;

namespace {

constexpr std::size_t largestKept = 20;

const std::vector<QString> chatFolders{"WhatsApp",     "WhatsApp Business", "Telegram", "Signal",
                                       "com.whatsapp", "org.telegram",      "Messenger"};
// These sets are searched for the exact text, so an extension matches only in lower case and
// without its dot.
const std::set<std::string> audioExtensions{"mp3", "m4a",  "aac", "ogg", "opus",
                                            "wav", "flac", "amr", "3ga", "wma"};
const std::set<std::string> documentExtensions{"pdf", "doc",  "docx",  "xls",     "xlsx",
                                               "ppt", "pptx", "txt",   "rtf",     "epub",
                                               "csv", "odt",  "pages", "numbers", "key"};
const std::set<std::string> archiveExtensions{"apk", "apks", "xapk", "zip", "rar", "7z", "obb", "tar", "gz"};

// Where the copy of a phone file is below a folder here, the copy of the phone folder the
// last `depth` parts of its path are in, each named as the backups name their copies; the
// file is looked for under the name an earlier build saved it under too. An empty path
// where the file has no such parts.
fs::path below(fs::path folder, const PhoneStorageModel::BigFile &file, qsizetype depth) {
    // last() and back() below need at least one part and no more than the path has.
    if (depth < 1 || depth > file.here.size())
        return {};
    // With the parts DCIM, Camera, a.jpg and a depth of 2, the folder becomes folder/Camera and
    // a.jpg is looked up in it.
    const QStringList parts = file.here.last(depth);
    for (const QString &part : parts.first(parts.size() - 1))
        folder /= Convert::toPath(part);
    return NamesHere::savedCopy(folder, parts.back(), file.earlier);
}

// Size alone decides; the contents are not read. A copy that yields no facts counts as absent.
bool copyOfSize(const fs::path &copy, std::uint64_t size) {
    const std::optional<LocalFile::Info> facts = LocalFile::stat(copy);
    return facts && facts->size == size;
}

std::vector<PhoneStorageModel::Folder> sorted(const std::map<QString, PhoneStorageModel::Folder> &totals) {
    std::vector<PhoneStorageModel::Folder> folders;
    for (const auto &[name, folder] : totals)
        folders.push_back(folder);
    // The map hands the folders over by name, and a stable sort keeps that order among equal
    // sizes. Equal totals thus always give the same list, which the comparison in publishCounts
    // relies on.
    std::ranges::stable_sort(folders, [](const auto &a, const auto &b) { return a.bytes > b.bytes; });
    return folders;
}

} // namespace

// One walk: the running counts and what it has entered.
struct PhoneStorageModel::Walk {
    std::stop_token stop;
    long long fileCount = 0;
    std::uint64_t bytesCounted = 0;
    std::map<Category, std::uint64_t> kinds;
    std::map<QString, Folder> folders;
    std::vector<BigFile> largest;
    // Handles of folders and files alike, so that nothing is counted twice.
    std::set<std::uint32_t> entered;
};

QString PhoneStorageModel::title(Category category) {
    switch (category) {
    case Category::photos:
        return QStringLiteral("Photos");
    case Category::videos:
        return QStringLiteral("Videos");
    case Category::chats:
        return QStringLiteral("Chat media");
    case Category::audio:
        return QStringLiteral("Music and recordings");
    case Category::documents:
        return QStringLiteral("Documents");
    case Category::apps:
        return QStringLiteral("Downloaded apps and archives");
    case Category::other:
        break;
    }
    return QStringLiteral("Other files");
}

PhoneStorageModel::PhoneStorageModel(ConnectedDevice &device, mtpkit::MTPStorage storage)
    : phone(device), device(&device), storage(std::move(storage)) {}

std::uint64_t PhoneStorageModel::unseen() const {
    // Used space that no counted file explains. With a capacity of 100, 40 free and 45 counted, 60
    // are used and 15 unseen. Both steps stop at 0, as the unsigned subtraction would otherwise
    // wrap when the phone reports more free space than capacity or the count exceeds the used
    // space.
    const std::uint64_t used =
        storage.freeSpace < storage.capacity ? storage.capacity - storage.freeSpace : 0;
    return counted_ < used ? used - counted_ : 0;
}

void PhoneStorageModel::scan() {
    // One walk per model: a later call does nothing, even after cancel.
    if (std::exchange(started, true))
        return;
    // The model must already be held by a shared_ptr, or run finds nothing to lock and returns at
    // once. run then holds the model until the walk has ended.
    task.start([weak = weak_from_this()](std::stop_token stop) { return run(weak, std::move(stop)); });
}

void PhoneStorageModel::cancel() { task.cancel(); }

ConnectedDevice *PhoneStorageModel::phoneToGoOnWith() {
    ConnectedDevice *now = phone.current();
    const QString away = describe(std::make_exception_ptr(mtpkit::MTPError::notConnected()));
    // Set and signalled only when the message changes, so repeated calls while the phone is away
    // emit once.
    if (now == nullptr && error_ != away) {
        error_ = away;
        emit errorChanged();
    }
    return now;
}

QCoro::Task<> PhoneStorageModel::run(std::weak_ptr<PhoneStorageModel> weak, std::stop_token stop) {
    const std::shared_ptr<PhoneStorageModel> self = weak.lock();
    if (!self)
        co_return;
    Walk walk{stop, 0, 0, {}, {}, {}, {}};
    const Awaited<void> walked =
        co_await awaited(self->walk(walk, mtpkit::MTPRootHandle, QString(), std::nullopt, {}));
    // A cancelled walk is no error to show, and neither is a failure that arrives after the stop
    // was requested.
    if (walked.failed() && !isCancellation(walked.error()) && !stop.stop_requested()) {
        self->error_ = describe(walked.error());
        emit self->errorChanged();
    }
    self->finish(walk);
}

QCoro::Task<> PhoneStorageModel::walk(Walk &walk, std::uint32_t folder, QString path,
                                      std::optional<QString> top, QStringList here) {
    // A folder reached a second time, also through a loop in what the phone reports, ends here
    // instead of recursing without end.
    if (!walk.entered.insert(folder).second)
        co_return;
    // Checked for each folder, as the connection can go away while an earlier listing is awaited.
    if (!device)
        throw mtpkit::MTPError::notConnected();
    const Awaited<NamedListing> listed = co_await awaited(
        deviceCall(device->mtp(), walk.stop, [id = storage.id, folder](mtpkit::MTPDevice &phone) {
            return NamedListing(phone.children(id, folder));
        }));
    if (listed.failed()) {
        // Android keeps some folders private; the rest of the storage is still counted.
        const auto *refused = caught<mtpkit::MTPError>(listed.error());
        // Only a refusal the phone itself answered, below the root, is skipped. A refused root
        // leaves nothing to count, and other errors, such as a lost connection or a cancellation,
        // end the whole walk.
        if (!refused || refused->kind() != mtpkit::MTPError::Kind::response || path.isEmpty())
            std::rethrow_exception(listed.error());
        ++skippedFolders_;
        emit skippedFoldersChanged();
        co_return;
    }
    const NamesHere &names = listed.value().names;
    for (const MTPObject &child : listed.value().entries) {
        if (walk.stop.stop_requested())
            throw mtpkit::CancellationError();
        const QString name = Convert::toQString(child.name);
        const QString childPath = path.isEmpty() ? name : path + u'/' + name;
        if (child.isFolder()) {
            // The first folder below the root stays the top for everything under it: Camera in
            // DCIM is still walked with DCIM. The recursion is awaited, so one listing is asked
            // for at a time.
            co_await this->walk(walk, child.handle, childPath, top ? top : name,
                                here + QStringList{names.of(name)});
            continue;
        }
        if (!walk.entered.insert(child.handle).second)
            continue;
        visit(walk, {child, childPath, false, here + QStringList{names.of(name)}, names.earlier(name)},
              top.value_or(QStringLiteral("(Top level)")));
    }
}

void PhoneStorageModel::visit(Walk &walk, BigFile file, const QString &top) {
    // Size, category and folder name are taken from the file before it is moved into the largest
    // list below.
    const std::uint64_t size = file.object.size;
    ++walk.fileCount;
    walk.bytesCounted += size;
    walk.kinds[category(file.object, file.path)] += size;
    const QString name = folderName(top, file.path);
    Folder &folder = walk.folders.try_emplace(name, Folder{name, 0, 0}).first->second;
    folder.bytes += size;
    ++folder.files;
    // The list is kept sorted, largest first, so its last entry is the one to beat. A 21st file
    // goes in, the list is sorted and the smallest drops out. Of equal sizes the one met first
    // stays.
    if (walk.largest.size() < largestKept || walk.largest.back().object.size < size) {
        walk.largest.push_back(std::move(file));
        std::ranges::stable_sort(
            walk.largest, [](const BigFile &a, const BigFile &b) { return a.object.size > b.object.size; });
        if (walk.largest.size() > largestKept)
            walk.largest.pop_back();
    }
    if (shown.add(1))
        publishCounts(walk);
}

void PhoneStorageModel::publishCounts(const Walk &walk) {
    // Each signal goes out only when its own value has changed.
    if (files_ != walk.fileCount) {
        files_ = walk.fileCount;
        emit filesChanged();
    }
    if (counted_ != walk.bytesCounted) {
        counted_ = walk.bytesCounted;
        emit countedChanged();
    }
    if (byCategory_ != walk.kinds) {
        byCategory_ = walk.kinds;
        emit byCategoryChanged();
    }
    if (std::vector<Folder> folders = sorted(walk.folders); folders != folders_) {
        folders_ = std::move(folders);
        emit foldersChanged();
    }
}

void PhoneStorageModel::finish(Walk &walk) {
    publishCounts(walk);
    // Looked up only now, so the disk is asked about at most 20 files and not about those pushed
    // out of the list. Without a connection they count as not copied.
    for (BigFile &file : walk.largest)
        file.onMac = device && isOnMac(file, *device, storage);
    largest_ = std::move(walk.largest);
    emit largestChanged();
    scanning_ = false;
    emit scanningChanged();
}

PhoneStorageModel::Category PhoneStorageModel::category(const MTPObject &object, const QString &path) {
    // Comes before the file types, so a picture in a chat folder is chat media and not a photo.
    // Whole folder names are matched, with their case: Signal/a.jpg and DCIM/Signal/a.jpg count,
    // Signals/a.jpg does not.
    for (const QString &folder : chatFolders)
        if (path.contains(u'/' + folder + u'/') || path.startsWith(folder + u'/'))
            return Category::chats;
    if (object.isImage())
        return Category::photos;
    if (object.isVideo())
        return Category::videos;
    const std::string extension = object.fileExtension();
    if (audioExtensions.contains(extension))
        return Category::audio;
    if (documentExtensions.contains(extension))
        return Category::documents;
    if (archiveExtensions.contains(extension))
        return Category::apps;
    return Category::other;
}

QString PhoneStorageModel::folderName(const QString &top, const QString &path) {
    const QStringList parts = path.split(u'/', Qt::SkipEmptyParts);
    // Four parts mean a file inside a package folder. Android/media/x.jpg has three and stays
    // under Android.
    if (top != QStringLiteral("Android") || parts.size() < 4 ||
        (parts[1] != QStringLiteral("media") && parts[1] != QStringLiteral("data")))
        return top;
    const QString package = parts[2];
    // The media path is compared for files under Android/data too, so both places of a known app
    // add up under one name.
    const QString prefix = QStringLiteral("Android/media/") + package + u'/';
    for (const BackupApp &app : BackupApp::all())
        for (const BackupApp::Folder &folder : app.folders)
            for (const QString &phonePath : folder.phonePaths)
                if (phonePath.startsWith(prefix))
                    return app.name + QStringLiteral(" (in Android)");
    return QStringLiteral("Android/") + parts[1] + u'/' + package;
}

bool PhoneStorageModel::isOnMac(const BigFile &file, const ConnectedDevice &device,
                                const mtpkit::MTPStorage &storage) {
    const QString key = device.historyKey();
    const QStringList parts = file.path.split(u'/', Qt::SkipEmptyParts);
    std::vector<fs::path> copies;
    // The photo backup applies only if it was set up for this storage and the file's first folder
    // is one of its sources, whatever the case. The copy keeps the whole phone path, hence the
    // full depth.
    if (const std::optional<PhotoBackupSettings> photos = PhotoBackupSettings::saved(key);
        photos && photos->storage == Convert::toQString(storage.displayName()) && !parts.isEmpty() &&
        std::ranges::any_of(photos->sources, [&](const QString &source) {
            return source.compare(parts.front(), Qt::CaseInsensitive) == 0;
        }))
        copies.push_back(below(Convert::toPath(photos->destination), file, parts.size()));
    if (const std::optional<AppBackupSettings> apps = AppBackupSettings::saved(key);
        apps && apps->destination) {
        for (const BackupApp &app : BackupApp::all()) {
            // Apps not chosen for the backup are passed over.
            if (std::ranges::find(apps->apps, app.id) == apps->apps.end())
                continue;
            for (const BackupApp::Folder &folder : app.folders)
                for (const QString &phonePath : folder.phonePaths)
                    if (file.path.startsWith(phonePath + u'/'))
                        copies.push_back(below(
                            *apps->destination / Convert::toPath(LocalName::safe(app.name)) /
                                Convert::toPath(LocalName::safe(folder.macName)),
                            file,
                            file.path.mid(phonePath.size() + 1).split(u'/', Qt::SkipEmptyParts).size()));
        }
    }
    // One matching copy is enough, from either backup; with no places to look in, the answer is
    // no.
    return std::ranges::any_of(copies,
                               [&](const fs::path &copy) { return copyOfSize(copy, file.object.size); });
}

} // namespace corvane
