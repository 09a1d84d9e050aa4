#include "app/appbackup/AppBackupModel.h"

namespace corvane {

AppBackupModel::AppBackupModel(ConnectedDevice &device, mtpkit::MTPStorage storage)
    : device(&device), storage(std::move(storage)) {}

} // namespace corvane
