#pragma once

#include <QString>

namespace corvane {

class ConnectedDevice;

// The name a phone goes by wherever it is named to the user: its nickname, else its model name,
// with its hidden characters marked, so that a model name that turns text around turns none.
QString shownName(const ConnectedDevice &device);

} // namespace corvane
