#include "app/appbackup/RestoreAppsModel.h"

namespace corvane {

RestoreAppsModel::RestoreAppsModel(ConnectedDevice &device, mtpkit::MTPStorage storage)
    : device(&device), storage(std::move(storage)) {}

} // namespace corvane
