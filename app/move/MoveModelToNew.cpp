/*
 * Takes a move folder on this computer and either plans its upload to the attached phone or
 * compares it with what the phone holds. Both ways start from readPlaces, which pairs each local
 * folder with a phone path, and both use topOnPhone to settle the name of a top folder there.
 * copyToNew runs toNew, which gathers one CopyPlan and hands it to the copy reports; check runs
 * checkMove, which adds up the gaps place by place. Failures are thrown up to these two
 * coroutines, and endCut turns them into a phase if the run is still current.
 */
#include "app/move/MoveModel.h"

#include "app/appbackup/NamesOnPhone.h"
#include "app/appbackup/PlanUploads.h"
#include "app/autocopy/AppModelLink.h"
#include "app/move/MoveTexts.h"
#include "app/phones/PhonePathError.h"
#include "app/phones/ShownName.h"
#include "app/platform/Caught.h"
#include "app/platform/Convert.h"
#include "app/platform/DeviceCall.h"
#include "app/transfers/LocalName.h"

#include "MTPKit/codec/MTPRootHandle.h"
#include "MTPKit/device/MTPDevice.h"
#include "MTPKit/runtime/CancellationError.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace corvane {

namespace fs = std::filesystem;
using mtpkit::MTPObject;

namespace {

// The status of the link itself is asked for, so a link to a folder is no folder here. A status
// that cannot be read also gives false.
bool isFolder(const fs::path &path) {
    std::error_code ignored;
    return fs::is_directory(fs::symlink_status(path, ignored));
}

// Looser than isFolder: a plain file or a link counts, even a link whose target is gone.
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

// Builds the pairs from the disk alone, without asking the phone. A listing error just ends the
// loop over "Files", which is why readPlaces tests the folders before it calls this.
std::vector<MoveModel::Place> MoveModel::places(const PhoneMove &move, const QString &storageName) {
    std::vector<Place> places;
    const fs::path root = Convert::toPath(move.folder);
    std::vector<QString> tops;
    // Plain files are in this list as well as folders, since a folder's name can be alike to a
    // file's.
    std::vector<QString> names; // every entry of "Files", for the names alike to each other
    std::error_code error;
    for (fs::directory_iterator entry(root / "Files", error), end; !error && entry != end;
         entry.increment(error)) {
        const QString name = Convert::fromPath(entry->path().filename());
        if (name != u".DS_Store")
            names.push_back(name);
        if (fs::is_directory(entry->symlink_status(error)))
            tops.push_back(name);
    }
    // Compared by code point, because QString's own order goes by UTF-16 units and would put
    // U+1F600, stored as D83D DE00, before U+FB01.
    std::ranges::sort(tops, [](const QString &a, const QString &b) { return a.toUcs4() < b.toUcs4(); });
    const NamesOnPhone onPhone(names);
    for (const QString &name : tops)
        places.push_back({root / "Files" / Convert::toPath(name), storageName + u'/' + name, name, false,
                          onPhone.twin(name)});
    for (const BackupApp &app : BackupApp::all()) {
        for (const BackupApp::Folder &folder : app.folders) {
            const fs::path local = root / "Apps" / Convert::toPath(LocalName::safe(app.name)) /
                                   Convert::toPath(LocalName::safe(folder.macName));
            // anythingAt rather than isFolder: a file or link standing here still becomes a place,
            // and toNew and macFiles then report it instead of passing it by. An app with several
            // folders gives several places with the same label, and each goes to the first of its
            // phone paths.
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
    // The move is copied into the task, so choosing another one meanwhile does not change what
    // this run works on.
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
    std::vector<QString> conflicting; // the phone paths of the top folders' files left alone
    // Holds the model weakly, so the counter can be called at any time without keeping the model
    // alive.
    const auto counted = [weak] {
        if (const std::shared_ptr<MoveModel> counting = weak.lock())
            counting->countChecked();
    };
    // The loop only fills the plan and makes folders on the phone; the copies are handed over
    // after it. An error in one place therefore drops the whole plan, not just that place.
    try {
        for (const Place &place : readPlaces(move, Convert::toQString(self->storage.displayName()))) {
            // The phone can go during any wait, so it is tested at the top of each round and again
            // before planUploads. The exception leads to endCut, which asks first whether a phone
            // is still attached.
            if (!phone)
                throw mtpkit::CancellationError();
            // A link where a folder of the move should be is not followed.
            if (!isFolder(place.local))
                throw std::system_error(ENOTDIR, std::generic_category(), place.local.string());
            QString phonePath = place.phonePath;
            std::optional<std::uint32_t> folder;
            if (!place.isApp) {
                const TopOnPhone top = co_await self->topOnPhone(place, stop);
                // Never merged into a folder that is another's: left alone, and named.
                if (top.clash || (top.object && !top.object->isFolder())) {
                    ++plan.conflicts;
                    conflicting.push_back(place.phonePath);
                    continue;
                }
                // The name comes from topOnPhone and may differ from the label. If the folder is
                // already there its handle is used as it is, and makeFolders is called just for
                // what is missing.
                phonePath = self->atRoot(top.name);
                if (top.object)
                    folder = top.object->handle;
            }
            if (!folder)
                folder = co_await phone->makeFolders(phonePath, stop);
            if (!phone)
                throw mtpkit::CancellationError();
            // An app rewrites its own files on the new phone: those are no one's to remove.
            co_await planUploads(*phone, place.local, self->storage.id, *folder, phonePath, plan, counted,
                                 stop, place.isApp ? nullptr : &conflicting);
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
    // Named on the sheet, so the person can remove or rename what stands in their way.
    const QString storagePrefix = Convert::toQString(self->storage.displayName()) + u'/';
    // The storage name is cut off for display: with the prefix "Internal/", "Internal/DCIM/a.jpg"
    // becomes "DCIM/a.jpg".
    std::vector<QString> leftAlone;
    for (const QString &path : conflicting)
        leftAlone.push_back(path.startsWith(storagePrefix) ? path.mid(storagePrefix.size()) : path);
    self->setPhase(Phase::queued(static_cast<long long>(plan.copies.size()), bytes, plan.upToDate,
                                 std::move(leftAlone)));
    // The link was captured before the waits, so it is compared with the present model before it
    // is used; a pointer that no longer matches is never followed.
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

// Shared ending for toNew and checkMove. The order matters: a superseded run changes nothing, and
// a phone that has gone outranks the error, which may be just its consequence. A filesystem_error
// gets the text that names the folder; the plain system_error toNew throws for a link is not one
// and goes to endWith.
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
    // Each checkPlace adds to this by reference. That holds because it lives in this coroutine's
    // frame and every call is awaited before the next begins.
    Check result;
    try {
        // Files that never reached this computer are in no folder the check can compare: the
        // new phone holding everything here says nothing about them.
        if (const std::optional<PhoneMove::FromOld> left = notWholeHere(move)) {
            self->setPhase(Phase::failed(MoveTexts::notFromOld(*left, move.phoneName)));
            co_return;
        }
        // Chosen items without a place have to be found before the comparison, which goes through
        // places alone: a chosen folder missing on this computer would otherwise leave no gap
        // behind.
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

std::optional<PhoneMove::FromOld> MoveModel::notWholeHere(const PhoneMove &move) {
    // The record as it is now: step 1 of the old phone may still be copying, or have ended,
    // since the move was listed.
    std::optional<PhoneMove::FromOld> fromOld;
    // The first source that exists wins: the record of a copy still running, then the one saved in
    // the folder, then the one passed in. A running or saved record without a fromOld does not
    // fall back to the next.
    if (const std::shared_ptr<StepOneCopies> copying = StepOneCopies::of(move.folder))
        fromOld = copying->record().fromOld;
    else if (const std::optional<PhoneMove> saved = PhoneMove::read(Convert::toPath(move.folder)))
        fromOld = saved->fromOld;
    else
        fromOld = move.fromOld;
    // Returning nothing lets the check go on. That is the answer for a whole copy and also for a
    // move that has no fromOld at all.
    if (!fromOld || fromOld->isWhole())
        return std::nullopt;
    return fromOld;
}

// Lists the storage root afresh on each call, so a top folder made for an earlier place is seen by
// the next. A phone that has gone is thrown as a cancellation, like in the other waits here.
QCoro::Task<TopOnPhone> MoveModel::topOnPhone(const Place &place, std::stop_token stop) {
    const QPointer<ConnectedDevice> phone = device;
    if (!phone)
        throw mtpkit::CancellationError();
    const std::vector<MTPObject> root =
        co_await deviceCall(phone->mtp(), stop, [id = storage.id](mtpkit::MTPDevice &mtp) {
            return mtp.children(id, mtpkit::MTPRootHandle);
        });
    co_return TopOnPhone::in(root, place.label, place.twin);
}

// Gives the same form as the phone paths in places: storage name, slash, folder name.
QString MoveModel::atRoot(const QString &name) const {
    return Convert::toQString(storage.displayName()) + u'/' + name;
}

// Reads the phone's whole tree for this place first, then looks up each local file in it. Only
// files on this computer are counted, so extra files on the phone make no difference.
QCoro::Task<> MoveModel::checkPlace(const Place &place, Check &result, std::stop_token stop) {
    // A top folder is looked for where copying to the phone puts it.
    QString phonePath = place.phonePath;
    if (!place.isApp) {
        const TopOnPhone top = co_await topOnPhone(place, stop);
        phonePath = atRoot(top.name);
    }
    const NameTree phone = co_await phoneFiles(phonePath, stop);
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
        const std::optional<std::uint64_t> there = phone.find(file.path, file.twins);
        // For an app's file being there is enough, since the app may have rewritten it. Elsewhere
        // the size must match too: 5000 bytes here and 4096 on the phone count as missing.
        // Contents are not compared.
        if (there && (place.isApp || *there == file.size))
            continue;
        // Gaps are kept by label, so the folders of one app add up in a single entry. Two missing
        // files of 10 and 20 bytes end as a count of 2 and 30 bytes.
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
    // Either part may be absent, as a move can hold just folders or just apps. One that exists but
    // cannot be listed throws.
    for (const char *part : {"Files", "Apps"})
        if (anythingAt(root / part))
            listable(root / part);
    return places(move, storageName);
}

// Opening the iterator is the whole test, and its entries are not read. The error is thrown with
// the folder's path in it because unreadText takes the name from there.
void MoveModel::listable(const fs::path &folder) {
    std::error_code error;
    fs::directory_iterator(folder, error);
    if (error)
        throw fs::filesystem_error("listing", folder, error);
}

// Compares the recorded choice with the places found on disk. With DCIM and Music chosen and only
// "Files/DCIM" there, the result is Music. A move that recorded no choice has nothing absent.
std::vector<QString> MoveModel::notCopied(const PhoneMove &move, const std::vector<Place> &places) {
    // The kind is compared along with the label, so a top folder that happens to bear an app's
    // name does not stand in for the app.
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
        // Places carry the app's name while the choice holds its id, hence the lookup. An id the
        // table does not know is passed over.
        if (app != table.end() && !placed(app->name, true))
            absent.push_back(app->name);
    }
    return absent;
}

// Expects at least one name; checkMove calls it just when the list has entries. One name takes
// "was", two or more take "were".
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

// Collects the files below a phone path, each under its path relative to that folder, which is the
// form macFiles uses too. Other failures are passed on, so a listing that broke off is not taken
// for a full one.
QCoro::Task<NameTree> MoveModel::phoneFiles(QString phonePath, std::stop_token stop) {
    NameTree files;
    const QPointer<ConnectedDevice> phone = device;
    if (!phone)
        throw mtpkit::CancellationError();
    ConnectedDevice::Location top;
    try {
        top = co_await phone->locate(phonePath, stop);
    } catch (const PhonePathError &) {
        // A path the phone does not have gives an empty tree rather than an error, and checkPlace
        // then counts each local file as missing. A file standing where the folder should be ends
        // the same way.
        co_return files;
    }
    if (top.object && !top.object->isFolder())
        co_return files;
    // Folders still to list, with their relative paths; each handle once.
    std::vector<std::pair<std::uint32_t, QStringList>> folders{{top.handle, QStringList()}};
    std::set<std::uint32_t> walked;
    while (!folders.empty()) {
        // Copied out before pop_back, which destroys the entry. Taking from the back makes the
        // walk depth first, without recursion.
        const auto [handle, prefix] = folders.back();
        folders.pop_back();
        // A handle that turns up again is skipped, so folders listed inside one another cannot
        // keep the loop going.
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
            const QStringList path = prefix + QStringList{Convert::toQString(child.name)};
            if (child.isFolder())
                folders.emplace_back(child.handle, path);
            else
                files.add(path, child.size);
        }
    }
    co_return files;
}

// Fills twins so that it lines up with path, one entry for each part. Each name is judged among
// the entries of its own folder: for "a/b.txt", "a" is looked up in the place's folder and "b.txt"
// in "a". files and relative must have the same order and length.
void MoveModel::nameTwins(std::vector<MacFile> &files, const fs::path &folder,
                          const std::vector<fs::path> &relative,
                          const std::map<fs::path, std::vector<QString>> &namesIn) {
    std::map<fs::path, NamesOnPhone> named;
    for (std::size_t index = 0; index < files.size(); ++index) {
        fs::path in = folder;
        qsizetype part = 0;
        for (const fs::path &name : relative[index]) {
            // The names of a folder are worked out once and kept, as many files share the same
            // parents.
            auto names = named.find(in);
            if (names == named.end()) {
                const auto listed = namesIn.find(in);
                names = named
                            .emplace(in, NamesOnPhone(listed == namesIn.end() ? std::vector<QString>()
                                                                              : listed->second))
                            .first;
            }
            files[index].twins.push_back(names->second.twin(files[index].path[part++]));
            in /= name;
        }
    }
}

// Lists the regular files below a folder with relative path, size and twins. Links are neither
// listed nor followed, and any error in the walk throws, so a partial list is never returned.
std::vector<MoveModel::MacFile> MoveModel::macFiles(const fs::path &folder) {
    std::vector<MacFile> files;
    std::error_code error;
    const fs::file_status status = fs::symlink_status(folder, error);
    // A missing folder can come back as a status type without an error, and is made one here so
    // that it isn't taken for an empty place.
    if (!error && status.type() == fs::file_type::not_found)
        error = std::make_error_code(std::errc::no_such_file_or_directory);
    // A link where a place should be is not followed, and is not read either.
    else if (!error && !fs::is_directory(status))
        error = std::make_error_code(std::errc::not_a_directory);
    if (error)
        throw fs::filesystem_error("listing", folder, error);
    // The folder the walk goes into next, which is the one an error in that step names.
    fs::path reading = folder;
    // Every name of each folder, for the names its files go under on the phone.
    std::map<fs::path, std::vector<QString>> namesIn;
    std::vector<fs::path> relative; // of each file
    fs::recursive_directory_iterator entry(folder, error);
    for (const fs::recursive_directory_iterator end; !error && entry != end; entry.increment(error)) {
        const fs::file_status kind = entry->symlink_status(error);
        if (error)
            break;
        if (fs::is_directory(kind))
            reading = entry->path();
        // Names are noted before the filter below, so links, folders and files passed over still
        // count when names alike are worked out, as they do in places.
        if (entry->path().filename() != ".DS_Store")
            namesIn[entry->path().parent_path()].push_back(Convert::fromPath(entry->path().filename()));
        if (!fs::is_regular_file(kind) || passedOver(entry->path()))
            continue;
        // Kept apart from the walk's error: a file whose size cannot be read stays in the list
        // with size 0 and the walk goes on.
        std::error_code facts;
        const std::uintmax_t size = entry->file_size(facts);
        relative.push_back(entry->path().lexically_relative(folder));
        QStringList path;
        for (const fs::path &name : relative.back())
            path << Convert::fromPath(name);
        files.push_back({path, {}, facts ? 0 : static_cast<std::uint64_t>(size)});
    }
    // Has to wait for the end of the walk, since a folder's names are complete only then.
    nameTwins(files, folder, relative, namesIn);
    if (error)
        throw fs::filesystem_error("listing", reading, error);
    return files;
}

} // namespace corvane
