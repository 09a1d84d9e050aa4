#pragma once

#include "app/platform/Defaults.h"
#include "app/shell/LicenseAgreement.h"

namespace corvane::test {

// Stores the terms as agreed in an earlier run, so that a launch asks nothing.
inline void agreeToTerms() {
    Defaults &defaults = Defaults::shared();
    defaults.set(QStringLiteral("licenseAgreementVersion"),
                 LicenseAgreement::requiredVersion(LicenseAgreement::Kind::license));
    defaults.set(QStringLiteral("privacyPolicyVersion"),
                 LicenseAgreement::requiredVersion(LicenseAgreement::Kind::privacy));
}

} // namespace corvane::test
