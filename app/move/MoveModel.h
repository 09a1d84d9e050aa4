#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "app/appbackup/AppBackupModel.h"
#include "app/appbackup/BackupApp.h"
#include "app/autocopy/CopyPlan.h"
#include "app/autocopy/CopyReports.h"
#include "app/autocopy/ShownCount.h"
#include "app/move/PhoneMove.h"
#include "app/move/StepOneCopies.h"
#include "app/move/detail/NameTree.h"
#include "app/move/detail/TopOnPhone.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/StoredTask.h"
#include "app/transfers/NamesHere.h"

#include "MTPKit/codec/Date.h"
#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPStorage.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace mtpkit {
class SerialQueue;
}

namespace corvane {

class AppModelLink;
class TransferItem;

// Moving to a new phone through a folder on this computer, for the Move to New Phone
// sheet of one phone storage: step 1 copies the old phone's chosen top folders and app
// folders into a move folder, step 2 copies a move folder onto the new phone, step 3
// checks that every file of the move is on it. Nothing is ever deleted, and nothing on the
// new phone is replaced.
//
// Held by std::shared_ptr: a running step keeps the model until it ends, so closing the
// sheet during step 1 leaves the copy running. The phone is held weakly, by its key and
// name as well: a phone unplugged and plugged in again is another device object, which the
// model takes up again when a step starts or when a step 1 cut by the unplug carries on.
// Main thread only.
class MoveModel : public QObject, public std::enable_shared_from_this<MoveModel> {
    Q_OBJECT

public:
    enum class Step { fromOld, toNew, check };

    // A folder at the top of the old phone's storage, offered for step 1.
    struct TopFolder {
        QString name;
        bool enabled = true;
        QString label;
        bool operator==(const TopFolder &) const = default;
    };

    // What step 3 found: the files of the move, and per place those the phone lacks.
    struct Check {
        struct Gap {
            QString place;
            long long count = 0;
            std::uint64_t bytes = 0;
            bool operator==(const Gap &) const = default;
        };
        long long files = 0;
        std::uint64_t bytes = 0;
        std::vector<Gap> missing;

        long long missingCount() const;
        bool operator==(const Check &) const = default;
    };

    struct Phase {
        // stopped: the user stopped step 1, whose copies were cancelled with it.
        // waiting: step 1 lost its phone and carries on when the same phone is back.
        enum class Kind { queued, checked, failed, looking, ready, working, stopped, waiting };
        Kind kind = Kind::looking;
        // queued: files and bytes handed to the transfers, files already there.
        long long files = 0;
        std::uint64_t bytes = 0;
        long long skipped = 0;
        Check check;     // checked
        QString message; // failed, stopped, waiting: what happened and what was left
        // queued by step 2: the phone paths (below the storage) it left alone, as the phone
        // has something else of that name.
        std::vector<QString> leftAlone;

        static Phase queued(long long files, std::uint64_t bytes, long long skipped,
                            std::vector<QString> leftAlone = {}) {
            return {Kind::queued, files, bytes, skipped, {}, {}, std::move(leftAlone)};
        }
        static Phase checked(Check check) { return {Kind::checked, 0, 0, 0, std::move(check), {}, {}}; }
        static Phase failed(QString message) { return {Kind::failed, 0, 0, 0, {}, std::move(message), {}}; }
        static Phase looking() { return {Kind::looking, 0, 0, 0, {}, {}, {}}; }
        static Phase ready() { return {Kind::ready, 0, 0, 0, {}, {}, {}}; }
        static Phase working() { return {Kind::working, 0, 0, 0, {}, {}, {}}; }
        static Phase stopped(QString message) { return {Kind::stopped, 0, 0, 0, {}, std::move(message), {}}; }
        static Phase waiting(QString message) { return {Kind::waiting, 0, 0, 0, {}, std::move(message), {}}; }
        bool operator==(const Phase &) const = default;
    };

    // Where one folder of a move goes on the new phone.
    struct Place {
        std::filesystem::path local;
        QString phonePath;
        QString label; // a top folder's name, or the app's name
        bool isApp = false;
        // A top folder whose name is alike to another of "Files" (as "Photos" and "photos"):
        // the name it goes under on the phone when the phone lacks its own.
        std::optional<QString> twin = std::nullopt;
        bool operator==(const Place &) const = default;
    };

    // Top folder names, lower-cased, offered unticked.
    static const std::set<QString> unticked;

    // Reads the saved moves: the newest move of another phone is chosen and step 2 shown
    // when there is one, else this phone's newest move and step 1. Step 1 copies into this
    // phone's newest move folder, else into a new one in Documents.
    MoveModel(ConnectedDevice &device, mtpkit::MTPStorage storage);
    // The model whose step 1 copies from this phone now, walking it or waiting for it to
    // come back, so that every sheet opened for the phone shows that one step and its Stop
    // ends it; else a new model for the phone and the storage.
    static std::shared_ptr<MoveModel> forPhone(ConnectedDevice &device, const mtpkit::MTPStorage &storage);

    // The phone as last found attached; none while it is away and not yet looked for.
    QPointer<ConnectedDevice> device;
    const mtpkit::MTPStorage storage;

    // The phone's history key and shown name, kept while it is away.
    const QString &phoneKey() const { return phoneKey_; }
    QString phoneName() const;

    Step step() const { return step_; }
    void setStep(Step step);
    const std::vector<TopFolder> &folders() const { return folders_; }
    void setFolderEnabled(const QString &name, bool enabled);
    const std::vector<AppBackupModel::Found> &apps() const { return apps_; }
    void setAppEnabled(const QString &id, bool enabled);
    const std::filesystem::path &destination() const { return destination_; }
    void setDestination(std::filesystem::path destination);
    const std::vector<PhoneMove> &moves() const { return moves_; }
    const std::optional<PhoneMove> &chosenMove() const { return chosenMove_; }
    void setChosenMove(std::optional<PhoneMove> move);
    const Phase &phase() const { return phase_; }
    long long filesChecked() const { return filesChecked_; }
    double scanFraction() const { return scanFraction_; }
    const std::optional<QString> &scanFolder() const { return scanFolder_; }
    long long queuedSoFar() const { return queuedSoFar_; }
    bool phoneSilent() const { return phoneSilent_; }
    // What became of step 1's copies once none is on its way any more; none before.
    const std::optional<StepOneCopies::Tally> &fromOldEnded() const { return fromOldEnded_; }

    // A finished step's result is not shown on another step.
    void stepChanged();
    // Lists and chooses the move in a folder picked by the user; false when it holds none.
    bool add(const std::filesystem::path &folder);
    // Whether a ticked app is one of the WhatsApps.
    bool hasWhatsApp() const;
    // The apps of the table with a folder (or anything at its name) in the move.
    static std::vector<BackupApp> appsIn(const PhoneMove &move);

    // Finds the top folders and apps of the old phone, and restores the ticks of the last
    // copy from it when the destination holds its move. A step 1 that walks the phone or
    // waits for it is the model's task and is left to go on: the look is skipped.
    void lookAtPhone();
    // Seconds left of step 1's comparison, roughly.
    double comparingLeft() const;
    // The same from the seconds spent, the share done and the storage's size: measured
    // once 5 % is done after 15 s, else guessed from the bytes used, 30 s at the least.
    static double timeLeft(double elapsed, double done, std::uint64_t capacity, std::uint64_t freeSpace);
    // "under a minute", "about a minute", "about 5 minutes".
    static QString roughly(double seconds);

    // Step 1: records the move, opens the copy run and copies in the background.
    void copyFromOld(AppModelLink &model);
    // Step 2: plans one upload per file the new phone lacks and hands the plan over.
    void copyToNew(AppModelLink &model);
    // Step 3: counts the move's files that are not on the phone, per place.
    void check();
    // Ends the running task and waits for the user; step 1's copies end with it, and what
    // they leave is told.
    void stop();

    // The places of a move on a storage called `storageName`: the folders in "Files", by
    // code point, then the app folders present in "Apps", in table order.
    static std::vector<Place> places(const PhoneMove &move, const QString &storageName);
    // A new move folder's name: the phone's own name (its nickname, else its model) made safe, a
    // blank and the UTC day; the marks that show its hidden characters in texts have no place
    // in a file name.
    static QString defaultFolderName(const QString &phoneName, mtpkit::Date now);

signals:
    void currentStepChanged();
    void foldersChanged();
    void appsChanged();
    void destinationChanged();
    void movesChanged();
    void chosenMoveChanged();
    void phaseChanged();
    void filesCheckedChanged();
    void scanFractionChanged();
    void scanFolderChanged();
    void queuedSoFarChanged();
    void phoneSilentChanged();
    void fromOldEndedChanged();

private:
    struct Pull;
    struct Compared;
    // What step 1 copies: the ticked top folders by name, and the ticked apps.
    struct Chosen {
        std::set<QString> names;
        std::vector<AppBackupModel::Found> apps;
    };

    // In Documents/"Corvane Phone Moves", named by defaultFolderName(), numbered when
    // another phone's move or app backup has that folder.
    std::filesystem::path defaultFolder(const ConnectedDevice &device) const;

    void setFolders(std::vector<TopFolder> folders);
    void setApps(std::vector<AppBackupModel::Found> apps);
    void setMoves(std::vector<PhoneMove> moves);
    // The saved moves read again; the chosen move follows its folder's record.
    void refreshMoves();
    void setPhase(Phase phase);
    void setFilesChecked(long long count);
    void setScanFraction(double fraction);
    void setScanFolder(std::optional<QString> folder);
    void setQueuedSoFar(long long count);
    void setPhoneSilent(bool silent);
    void setFromOldEnded(std::optional<StepOneCopies::Tally> ended);
    void resetCount();
    // The phone attached now: the one held while the application still lists it, else a
    // ready phone with the same key, which is held from then on; none while it is away.
    ConnectedDevice *phone();
    bool attached() const;
    // Starts the model's one task; a task started before it no longer writes the phase.
    void startTask(StoredTask::Body body);
    bool isCurrent(std::uint64_t run) const { return run == runs; }
    // A step pressed while the phone is away says so.
    void phoneAway();
    // Step 1 ended before its end: when the phone was lost, says so and carries on when the
    // same phone is back; else ready for a stop, failed with the error's text otherwise.
    void fromOldCut(const std::exception_ptr &error, bool lost);
    // Step 1 walks the phone or waits for it to come back, its run open.
    bool isCopyingFromOld() const;
    // The models whose step 1 was started, by phone key: one step 1 a phone at a time.
    static std::map<QString, std::weak_ptr<MoveModel>> &stepOneModels();
    // The model whose step 1 copies from the phone of this key now, if any.
    static std::shared_ptr<MoveModel> copyingFrom(const QString &phoneKey);
    // Starts step 1's walk in the model's task, with its run and its copies.
    void walkFromOld(AppModelLink &model);
    // Step 1 goes on with its phone back: the same run and copies, every chosen folder
    // compared again.
    void resumeFromOld(AppModelLink &model, ConnectedDevice &phone);
    // Step 1's copies changed: once its walk has ended and none is on its way, says what
    // became of them.
    void fromOldTallied();
    // Step 1 is over: nothing more goes into its run, whose report follows its copies.
    void closeFromOld(AppModelLink &model);
    // A queue for work on this computer's files that must not hold up the main thread.
    static std::shared_ptr<mtpkit::SerialQueue> lendQueue();
    static QCoro::Task<> awaitPhone(std::weak_ptr<MoveModel> weak, std::uint64_t run, std::stop_token stop);
    // One file compared; true when the shown figures are due.
    bool countChecked();
    // A failed step's phase: ready for a cancellation, else failed with its text.
    void endWith(const std::exception_ptr &error);
    void restoreTicks();

    static QCoro::Task<> look(std::weak_ptr<MoveModel> weak, std::uint64_t run, std::stop_token stop);
    static QCoro::Task<> fromOld(std::weak_ptr<MoveModel> weak, std::uint64_t run, AppModelLink *model,
                                 std::shared_ptr<CopyReports::CopyRun> started, Chosen chosen,
                                 std::stop_token stop);
    static QCoro::Task<> watchSilence(std::weak_ptr<MoveModel> weak, std::stop_token stop);
    // Step 1's walk: the chosen top folders in the phone's order, then the chosen apps' folders.
    QCoro::Task<> walk(Pull &pull, Chosen chosen);
    QCoro::Task<> pullTop(Pull &pull, std::uint32_t handle, std::filesystem::path local, QString phonePath);
    QCoro::Task<> pull(Pull &pull, std::uint32_t handle, std::filesystem::path local, QString phonePath);
    // The subfolders of one folder, each walked in turn into its name here among `names`.
    QCoro::Task<> pullEach(Pull &pull, std::vector<mtpkit::MTPObject> subfolders, NamesHere names,
                           std::filesystem::path local, QString phonePath);
    void take(Pull &pull, const Compared &file);
    void stream(Pull &pull, bool endOfTop);
    void showLooking(const std::optional<QString> &text);
    PlannedCopy download(const mtpkit::MTPObject &object, const std::filesystem::path &file,
                         const QString &phonePath, std::weak_ptr<StepOneCopies> copies) const;
    static QCoro::Task<> toNew(std::weak_ptr<MoveModel> weak, std::uint64_t run, AppModelLink *model,
                               PhoneMove move, std::stop_token stop);
    static QCoro::Task<> checkMove(std::weak_ptr<MoveModel> weak, std::uint64_t run, PhoneMove move,
                                   std::stop_token stop);
    // What copying from the old phone has not brought into the move's folder, as its record
    // says now; none when nothing is known against it.
    static std::optional<PhoneMove::FromOld> notWholeHere(const PhoneMove &move);
    // The check's totals for one place; throws when its folder here cannot be read whole.
    QCoro::Task<> checkPlace(const Place &place, Check &result, std::stop_token stop);
    // Where a top folder's place stands on the phone now.
    QCoro::Task<TopOnPhone> topOnPhone(const Place &place, std::stop_token stop);
    // The phone path of a place's folder named `name` at the storage's root.
    QString atRoot(const QString &name) const;
    // Steps 2 and 3 ended early: ready for a stop, the phone's absence when it went away,
    // else failed with the error's text.
    void endCut(std::uint64_t run, const std::exception_ptr &error);
    // The places of a move whose folders here can be listed; throws when one cannot.
    static std::vector<Place> readPlaces(const PhoneMove &move, const QString &storageName);
    static void listable(const std::filesystem::path &folder);
    // The folders and apps chosen for the move that have no place in its folder.
    static std::vector<QString> notCopied(const PhoneMove &move, const std::vector<Place> &places);
    static QString notCopiedText(const std::vector<QString> &absent);
    static QString unreadText(const std::filesystem::filesystem_error &error);
    // The phone's files below a phone path.
    QCoro::Task<NameTree> phoneFiles(QString phonePath, std::stop_token stop);
    struct MacFile {
        QStringList path; // the names below the folder
        // For each of those alike to another of its folder, the name it goes under on the
        // phone.
        std::vector<std::optional<QString>> twins;
        std::uint64_t size = 0;
    };
    // Every file below a folder here; throws when any part of it cannot be read, so that
    // what was not read is never taken for nothing missing.
    static std::vector<MacFile> macFiles(const std::filesystem::path &folder);
    // Fills in the twin names of files at `relative` paths below `folder`, from every name
    // of each folder.
    static void nameTwins(std::vector<MacFile> &files, const std::filesystem::path &folder,
                          const std::vector<std::filesystem::path> &relative,
                          const std::map<std::filesystem::path, std::vector<QString>> &namesIn);

    const QString phoneKey_;
    QString phoneName_;
    // Which start of the model's task is the current one.
    std::uint64_t runs = 0;
    Step step_ = Step::fromOld;
    std::vector<TopFolder> folders_;
    std::vector<AppBackupModel::Found> apps_;
    std::filesystem::path destination_;
    std::vector<PhoneMove> moves_;
    std::optional<PhoneMove> chosenMove_;
    Phase phase_;
    long long filesChecked_ = 0;
    ShownCount checked;
    double scanFraction_ = 0;
    std::optional<QString> scanFolder_;
    std::uint64_t bytesSeen = 0;
    StoredTask task;
    StoredTask silenceWatch;
    long long queuedSoFar_ = 0;
    bool phoneSilent_ = false;
    long long alreadyFiles = 0;
    std::uint64_t alreadyBytes = 0;
    std::optional<QString> topFolder;
    std::map<QString, std::shared_ptr<TransferItem>> queuedItems;
    mtpkit::Date scanStarted;
    std::shared_ptr<CopyReports::CopyRun> run;
    // The copies of the latest step 1, which its Stop cancels while it walks or waits.
    std::shared_ptr<StepOneCopies> fromOldCopies;
    Chosen chosen;
    // The task whose step 1 walked to its end and whose copies the phase counts.
    std::optional<std::uint64_t> fromOldWalked;
    std::optional<StepOneCopies::Tally> fromOldEnded_;
    // Step 1's walk is on its way to its end.
    bool walkingOld = false;
    AppModelLink *appModel = nullptr;
};

} // namespace corvane
