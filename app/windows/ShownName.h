#pragma once

#include <QString>

namespace corvane {

class ConnectedDevice;

// The name a phone goes by wherever the views name it: its nickname, else its model name.
QString shownName(const ConnectedDevice &device);

} // namespace corvane
