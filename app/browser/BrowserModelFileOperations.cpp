// What the user does to the files of a phone from the browser.
#include "app/browser/BrowserModel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QStringList>

#include "app/browser/FileOpener.h"
#include "app/browser/OpenCopies.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/Awaited.h"
#include "app/platform/Cancellation.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/LocalFiles.h"
#include "app/transfers/LocalName.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"

#include "MTPKit/device/MTPDevice.h"
#include "app/phones/ShownName.h"

#include <algorithm>

namespace corvane {

using mtpkit::MTPDevice;
using mtpkit::MTPObject;

namespace {

// Carries out opening, downloading, uploading, creating, renaming and deleting for the shown
// folder. Typed names first go through the check methods, and the coroutines call the phone only
// when the outcome is send. Phone calls are awaited through deviceCall, and after an await a
// coroutine tests its QPointer to the browser before it touches a member. Copies to and from this
// computer are handed to the transfer manager instead. Results reach the views through the
// listing, the selection and the error message.
bool isBlank(QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; }

// Blanks at either end go; line breaks stay, as typed.
QString trimmedOfBlanks(const QString &text) {
    // Narrows the half-open range from start to end, then copies it once. A tab, a space, "a b"
    // and a space make six characters: start stops at 2, end at 5, and mid(2, 3) gives "a b". With
    // nothing but blanks, start meets end and the result is empty, which both name checks take as
    // nothing typed.
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isBlank(text[start]))
        ++start;
    while (end > start && isBlank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

// A name in a message, as names are shown.
QString inQuotes(const QString &name) {
    return QStringLiteral("“") + LocalName::shown(name) + QStringLiteral("”");
}

QString inQuotes(const std::string &name) { return inQuotes(Convert::toQString(name)); }

// How cleaning changed a typed name, when it did: which character can't be used.
QString cleaningChange(const QString &typed, const QString &cleaned) {
    // An empty result means there is nothing to tell; checkNewFolderName relies on that to leave
    // the sentence out.
    if (cleaned == typed)
        return {};
    return NameCheck::sentence(LocalName::phoneRefusal(typed).value_or(QString()) +
                               QStringLiteral(", so it will be ") + inQuotes(cleaned));
}

// Why a typed name is refused for a character it holds that no one would see (a zero-width
// space, a mark that turns text around, a line break): the phone would keep it, and the
// name would then look like another or show its letters out of order. The name is named as
// it is shown, with the character marked.
std::optional<QString> hiddenRefusal(const QString &typed) {
    // A "‹" the name holds is shown marked too, yet it is no hidden character.
    QString plain = typed;
    plain.replace(QChar(0x2039), QLatin1Char('_'));
    // What counts as hidden is decided by LocalName::shown alone: a text it returns unchanged has
    // no such character.
    if (LocalName::shown(plain) == plain)
        return std::nullopt;
    return QStringLiteral("a name can't contain a hidden character: ") + inQuotes(typed);
}

// Sets only the outcome and the reason. The name stays empty, so callers must look at the outcome
// before they use it.
NameCheck refused(QString reason) { return {NameCheck::Outcome::refused, {}, std::move(reason), {}}; }

} // namespace

void BrowserModel::openFile(const MTPObject &object) {
    std::filesystem::path file;
    try {
        file = OpenCopies::fileFor(device_.historyKey(), object);
    } catch (...) {
        // Copying into a folder that is not ours alone would let someone else swap the file.
        qCWarning(logBrowser).noquote()
            << "No private folder to open a phone file from:" << describe(std::current_exception());
        setErrorMessage(describe(std::current_exception()));
        return;
    }
    std::error_code missing;
    // Every answer but not_found leads to opening, and the error code keeps a failed lookup from
    // throwing. symlink_status doesn't follow links, so a link counts as present whatever it
    // points to.
    if (std::filesystem::symlink_status(file, missing).type() != std::filesystem::file_type::not_found) {
        FileOpener::shared().open(file);
        return;
    }
    const QString name = Convert::toQString(object.name);
    auto item = std::make_shared<TransferItem>(TransferItem::Direction::download, device_.id(),
                                               LocalName::safe(name), object.size);
    item->setObject(object);
    // openWhenCopied recognises the transfer by the object's handle together with this exact path,
    // so the item needs both.
    item->setExactDestination(file);
    item->setDeviceName(shownName(device_));
    item->setPhonePath(phoneFolder(&object) + '/' + name);
    transfers_.add(item);
    // A QCoro task starts at once and goes on after its returned object is dropped: this call runs
    // to the first sleep, then comes back here.
    openWhenCopied(object.handle, std::move(file));
}

// Opens the copy once the newest transfer that makes it has completed; a transfer that
// failed, was cancelled or was cleared from the list opens nothing.
QCoro::Task<> BrowserModel::openWhenCopied(std::uint32_t handle, std::filesystem::path file) {
    // Becomes null when the browser is destroyed. The test has to follow each sleep, before
    // transfers_ is read.
    QPointer<BrowserModel> self(this);
    while (true) {
        // Sleeping comes first, so the first look is 0.3 seconds after queueing, and a finished
        // copy opens up to about that much later.
        co_await Clock::shared().sleep(openPollInterval);
        if (!self)
            co_return;
        // Fetched again in each round, because transfers can be added or cleared during the sleep;
        // no reference or iterator into the list is kept across it.
        const std::vector<TransferManager::Item> &items = transfers_.items();
        // Searches from the back, so a second attempt at the same file wins over an earlier failed
        // one. A transfer without an object is passed over before its handle is read.
        const auto found = std::find_if(items.rbegin(), items.rend(), [&](const TransferManager::Item &item) {
            return item->object() && item->object()->handle == handle && item->exactDestination() == file;
        });
        if (found == items.rend())
            co_return;
        switch ((*found)->state().kind) {
        case TransferItem::State::Kind::completed:
            FileOpener::shared().open(file);
            co_return;
        case TransferItem::State::Kind::queued:
        case TransferItem::State::Kind::running:
            // Leaves the switch, not the loop: the transfer is looked at again after the next
            // sleep.
            break;
        case TransferItem::State::Kind::failed:
        case TransferItem::State::Kind::cancelled:
            co_return;
        }
    }
}

std::vector<std::filesystem::path> BrowserModel::clipboardFiles() {
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    return data == nullptr ? std::vector<std::filesystem::path>{} : LocalFiles::of(*data);
}

int BrowserModel::clipboardFileCount() { return static_cast<int>(clipboardFiles().size()); }

void BrowserModel::download(const std::vector<MTPObject> &objects, const std::filesystem::path &folder) {
    if (objects.empty())
        return;
    // The folders are taken now: the browser may show another folder, or other search
    // results, by the time the queue plans an object.
    std::unordered_map<std::uint32_t, QString> folders;
    for (const MTPObject &object : objects)
        folders.try_emplace(object.handle, phoneFolder(&object));
    // The callback owns the map and captures nothing of the browser, so later navigation can't
    // change its answers.
    transfers_.enqueueDownloads(objects, device_, folder,
                                [folders = std::move(folders)](const MTPObject &object) {
                                    const auto found = folders.find(object.handle);
                                    // Only the objects passed to download are in the map; another
                                    // one gets an empty folder name.
                                    return found == folders.end() ? QString() : found->second;
                                });
}

void BrowserModel::upload(const std::vector<std::filesystem::path> &files) {
    if (files.empty())
        return;
    // The target folder and its names are those of this moment, so browsing elsewhere later
    // doesn't redirect the uploads.
    transfers_.enqueueUploads(files, device_, storage_.id, currentHandle(), phoneFolder(), listedNames());
}

void BrowserModel::pasteFromClipboard() { upload(clipboardFiles()); }

std::set<QString> BrowserModel::listedNames() const {
    std::set<QString> names;
    for (const MTPObject &object : items_.objects())
        names.insert(Convert::toQString(object.name));
    return names;
}

std::optional<QString> BrowserModel::listedTwin(const QString &name,
                                                std::optional<std::uint32_t> except) const {
    // Both sides are folded before they are compared, but the listed spelling is returned, so that
    // a message can quote the name as the user sees it: "photos" finds and returns "Photos".
    const QString wanted = LocalName::caseless(name);
    for (const MTPObject &object : items_.objects()) {
        const QString listed = Convert::toQString(object.name);
        // An empty `except` equals no handle, so then all the listed objects are compared.
        if (object.handle != except && LocalName::caseless(listed) == wanted)
            return listed;
    }
    return std::nullopt;
}

NameCheck BrowserModel::checkNewFolderName(const QString &typed) const {
    const QString trimmed = trimmedOfBlanks(typed);
    if (trimmed.isEmpty())
        return {};
    const QString cleaned = LocalName::cleaned(trimmed);
    if (const std::optional<QString> refusal = hiddenRefusal(cleaned))
        return refused(*refusal);
    // The name is made unique before the phone's rules are applied, because the unique name is the
    // one that will be sent.
    const QString unique = TransferManager::uniqueName(trimmed, listedNames());
    if (const std::optional<QString> refusal = LocalName::phoneRefusal(unique))
        return refused(*refusal);
    QStringList change;
    if (const QString cleaning = cleaningChange(trimmed, cleaned); !cleaning.isEmpty())
        change << cleaning;
    // A difference from the cleaned name means a listed name was in the way. The message quotes
    // the listed twin, or the cleaned name itself when no twin is found.
    if (unique != cleaned)
        change << QStringLiteral("This folder already has ") +
                      inQuotes(listedTwin(cleaned, std::nullopt).value_or(cleaned)) +
                      QStringLiteral(", so the new folder will be ") + inQuotes(unique) + QLatin1Char('.');
    return {NameCheck::Outcome::send, unique, {}, change.join(QLatin1Char(' '))};
}

NameCheck BrowserModel::checkNewName(const MTPObject &object, const QString &typed) const {
    const QString trimmed = trimmedOfBlanks(typed);
    if (trimmed.isEmpty())
        return {};
    const QString current = Convert::toQString(object.name);
    const QString cleaned = LocalName::cleaned(trimmed);
    // Comes before the refusals, so keeping the current name is no error even if that name would
    // be refused today. The cleaned form is compared too, since cleaning may lead back to the
    // current name.
    if (trimmed == current || cleaned == current)
        return {NameCheck::Outcome::unchanged, {}, {}, {}};
    if (const std::optional<QString> refusal = hiddenRefusal(cleaned))
        return refused(*refusal);
    if (const std::optional<QString> refusal = LocalName::phoneRefusal(cleaned))
        return refused(*refusal);
    // Only the shown folder's names are known: a search result from a folder below is
    // left to the phone.
    const bool listedHere =
        std::ranges::find(items_.objects(), object.handle, &MTPObject::handle) != items_.objects().end();
    // The object's own handle is excepted, otherwise changing only the case of its name, "photos"
    // to "Photos", would collide with itself.
    if (const std::optional<QString> twin = listedHere ? listedTwin(cleaned, object.handle) : std::nullopt) {
        QString reason = QStringLiteral("this folder already has ") + inQuotes(*twin);
        // The remark on letter case is added only when it explains the clash. Typing "photos"
        // beside "Photos" gets it; the same name, or one that differs only in how an accented
        // letter is composed, doesn't.
        if (twin->normalized(QString::NormalizationForm_C) !=
            cleaned.normalized(QString::NormalizationForm_C))
            reason += QStringLiteral(", and the phone doesn't tell capital and small letters apart");
        return refused(reason);
    }
    return {NameCheck::Outcome::send, cleaned, {}, cleaningChange(trimmed, cleaned)};
}

QCoro::Task<> BrowserModel::createFolder(QString name) {
    const NameCheck check = checkNewFolderName(name);
    if (check.outcome == NameCheck::Outcome::refused)
        setErrorMessage(NameCheck::sentence(check.reason));
    if (check.outcome != NameCheck::Outcome::send)
        co_return;
    QPointer<BrowserModel> self(this);
    // The call carries its own copies of the storage, the parent and the name, so the folder is
    // made where the user was when asking, even if another folder is shown meanwhile.
    const Awaited<std::uint32_t> made = co_await awaited(deviceCall(
        device_.mtp(), {},
        [storage = storage_.id, parent = currentHandle(), unique = Convert::toStdString(check.name)](
            MTPDevice &mtp) { return mtp.createFolder(storage, parent, unique); }));
    if (!self)
        co_return;
    if (made.failed()) {
        if (!isCancellation(made.error()))
            setErrorMessage(describe(made.error()));
        co_return;
    }
    reload();
    // The reload has only been started here, so the new folder's handle can be selected before the
    // listing holds it.
    setSelection({made.value()});
}

QCoro::Task<> BrowserModel::rename(MTPObject object, QString name) {
    const NameCheck check = checkNewName(object, name);
    // Built before the phone call, with the old name, for a refused name and a failed call alike.
    const QString failure = QStringLiteral("Couldn't rename ") + inQuotes(object.name) + QStringLiteral(": ");
    if (check.outcome == NameCheck::Outcome::refused)
        setErrorMessage(failure + check.reason);
    if (check.outcome != NameCheck::Outcome::send)
        co_return;
    QPointer<BrowserModel> self(this);
    const std::string newName = Convert::toStdString(check.name);
    const Awaited<void> renamed =
        co_await awaited(deviceCall(device_.mtp(), {}, [handle = object.handle, newName](MTPDevice &mtp) {
            mtp.rename(handle, newName);
        }));
    if (!self)
        co_return;
    if (renamed.failed()) {
        if (!isCancellation(renamed.error()))
            setErrorMessage(failure + describe(renamed.error()));
        co_return;
    }
    // The position is looked up only after the wait, since the listing may have changed during it.
    // An object that isn't listed, such as a search result from another folder, is renamed on the
    // phone with no row to update here.
    const std::vector<MTPObject> &listed = items_.objects();
    const auto found = std::ranges::find(listed, object.handle, &MTPObject::handle);
    if (found == listed.end())
        co_return;
    items_.rename(static_cast<std::size_t>(found - listed.begin()), newName);
    emit itemsChanged();
}

QCoro::Task<> BrowserModel::deleteObjects(std::vector<MTPObject> objects) {
    QPointer<BrowserModel> self(this);
    const std::shared_ptr<MTPDevice> mtp = device_.mtp();
    Selection deleted;
    mtpkit::MonotonicTime batchStarted = Clock::shared().monotonic();
    for (const MTPObject &object : objects) {
        const Awaited<void> outcome = co_await awaited(deviceCall(
            mtp, {}, [handle = object.handle](MTPDevice &device) { device.deleteObject(handle); }));
        if (!self)
            co_return;
        if (outcome.failed()) {
            // The objects deleted before the failure are gone from the phone, so they leave the
            // views even though the run stops.
            forget(deleted);
            // The reload clears older messages as it starts; this one stays.
            reload();
            if (!isCancellation(outcome.error()))
                setErrorMessage(QStringLiteral("Couldn't delete ") + inQuotes(object.name) +
                                QStringLiteral(": ") + describe(outcome.error()));
            co_return;
        }
        // Added only once the phone has reported success, so a row never disappears for an object
        // whose deletion failed.
        deleted.insert(object.handle);
        if (deletedBatchDue(deleted.size(), batchStarted)) {
            forget(deleted);
            deleted.clear();
            batchStarted = Clock::shared().monotonic();
        }
    }
    // Takes out what the last batch left over; an empty set does nothing.
    forget(deleted);
    reload();
}

bool BrowserModel::deletedBatchDue(std::size_t deleted, mtpkit::MonotonicTime since) const {
    const auto waited = Clock::shared().monotonic() - since;
    if (waited < deletedBatchEvery)
        return false;
    // With 400 rows, 100 deletions are due after 0.1 seconds, as 100 * 4 reaches 400, while 40
    // wait until a full second has passed. The size is that of the shrunken listing, so with 300
    // rows left the next batch needs 75.
    return waited >= deletedBatchLongest || deleted * deletedBatchShare >= items_.objects().size();
}

void BrowserModel::forget(const Selection &handles) {
    if (handles.empty())
        return;
    // Comparing sizes tells whether a row went, so the views aren't told of a change when the user
    // has moved to another folder.
    const std::size_t listed = items_.objects().size();
    items_.remove(handles);
    if (items_.objects().size() != listed)
        emit itemsChanged();
    if (searchResults_) {
        const std::size_t found = searchResults_->objects().size();
        searchResults_->remove(handles);
        if (searchResults_->objects().size() != found)
            emit searchResultsChanged();
    }
    // The selection is read in ascending order, so inserting at the end keeps the rebuild to a
    // single linear pass.
    Selection kept;
    bool dropped = false;
    for (const std::uint32_t handle : selection_) {
        if (handles.contains(handle))
            dropped = true;
        else
            kept.insert(kept.end(), handle);
    }
    if (dropped)
        setSelection(std::move(kept));
}

} // namespace corvane
