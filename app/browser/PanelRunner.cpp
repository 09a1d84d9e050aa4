/*
 * Keeps access to the one installed panel runner. There is no default, so setShared() must come
 * before the first shared(), which otherwise ends the process.
 */
#include "app/browser/PanelRunner.h"

#include <QtGlobal>

namespace corvane {

PanelRunner &PanelRunner::shared() {
    PanelRunner *installed = Installed<PanelRunner>::get();
    if (installed == nullptr)
        qFatal("A file panel was shown before the application installed its panel runner");
    return *installed;
}

void PanelRunner::setShared(std::shared_ptr<PanelRunner> runner) {
    Installed<PanelRunner>::set(std::move(runner));
}

} // namespace corvane
