#pragma once

#include <functional>

class QObject;

namespace corvane {

class AppModel;
class ConnectedDevice;

// A tool sheet stays open while its phone is unplugged. Hands `reconnect` every phone of
// the application each time its phones change, for as long as `sheet` lives, so that the
// sheet's model takes its own phone back when it returns (the model tells its phone by
// its history key).
void followReturningPhone(QObject &sheet, AppModel &phones, std::function<void(ConnectedDevice &)> reconnect);

} // namespace corvane
