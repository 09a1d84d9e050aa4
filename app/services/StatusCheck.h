#pragma once

#include <QString>

#include "app/platform/Installed.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace corvane {

// The daily status check of the maker's signed status file. So far it only restores the
// terms versions that an earlier run accepted; it makes no request.
class StatusCheck {
public:
    struct TermsDocument {
        std::int64_t version = 0;
        std::optional<QString> effective; // "yyyy-MM-dd"
        std::optional<QString> changes;
        bool operator==(const TermsDocument &) const = default;
    };
    struct Terms {
        std::optional<TermsDocument> license;
        std::optional<TermsDocument> privacy;
        bool operator==(const Terms &) const = default;
    };

    // Restores the stored results from the installed settings.
    StatusCheck();

    // Made on first use unless one was installed.
    static StatusCheck &shared();
    using Scope = Installed<StatusCheck>::Scope;

    // The terms versions of the last valid status file that carried any.
    const std::optional<Terms> &terms() const { return storedTerms; }

private:
    std::optional<Terms> storedTerms;
};

} // namespace corvane
