#pragma once

#include "app/transfers/TransferManager.h"

#include <cstdint>
#include <set>
#include <vector>

namespace corvane {

class ConnectedDevice;

// The part of the queue's progress that belongs to one window's phones: a window shows
// and acts on its own phones' copies, never on another window's.
namespace WindowProgress {

std::set<std::uint64_t> phoneIDs(const std::vector<ConnectedDevice *> &phones);
TransferManager::Progress of(const TransferManager &transfers, const std::vector<ConnectedDevice *> &phones);

} // namespace WindowProgress

} // namespace corvane
