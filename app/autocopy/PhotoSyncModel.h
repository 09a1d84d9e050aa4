#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/autocopy/CopyPlan.h"
#include "app/autocopy/ShownCount.h"
#include "app/phones/ConnectedDevice.h"

#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPStorage.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <unordered_set>
#include <vector>

namespace corvane {

class AppModelLink;
class HandedCopies;
class NamesHere;
struct NamedListing;
class ScanRegistration;

// The photo backup of one phone storage: the phone's saved choice (or the defaults), a
// walk of the chosen top-level phone folders that plans a download for every file not yet
// in the folder on this computer, the question about names a different file holds, and the
// hand-over to the copy runs. Held by std::shared_ptr; the phone is held weakly, as it may
// be unplugged at any time. Main thread only.
class PhotoSyncModel : public QObject, public std::enable_shared_from_this<PhotoSyncModel> {
    Q_OBJECT

public:
    // A top-level phone folder offered for backing up.
    struct SourceFolder {
        QString name;
        bool enabled = false;
        bool operator==(const SourceFolder &) const = default;
    };

    struct Phase {
        enum class Kind { idle, scanning, finished, failed };

        Kind kind = Kind::idle;
        int queued = 0;          // finished: the copies this backup queued itself
        std::uint64_t bytes = 0; // finished: their total size
        int skipped = 0;         // finished: files already on this computer
        int clashed = 0;         // finished: files left out as a different file holds their name
        QString message;         // failed: what the user is told; finished: files the drive left out
        // finished: every copy handed over has ended, and `queued` and `bytes` count those
        // that were copied.
        bool copied = false;
        // finished, once every copy has ended: the copies cancelled in Transfers, which
        // neither `queued` nor `bytes` counts.
        int cancelled = 0;
        // finished: the copies left to items of earlier runs (an earlier backup's, copy on
        // connect's) that were still on their way. Followed to their end, but told by the
        // report of the run that queued them: neither `queued` nor `bytes` counts them, so the
        // line and this backup's report tell one figure and no copy is told twice.
        int underWay = 0;

        static Phase idle() { return {Kind::idle, 0, 0, 0, 0, {}, false}; }
        static Phase scanning() { return {Kind::scanning, 0, 0, 0, 0, {}, false}; }
        static Phase finished(int queued, std::uint64_t bytes, int skipped, int clashed = 0,
                              QString leftOut = {}) {
            return {Kind::finished, queued, bytes, skipped, clashed, std::move(leftOut), false};
        }
        static Phase failed(QString message) { return {Kind::failed, 0, 0, 0, 0, std::move(message), false}; }
        bool operator==(const Phase &) const = default;
    };

    // The names this scan has given to files, and that no other file may take.
    using GivenNames = std::unordered_set<std::string>;

    PhotoSyncModel(ConnectedDevice &device, mtpkit::MTPStorage storage);
    ~PhotoSyncModel() override;

    // How many models are scanning, app-wide; work that must not interrupt a scan waits
    // while it is above 0. A model that goes while scanning counts itself out.
    static inline int scanning = 0;

    // None while the phone is away; the same phone plugged in again is found by its key.
    ConnectedDevice *device() const;
    // The phone's shown name, kept while it is away.
    const QString &deviceName() const { return deviceName_; }
    const mtpkit::MTPStorage &storage() const { return storage_; }
    const std::filesystem::path &destination() const { return destination_; }
    // A failure of the folder chosen before is no longer what the next backup meets: the
    // phase goes idle.
    void setDestination(std::filesystem::path destination);
    bool backUpOnConnect() const { return backUpOnConnect_; }
    void setBackUpOnConnect(bool on);
    // "DCIM", "Pictures", "Movies" and "Download", in this order.
    const std::vector<SourceFolder> &sources() const { return sources_; }
    void setSourceEnabled(std::size_t index, bool enabled);
    const Phase &phase() const { return phase_; }
    // The shown count of files the current scan examined.
    long long filesChecked() const { return filesChecked_; }

    // Stores the current choice for the phone, and its folder as the one a new phone starts with.
    void save();
    // Walks the chosen folders and plans what to copy. None when the scan was stopped, the
    // phone went or the model went; a failed listing gives the copies found so far with
    // the plan's error set. The phase stays scanning on success: the caller moves it on.
    // A scan stopped by cancel() never touches the model again: a newer one may own it.
    QCoro::Task<std::optional<CopyPlan>> plan();
    // Saves, then plans, asks about clashes and hands the plan to the copy runs. The work
    // keeps the model until it ends. Once every copy it handed over has ended, the phase
    // says what became of them: copied, failed (with the copy run's report), or idle when
    // they were all cancelled and none was left to an earlier run's copy.
    void start();
    // Stops the scan or backup under way, whoever awaits it, and goes idle.
    void cancel();

    // Where a phone file whose own name on this computer is `at` is to be copied: `at`
    // when nothing is there, none when a regular file of its size is already there or at
    // one of the numbered names before the first free one, else that first free numbered
    // name. `at` is the file's alone; a numbered name that `given` holds, or that is the name
    // here of another entry of the folder's `names`, is another file's, and is passed over.
    static std::optional<std::filesystem::path> destination(const mtpkit::MTPObject &file,
                                                            const std::filesystem::path &at,
                                                            const GivenNames *given = nullptr,
                                                            const NamesHere *names = nullptr);

signals:
    void destinationChanged();
    void backUpOnConnectChanged();
    void sourcesChanged();
    void phaseChanged();
    void filesCheckedChanged();

private:
    struct Clash {
        mtpkit::MTPObject obj;
        std::filesystem::path url;    // its own name, which a different file holds
        std::filesystem::path beside; // the first free numbered name
        QString phonePath;            // the file's own path on the phone
    };
    struct Scan;

    void setPhase(Phase phase);
    void setFilesChecked(long long count);
    bool phoneGone() const;
    // Calls cancel() while the model lives.
    std::function<void()> stopAction();
    // Walks the phone folder `folder`, whose copy is `local` and whose own path on the
    // phone is `phonePath`.
    QCoro::Task<> walk(Scan &scan, std::uint32_t folder, std::filesystem::path local, QString phonePath);
    QCoro::Task<NamedListing> listing(Scan &scan, std::uint32_t folder);
    // Plans the phone file `file` of the folder named `names`, whose copy is named `local`,
    // or `saved` when an earlier build saved it under another name.
    void visit(Scan &scan, const mtpkit::MTPObject &file, const std::filesystem::path &local,
               const std::filesystem::path &saved, const QString &phonePath, const NamesHere &names);
    PlannedCopy copy(const mtpkit::MTPObject &file, const std::filesystem::path &to, const QString &phonePath,
                     bool mayReplace) const;
    QCoro::Task<> resolveClashes(CopyPlan &plan, std::vector<Clash> &asked, std::stop_token stop);
    void applyClashChoice(int choice, CopyPlan &plan, std::vector<Clash> &asked) const;
    static QCoro::Task<> run(std::shared_ptr<PhotoSyncModel> model);
    // What became of the plan at its hand-over: the copies queued as this backup's own,
    // those left to items on their way, and those such items had put here since it was made.
    Phase handedOver(const CopyPlan &plan) const;
    // Follows the copies the plan handed over until they have all ended.
    void followCopies(CopyPlan plan);
    void copiesEnded(const CopyPlan &plan);

    // The phone found now, made the model's own: the same phone plugged in again is another
    // ConnectedDevice with another registry ID.
    ConnectedDevice *phone();

    QPointer<ConnectedDevice> device_;
    std::uint64_t deviceID;
    QString historyKey;
    QString deviceName_; // the phone's shown name when last seen
    mtpkit::MTPStorage storage_;
    std::filesystem::path destination_;
    bool backUpOnConnect_ = false;
    std::vector<SourceFolder> sources_;
    Phase phase_;
    long long filesChecked_ = 0;
    ShownCount checked;
    // The clashes of the last plan(), until its backup takes them to ask about.
    std::vector<Clash> clashes;
    // The items queued for the copies of the last plan(); its planned copies add them.
    std::shared_ptr<HandedCopies> handed;
    // The running scan's stop action and progress line; cancel() ends them at once, so a
    // stopped scan that ends late cannot take the line of the next one.
    std::unique_ptr<ScanRegistration> looking;
    // Stopped by cancel(); the scan and backup under way hold its token.
    std::stop_source stopSource;
};

} // namespace corvane
