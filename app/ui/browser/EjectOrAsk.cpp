/*
 * Chooses between ejecting directly and leaving a request, which ContentView::askAboutEject turns
 * into a question.
 */
#include "app/ui/browser/EjectOrAsk.h"

#include "app/appmodel/AppModel.h"

namespace corvane {

void ejectOrAsk(AppModel &model, ConnectedDevice &device) {
    if (model.isBusy(device))
        model.setEjectRequest(&device);
    else
        model.eject(device);
}

} // namespace corvane
