#pragma once

namespace corvane {

class AppModel;
class ConnectedDevice;

// What every eject command does: an idle phone is ejected at once; a busy one only after
// the active window has asked, so the request goes to the app model.
void ejectOrAsk(AppModel &model, ConnectedDevice &device);

} // namespace corvane
