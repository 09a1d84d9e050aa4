#include "app/autocopy/PhotoSyncModel.h"

#include "app/autocopy/PhotoBackupSettings.h"
#include "app/platform/Defaults.h"
#include "app/platform/Folders.h"
#include "app/transfers/LocalName.h"

#include <algorithm>

namespace corvane {

namespace {

// The folder a phone's first backup goes to: the last one chosen for any phone, else one
// named after the phone's model among the user's pictures.
std::filesystem::path defaultDestination(const ConnectedDevice &device) {
    if (const std::optional<QString> last = Defaults::shared().string(QStringLiteral("syncDestination")))
        return last->toStdString();
    return Folders::pictures() / LocalName::safe(device.name() + QStringLiteral(" Photos")).toStdString();
}

} // namespace

PhotoSyncModel::PhotoSyncModel(ConnectedDevice &device, mtpkit::MTPStorage storage)
    : device(&device), storage(std::move(storage)), sources{{QStringLiteral("DCIM"), true},
                                                            {QStringLiteral("Pictures"), false},
                                                            {QStringLiteral("Movies"), false},
                                                            {QStringLiteral("Download"), false}} {
    const std::optional<PhotoBackupSettings> saved = PhotoBackupSettings::saved(device.historyKey());
    if (!saved) {
        destination = defaultDestination(device);
        return;
    }
    destination = saved->destination.toStdString();
    backUpOnConnect = saved->onConnect;
    // Folder names match in any letter case; a saved name not offered is passed over.
    for (SourceFolder &source : sources)
        source.enabled = std::ranges::any_of(saved->sources, [&](const QString &name) {
            return name.compare(source.name, Qt::CaseInsensitive) == 0;
        });
}

} // namespace corvane
