#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "app/autocopy/ShownCount.h"
#include "app/phones/ConnectedDevice.h"
#include "app/platform/StoredTask.h"
#include "app/storage/FollowedPhone.h"

#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPStorage.h"

#include <qcoro/qcorotask.h>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <vector>

namespace corvane {

// What fills one phone storage: bytes by kind of file and by top folder, the 20 largest
// files and whether each already has a backed-up copy here. It only reads the phone, in
// one walk that holds no more than the 20 largest files and tells its counts at most every
// 3 s. Held by std::shared_ptr; the walk keeps the model until it ends. The phone is held
// weakly: once it is gone the walk ends as on a device error; the same phone back on a new
// connection is the model's phone again. Main thread only.
class PhoneStorageModel : public QObject, public std::enable_shared_from_this<PhoneStorageModel> {
    Q_OBJECT

public:
    enum class Category { photos, videos, chats, audio, documents, apps, other };
    static constexpr std::array<Category, 7> categories{
        Category::photos,    Category::videos, Category::chats, Category::audio,
        Category::documents, Category::apps,   Category::other};
    // The kind's title: "Photos", "Videos", "Chat media", …
    static QString title(Category category);

    // What one top folder holds.
    struct Folder {
        QString name;
        std::uint64_t bytes = 0;
        int files = 0;
        bool operator==(const Folder &) const = default;
    };

    // One of the largest files, with its path below the storage's top level.
    struct BigFile {
        mtpkit::MTPObject object;
        QString path;
        bool onMac = false;
        // Each part of `path` as its copy here is named among its folder's names, and the
        // name an earlier build saved the file under, where that is its own.
        QStringList here;
        std::optional<QString> earlier;
        bool operator==(const BigFile &) const = default;
    };

    PhoneStorageModel(ConnectedDevice &device, mtpkit::MTPStorage storage);

    FollowedPhone phone;
    // The connection the walk reads.
    QPointer<ConnectedDevice> device;
    // As it was when the model was made.
    const mtpkit::MTPStorage storage;

    bool scanning() const { return scanning_; }
    const std::optional<QString> &error() const { return error_; }
    long long files() const { return files_; }
    std::uint64_t counted() const { return counted_; }
    const std::map<Category, std::uint64_t> &byCategory() const { return byCategory_; }
    // Largest first.
    const std::vector<Folder> &folders() const { return folders_; }
    // Largest first; empty until the walk has ended.
    const std::vector<BigFile> &largest() const { return largest_; }
    int skippedFolders() const { return skippedFolders_; }
    // The used space no file seen accounts for: apps, their data and the system.
    std::uint64_t unseen() const;

    // Walks the storage once; a second call does nothing.
    void scan();
    // Stops the walk; what it counted so far is shown as the end.
    void cancel();
    // The phone to go on with now; none while it is away, and the error then says so.
    ConnectedDevice *phoneToGoOnWith();

    static Category category(const mtpkit::MTPObject &object, const QString &path);
    // The folder a file is counted under: its top folder, except inside Android's media and
    // data folders, where an app's package (or the app of the backup table that keeps its
    // media there) counts as a folder of its own.
    static QString folderName(const QString &top, const QString &path);
    // Whether a same-sized copy of the file is where the photo or app backup of the phone
    // would have put it.
    static bool isOnMac(const BigFile &file, const ConnectedDevice &device,
                        const mtpkit::MTPStorage &storage);

signals:
    void scanningChanged();
    void errorChanged();
    void filesChanged();
    void countedChanged();
    void byCategoryChanged();
    void foldersChanged();
    void largestChanged();
    void skippedFoldersChanged();

private:
    struct Walk;

    static QCoro::Task<> run(std::weak_ptr<PhoneStorageModel> weak, std::stop_token stop);
    // Walks the phone folder `folder` at `path`, whose parts are named `here` on this computer.
    QCoro::Task<> walk(Walk &walk, std::uint32_t folder, QString path, std::optional<QString> top,
                       QStringList here);
    void visit(Walk &walk, BigFile file, const QString &top);
    void publishCounts(const Walk &walk);
    void finish(Walk &walk);

    bool scanning_ = true;
    std::optional<QString> error_;
    long long files_ = 0;
    std::uint64_t counted_ = 0;
    std::map<Category, std::uint64_t> byCategory_;
    std::vector<Folder> folders_;
    std::vector<BigFile> largest_;
    int skippedFolders_ = 0;
    ShownCount shown;
    bool started = false;
    StoredTask task;
};

} // namespace corvane
