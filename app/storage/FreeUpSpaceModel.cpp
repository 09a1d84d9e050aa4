#include "app/storage/FreeUpSpaceModel.h"

namespace corvane {

FreeUpSpaceModel::FreeUpSpaceModel(ConnectedDevice &device) : device(&device) {}

} // namespace corvane
