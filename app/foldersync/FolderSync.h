#pragma once

#include <QObject>
#include <QString>
#include <QUuid>

#include "app/foldersync/SyncFolder.h"
#include "app/platform/StoredTask.h"

#include <map>
#include <memory>
#include <vector>

namespace corvane {

class AppModelLink;
struct CopyPlan;
class ConnectedDevice;

// The store of every phone's folder pairs ("syncFolders") and of the planning under way
// for them. Made once by the app model. Main thread only.
class FolderSync : public QObject {
    Q_OBJECT

public:
    // A phone's pairs in the order they were added, with the name it was last seen under.
    struct Phone {
        QString name;
        std::vector<SyncFolder> folders;
        bool operator==(const Phone &) const = default;
    };

    // A pair's planning: under way, or failed with a text. No entry: neither.
    struct Status {
        enum class Kind { scanning, failed };
        Kind kind = Kind::scanning;
        QString message;
        bool operator==(const Status &) const = default;
    };

    // Reads the stored pairs. A store that is missing or unreadable in any part reads as
    // empty and is left as it is until the next save.
    explicit FolderSync(QObject *parent = nullptr);

    const std::map<QString, Phone> &phones() const { return phones_; }
    const std::map<QUuid, Status> &status() const { return status_; }
    // The planning under way, by pair.
    const std::map<QUuid, std::unique_ptr<StoredTask>> &tasks() const { return tasks_; }

    // The pairs of the phone with this history key; none for an unknown phone.
    std::vector<SyncFolder> folders(const QString &deviceKey) const;
    // Whether the pair is being planned now.
    bool isPlanning(const SyncFolder &folder) const;
    // Cancels the planning of the phone's pairs and marks them failed.
    void deviceDisconnected(const QString &deviceKey);
    // Copies the pairs now: plans each in turn, in a task of its own, passing over a pair
    // already being planned, and hands what is to copy to the copy runs; returns at once.
    // Pairs cannot be planned yet, so for now nothing is copied.
    void copyNow(const std::vector<SyncFolder> &folders, ConnectedDevice &device, AppModelLink &model);
    // Marks the pair of a started plan as copied, with the plan's counts.
    void copied(const CopyPlan &plan, const QString &historyKey);

private:
    std::map<QString, Phone> phones_;
    std::map<QUuid, Status> status_;
    std::map<QUuid, std::unique_ptr<StoredTask>> tasks_;
};

} // namespace corvane
