#pragma once

#include <QPointer>
#include <QString>

#include "app/phones/ConnectedDevice.h"

#include "MTPKit/codec/MTPStorage.h"

#include <filesystem>
#include <vector>

namespace corvane {

// The photo backup of one phone storage, for the Back Up Photos sheet: the phone's saved
// choice, or the defaults when it has none. The phone is held weakly: it may be unplugged
// while the sheet is open.
class PhotoSyncModel {
public:
    // A top-level phone folder offered for backing up.
    struct SourceFolder {
        QString name;
        bool enabled = false;
        bool operator==(const SourceFolder &) const = default;
    };

    PhotoSyncModel(ConnectedDevice &device, mtpkit::MTPStorage storage);

    // How many photo-backup scans are under way, app-wide; work that must not interrupt
    // them waits while it is above 0.
    static inline int scanning = 0;

    QPointer<ConnectedDevice> device;
    mtpkit::MTPStorage storage;
    std::filesystem::path destination;
    bool backUpOnConnect = false;
    // "DCIM", "Pictures", "Movies" and "Download", in this order.
    std::vector<SourceFolder> sources;
};

} // namespace corvane
