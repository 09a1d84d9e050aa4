#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUuid>

#include "app/platform/Installed.h"
#include "app/transfers/TransferRecord.h"

#include "MTPKit/codec/Date.h"
#include "MTPKit/runtime/SerialQueue.h"

#include <qcoro/qcorotask.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace corvane {

class TransferItem;

// Every phone's finished transfers, oldest first, kept in memory by the phone's history key
// and in one file per phone. Files are read once per phone and run, and saved together at
// most 15 s after a change, off the main thread; "rememberTransferHistory" off keeps the
// history in memory only. Main thread only.
class TransferHistory : public QObject {
    Q_OBJECT
    Q_PROPERTY(Records records READ records NOTIFY recordsChanged)

public:
    // Implicitly shared lists: a save takes its snapshot of a phone's list without copying it.
    using Records = std::map<QString, QList<TransferRecord>>;

    static constexpr mtpkit::Seconds saveDelay{15.0};
    // A phone's list is cut back to the newest 20,000 when it would pass 21,000.
    static constexpr qsizetype mostRecords = 21'000;
    static constexpr qsizetype keptRecords = 20'000;

    explicit TransferHistory(QObject *parent = nullptr);
    ~TransferHistory() override;

    // The one store; made empty on first use unless another was installed.
    static TransferHistory &shared();
    static void setShared(std::shared_ptr<TransferHistory> history);
    using Scope = Installed<TransferHistory>::Scope;

    // $XDG_DATA_HOME/Corvane/Transfer History.
    static std::filesystem::path folder();
    // The history file of a phone: the key with every character that is not a letter, a
    // number, "-" or "_" replaced by "_", so no key names a file outside the folder.
    static std::filesystem::path file(const QString &key);
    // "rememberTransferHistory", on unless stored as the Bool false.
    static bool isEnabled();

    const Records &records() const { return records_; }

    // Reads the phone's file into its list, once per run.
    void load(const QString &key);
    // Adds the finished item's record at the end of the phone's list, replacing the one it
    // had already.
    void record(TransferItem &item, const QString &key);
    void remove(const std::set<QUuid> &ids, const QString &key);
    // Empties every phone's history and deletes the folder.
    void clearAll();
    // Writes pending changes now and waits until every file operation has finished.
    void flush();

signals:
    void recordsChanged();

private:
    // The file's records that memory does not hold yet go before the phone's list.
    void readFile(const QString &key);
    void scheduleSave(const QString &key);
    void cancelPendingSave();
    static QCoro::Task<> saveAfterDelay(QPointer<TransferHistory> history, std::stop_token stop);
    void saveDirty();

    Records records_;
    std::set<QString> loaded;
    // Phones loaded while remembering was off, whose files were not read.
    std::set<QString> unread;
    std::set<QString> dirty;
    std::optional<std::stop_source> pendingSave;
    mtpkit::SerialQueue disk{"Corvane.TransferHistory"};
};

} // namespace corvane
