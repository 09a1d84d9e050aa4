#pragma once

#include <QString>

#include "app/foldersync/FolderSync.h"

#include <map>
#include <optional>
#include <vector>

namespace corvane {

// Which phones the Auto Folder Copy settings offer, and which one they show: the rules of
// the pane, apart from its widgets.
class FolderSyncPhones {
public:
    // An attached phone: its history key, the name it is shown under, whether it is ready.
    struct Attached {
        QString key;
        QString name;
        bool ready = false;
    };

    // A phone the pane can show: its history key and its name in the picker.
    struct Entry {
        QString key;
        QString label;
        bool operator==(const Entry &) const = default;
    };

    // The ready phones in attach order, then the other phones with stored pairs by name,
    // those marked " (not connected)" unless attached in some state.
    static std::vector<Entry> listed(const std::vector<Attached> &attached,
                                     const std::map<QString, FolderSync::Phone> &stored);
    // The phone shown: the stored choice when listed, else the first listed; none when
    // nothing is listed.
    static std::optional<QString> selected(const std::vector<Entry> &listed,
                                           const std::optional<QString> &choice);
};

} // namespace corvane
