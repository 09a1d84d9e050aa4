#include "app/transfers/TransferHistory.h"

#include <QByteArray>
#include <QFile>
#include <QTextBoundaryFinder>

#include "app/platform/AtomicFile.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/Folders.h"
#include "app/transfers/TransferItem.h"

#include "app/transfers/HistoryFileReader.h"
#include "app/transfers/LocalName.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace corvane {

using nlohmann::json;

namespace {

// Only a regular file is read, and opening never waits: a pipe under the name must not
// hold the main thread, which waits for the read.
std::optional<QByteArray> readWhole(const std::filesystem::path &path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat facts {};
    if (::fstat(fd, &facts) != 0 || !S_ISREG(facts.st_mode))
        return std::nullopt;
    return file.readAll();
}

std::string encode(const QList<TransferRecord> &records) {
    json array = json::array();
    for (const TransferRecord &record : records)
        array.push_back(record.toJSON());
    return array.dump(-1, ' ', false, json::error_handler_t::replace);
}

// Kept in a file name: a letter or a number (by its first character), "-" and "_".
bool keepsInFileName(const QString &character) {
    if (character == QLatin1String("-") || character == QLatin1String("_"))
        return true;
    const char32_t first =
        character.size() > 1 && character[0].isHighSurrogate() && character[1].isLowSurrogate()
            ? QChar::surrogateToUcs4(character[0], character[1])
            : character[0].unicode();
    return QChar::isLetter(first) || QChar::isNumber(first);
}

} // namespace

TransferHistory::TransferHistory(QObject *parent) : QObject(parent) {}

TransferHistory::~TransferHistory() { cancelPendingSave(); }

TransferHistory &TransferHistory::shared() {
    if (Installed<TransferHistory>::get() == nullptr)
        Installed<TransferHistory>::set(std::make_shared<TransferHistory>());
    return *Installed<TransferHistory>::get();
}

void TransferHistory::setShared(std::shared_ptr<TransferHistory> history) {
    Installed<TransferHistory>::set(std::move(history));
}

std::filesystem::path TransferHistory::folder() {
    return Folders::applicationSupport() / "Corvane" / "Transfer History";
}

std::filesystem::path TransferHistory::file(const QString &key) {
    QString name;
    QTextBoundaryFinder characters(QTextBoundaryFinder::Grapheme, key);
    qsizetype start = 0;
    for (qsizetype end = characters.toNextBoundary(); end != -1; end = characters.toNextBoundary()) {
        const QString character = key.mid(start, end - start);
        name += keepsInFileName(character) ? character : QStringLiteral("_");
        start = end;
    }
    // A long key (a serial number, or a maker and product in a script of several bytes a
    // letter) is cut as other file names are, with a hash of the whole name, leaving room
    // for the ".XXXXXX" of the temporary file the history is written through.
    constexpr int limit = LocalName::nameLimit - 7;
    return folder() /
           Convert::toPath(LocalName::fitted(QString(), name, QStringLiteral(".json"), limit, true, limit));
}

bool TransferHistory::isEnabled() {
    return Defaults::shared().boolean("rememberTransferHistory").value_or(true);
}

void TransferHistory::load(const QString &key) {
    if (!loaded.insert(key).second)
        return;
    if (!isEnabled()) {
        unread.insert(key);
        return;
    }
    readFile(key);
}

void TransferHistory::readFile(const QString &key) {
    // Behind any write already queued, so a read never overtakes it.
    const std::optional<QByteArray> bytes = disk.runSync([path = file(key)] { return readWhole(path); });
    if (!bytes)
        return;
    std::optional<QList<TransferRecord>> fromFile =
        HistoryFileReader::read(std::string_view(bytes->constData(), std::size_t(bytes->size())));
    if (!fromFile)
        return;
    QList<TransferRecord> &list = records_[key];
    if (!list.isEmpty()) {
        std::set<QUuid> inMemory;
        for (const TransferRecord &record : list)
            inMemory.insert(record.id);
        fromFile->removeIf([&](const TransferRecord &record) { return inMemory.contains(record.id); });
        fromFile->append(list);
    }
    list = std::move(*fromFile);
    emit recordsChanged();
}

void TransferHistory::record(TransferItem &item, const QString &key) {
    load(key);
    QList<TransferRecord> &list = records_[key];
    if (item.wasRecorded) {
        const auto earlier = std::find_if(list.rbegin(), list.rend(),
                                          [&](const TransferRecord &record) { return record.id == item.id; });
        if (earlier != list.rend())
            list.erase(std::next(earlier).base());
    }
    item.wasRecorded = true;
    list.push_back(TransferRecord::of(item));
    if (list.size() > mostRecords)
        list.remove(0, list.size() - keptRecords);
    emit recordsChanged();
    scheduleSave(key);
}

void TransferHistory::remove(const std::set<QUuid> &ids, const QString &key) {
    const auto found = records_.find(key);
    // A phone without a list has nothing to remove, and a save of it would delete its file.
    if (found == records_.end())
        return;
    found->second.removeIf([&](const TransferRecord &record) { return ids.contains(record.id); });
    emit recordsChanged();
    scheduleSave(key);
}

void TransferHistory::clearAll() {
    cancelPendingSave();
    dirty.clear();
    unread.clear();
    records_.clear();
    emit recordsChanged();
    disk.post([folder = folder()] {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    });
}

void TransferHistory::flush() {
    cancelPendingSave();
    saveDirty();
    disk.runSync([] {});
}

void TransferHistory::scheduleSave(const QString &key) {
    if (!isEnabled())
        return;
    // A phone first loaded while remembering was off has not read its file: the records
    // there are kept, not overwritten by this run's.
    if (unread.erase(key) > 0)
        readFile(key);
    dirty.insert(key);
    if (pendingSave)
        return;
    pendingSave.emplace();
    saveAfterDelay(QPointer<TransferHistory>(this), pendingSave->get_token());
}

void TransferHistory::cancelPendingSave() {
    if (!pendingSave)
        return;
    pendingSave->request_stop();
    pendingSave.reset();
}

QCoro::Task<> TransferHistory::saveAfterDelay(QPointer<TransferHistory> history, std::stop_token stop) {
    try {
        // A cancelled wait saves nothing: whoever cancelled it has saved or dropped the changes.
        if (co_await Clock::shared().sleep(saveDelay, stop) && history)
            history->saveDirty();
    } catch (...) {
        qCWarning(logTransfers).noquote()
            << "A history save ended with an error:" << describe(std::current_exception());
    }
}

void TransferHistory::saveDirty() {
    pendingSave.reset();
    if (dirty.empty())
        return;
    std::vector<std::pair<std::filesystem::path, QList<TransferRecord>>> snapshot;
    for (const QString &key : dirty) {
        const auto found = records_.find(key);
        snapshot.emplace_back(file(key), found == records_.end() ? QList<TransferRecord>() : found->second);
    }
    dirty.clear();
    disk.post([folder = folder(), snapshot = std::move(snapshot)] {
        std::error_code ignored;
        std::filesystem::create_directories(folder, ignored);
        for (const auto &[path, records] : snapshot) {
            if (records.empty()) {
                std::filesystem::remove(path, ignored);
                continue;
            }
            try {
                writeFileAtomically(path, encode(records));
            } catch (...) {
                // The next save of the phone writes its whole list again.
                qCDebug(logTransfers).noquote()
                    << "A history file was not written:" << describe(std::current_exception());
            }
        }
    });
}

} // namespace corvane
