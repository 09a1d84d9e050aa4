#pragma once

#include "app/platform/AppInfo.h"
#include "app/platform/Convert.h"
#include "app/platform/Notice.h"
#include "app/services/NoticeChannel.h"
#include "app/services/StatusCheck.h"
#include "testsupport/app/AppSandbox.h"
#include "testsupport/app/LoopbackHttpServer.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/app/TestSigner.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace corvane::test {

// A status check of version 2.1 of a build whose site is https://corvane.example, trusting a
// key made for the test and asking the test's loopback server for its file.
class StatusTest : public ::testing::Test, protected AppSandbox {
protected:
    StatusTest() {
        defaults->set(QStringLiteral("statusURL"), server.url(QStringLiteral("/api/status")).toString());
    }

    // A status payload generated at `generated`, with `extra` keys merged in.
    static nlohmann::json payload(const char *generated = "2026-01-01T00:00:00Z", nlohmann::json extra = {}) {
        nlohmann::json file = {{"format", 1}, {"kind", "corvane-status"}, {"generated", generated}};
        if (extra.is_object())
            file.update(extra);
        return file;
    }
    QByteArray signedFile(const nlohmann::json &file) const {
        return signer.envelope(QByteArray::fromStdString(file.dump()));
    }
    StatusCheck &check() { return *installedCheck; }
    // Makes the status check again, as a new launch would.
    void relaunch() {
        installedCheck = std::make_shared<StatusCheck>(config());
        scope.emplace(installedCheck);
    }
    StatusCheck::Config config() const { return {signer.publicKey(), std::nullopt}; }
    void serve(const nlohmann::json &file) {
        server.answer(QStringLiteral("/api/status"), {200, signedFile(file)});
    }

    AppInfo::FactsScope facts{
        std::make_shared<AppInfo::Facts>(AppInfo::Facts{"2.1", "0A1B2", "", "https://corvane.example", {}})};
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
    NoticeChannel::Scope channel;
    TestSigner signer;
    LoopbackHttpServer server;
    std::shared_ptr<StatusCheck> installedCheck = std::make_shared<StatusCheck>(config());
    std::optional<StatusCheck::Scope> scope{std::in_place, installedCheck};
};

} // namespace corvane::test
