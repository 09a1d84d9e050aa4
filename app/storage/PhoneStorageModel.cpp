#include "app/storage/PhoneStorageModel.h"

namespace corvane {

PhoneStorageModel::PhoneStorageModel(ConnectedDevice &device, mtpkit::MTPStorage storage)
    : device(&device), storage(std::move(storage)) {}

} // namespace corvane
