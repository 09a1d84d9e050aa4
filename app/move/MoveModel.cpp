#include "app/move/MoveModel.h"

namespace corvane {

MoveModel::MoveModel(ConnectedDevice &device, mtpkit::MTPStorage storage)
    : device(&device), storage(std::move(storage)) {}

} // namespace corvane
