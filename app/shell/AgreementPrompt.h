#pragma once

#include <QString>

#include "app/shell/LicenseAgreement.h"

#include <optional>
#include <vector>

namespace corvane {

// What the terms prompt says: for a first launch both documents, otherwise the ones whose
// required version the user has not agreed to yet.
struct AgreementPrompt {
    int width = 432;
    bool firstLaunch = false;
    std::vector<LicenseAgreement::Kind> pending;

    // The user agreed to a license before there was a privacy policy.
    bool newToPrivacy() const;
    QString title() const;
    // The line under the title.
    QString request() const;
    // The short version of both documents, shown at a first launch only.
    std::optional<QString> summary() const;
    QString heading(LicenseAgreement::Kind kind) const;
    QString changes(LicenseAgreement::Kind kind) const;
    static QString readButtonTitle(LicenseAgreement::Kind kind);
};

} // namespace corvane
