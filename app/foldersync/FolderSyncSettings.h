#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QVBoxLayout;

namespace corvane {

class AddSyncFolderSheet;
class AppModel;
class ConnectedDevice;

// The Auto Folder Copy settings: one phone's folder pairs at a time, the phone picked from
// the ready phones and the phones with stored pairs. Follows the phones and the setting
// that names the phone shown.
class FolderSyncSettings : public QWidget {
    Q_OBJECT

public:
    // The history key of the phone shown; empty for the first one listed.
    static inline const QString phoneKey = QStringLiteral("syncSettingsPhone");

    // A phone the pane can show: its history key and its name in the picker.
    struct Entry {
        QString key;
        QString label;
        bool operator==(const Entry &) const = default;
    };

    explicit FolderSyncSettings(AppModel &model, QWidget *parent = nullptr);

    // The ready phones in attach order, then the other phones with stored pairs by name,
    // those marked " (not connected)" unless attached in some state.
    std::vector<Entry> phones() const;
    // The phone shown: the stored one when listed, else the first listed.
    std::optional<QString> selectedKey() const;

private:
    void rebuild();
    void follow();
    // The shown phone while it is attached and ready.
    ConnectedDevice *device() const;
    QWidget *pairsOf(const QString &key);

    QPointer<AppModel> model;
    QVBoxLayout *column;
    QWidget *content = nullptr;
    QPointer<AddSyncFolderSheet> addSheet;
    std::vector<QMetaObject::Connection> followed;
};

} // namespace corvane
