/*
 * Holds the access to the one installed runner; setShared() has to come before the first shared(),
 * which otherwise ends the process through qFatal.
 */
#include "app/shell/AgreementRunner.h"

#include <QtGlobal>

namespace corvane {

AgreementRunner &AgreementRunner::shared() {
    AgreementRunner *runner = Installed<AgreementRunner>::get();
    if (runner == nullptr)
        qFatal("The terms prompt was asked for before the application installed its runner");
    return *runner;
}

void AgreementRunner::setShared(std::shared_ptr<AgreementRunner> runner) {
    Installed<AgreementRunner>::set(std::move(runner));
}

} // namespace corvane
