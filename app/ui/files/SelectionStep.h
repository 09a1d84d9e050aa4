#pragma once

#include "app/browser/BrowserModel.h"

#include "MTPKit/codec/MTPObject.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace corvane {

// A step of the selection through shown objects by the keyboard: from the first selected
// object `delta` places on; with nothing selected, the first object going forward and the
// last going back. Empty when the step leads past either end, or nothing is shown.
std::optional<std::uint32_t> selectionStep(const std::vector<mtpkit::MTPObject> &items,
                                           const BrowserModel::Selection &selection, int delta);

} // namespace corvane
