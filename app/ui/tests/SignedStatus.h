#pragma once

#include "app/platform/Convert.h"
#include "app/services/StatusCheck.h"
#include "testsupport/app/TestSigner.h"

#include <nlohmann/json.hpp>

#include <memory>

namespace corvane::test {

// A status check that trusts a key made for the test, and the status files it signs.
struct SignedStatus {
    // What a valid status file offers, as the server would send it.
    void offer(const QString &version, const QString &url) {
        const nlohmann::json file = {{"format", 1},
                                     {"kind", "corvane-status"},
                                     {"generated", "2026-01-01T00:00:00Z"},
                                     {"latest", {{"version", version}, {"url", url}}}};
        check->apply(signer.envelope(QByteArray::fromStdString(file.dump())));
    }

    TestSigner signer;
    std::shared_ptr<StatusCheck> check =
        std::make_shared<StatusCheck>(StatusCheck::Config{signer.publicKey(), std::nullopt});
    StatusCheck::Scope installed{check};
};

} // namespace corvane::test
