#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include "app/foldersync/FolderSyncPhones.h"

#include <optional>
#include <vector>

class QVBoxLayout;

namespace corvane {

class AddSyncFolderSheet;
class AppModel;
class ConnectedDevice;
struct SyncFolder;

// The Auto Folder Copy settings: one phone's folder pairs at a time, the phone picked from
// the ready phones and the phones with stored pairs, each pair with its status, its
// copy-on-connect toggle, Copy Now or Stop, and Remove. Follows the phones, the store and
// the setting that names the phone shown.
class FolderSyncSettings : public QWidget {
    Q_OBJECT

public:
    // The history key of the phone shown; empty for the first one listed.
    static inline const QString phoneKey = QStringLiteral("syncSettingsPhone");

    using Entry = FolderSyncPhones::Entry;

    explicit FolderSyncSettings(AppModel &model, QWidget *parent = nullptr);

    // The phones listed in the picker, and the one shown (FolderSyncPhones' rules).
    std::vector<Entry> phones() const;
    std::optional<QString> selectedKey() const;

private:
    void rebuild();
    void follow();
    // The shown phone while it is attached and ready.
    ConnectedDevice *device() const;
    QWidget *pairsOf(const QString &key);
    QWidget *rowOf(const SyncFolder &folder, const QString &key);
    QWidget *statusOf(const SyncFolder &folder);

    QPointer<AppModel> model;
    QVBoxLayout *column;
    QWidget *content = nullptr;
    QPointer<AddSyncFolderSheet> addSheet;
    std::vector<QMetaObject::Connection> followed;
};

} // namespace corvane
