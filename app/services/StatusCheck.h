#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include "MTPKit/codec/Date.h"
#include "app/platform/Installed.h"
#include "app/platform/StoredTask.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

// The daily check of the maker's signed status file: the newest version on offer, the
// current terms versions and remote notices. It keeps the last good results in the
// settings, so they are known at the next launch before any request. Main thread only.
class StatusCheck : public QObject {
    Q_OBJECT

public:
    // A newer version offered by the last valid status file, with its download page.
    struct Update {
        QString version;
        QString url;
        bool operator==(const Update &) const = default;
    };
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
    // What the build trusts and where it asks.
    struct Config {
        QString verificationKey;            // Ed25519, base64
        std::optional<QUrl> builtInAddress; // https://<maker's host>/api/status
        // This build's: the key and site it was configured with.
        static Config builtIn();
    };

    static constexpr mtpkit::Seconds checkInterval{86400.0};
    // How often the daily wait looks at the time since boot, which counts suspended time.
    static constexpr mtpkit::Seconds wakeInterval{3600.0};
    static constexpr qsizetype largestFile = 1024 * 1024;
    static constexpr std::chrono::milliseconds requestTimeout{20000};

    // Restores the stored results from the installed settings; makes no request.
    explicit StatusCheck(Config config = Config::builtIn());
    ~StatusCheck() override;

    // Made on first use unless one was installed.
    static StatusCheck &shared();
    using Scope = Installed<StatusCheck>::Scope;

    // The terms versions of the last valid status file that carried any.
    const std::optional<Terms> &terms() const { return terms_; }
    const std::optional<Update> &update() const { return update_; }
    // When the last valid status file arrived; none before the first.
    const std::optional<mtpkit::Date> &lastChecked() const { return lastChecked_; }
    // The newest version the last valid status file named, newer or not.
    const std::optional<QString> &latestVersion() const { return latestVersion_; }
    // A request is running.
    bool isChecking() const { return checking; }
    // Whether a valid key verifies the status file; without one no request is ever made.
    bool hasVerificationKey() const { return key.has_value(); }
    // Whether this build checks at all: it trusts a key and knows where to ask.
    bool canCheck() const { return key.has_value() && url().has_value(); }

    // Where the status file is asked for: the "statusURL" setting when it is an http or
    // https address, else the built-in one.
    std::optional<QUrl> url() const;
    // One request and what follows from its answer; nothing while no key verifies the file
    // or a request is already running.
    QCoro::Task<> check();
    // Validates and applies one status file; an invalid one is logged and changes nothing.
    void apply(const QByteArray &body);
    // Checks now and then once a day for as long as the status check lives; once per run.
    void start();
    bool isStarted() const { return started; }
    // Ends the daily checks, at quit: the wait ends on the next turn of the event loop.
    void stop() { daily.cancel(); }

    // How the shell, above this tier, asks for the terms after every answer of the server.
    void setTermsPrompt(std::function<void()> prompt) { termsPrompt = std::move(prompt); }

    // Whether version text `a` is higher than `b`: dot-separated numbers, compared piece by
    // piece, a missing or non-numeric piece counting as 0.
    static bool isNewer(const QString &a, const QString &b);

signals:
    void updateChanged();
    void lastCheckedChanged();
    void checkingChanged();

private:
    void setUpdate(std::optional<Update> update);
    void setLastChecked(mtpkit::Date moment);
    void setChecking(bool running);
    void applyLatest(const std::optional<QString> &version, const std::optional<QString> &url);
    // False when stopped first.
    static QCoro::Task<bool> waitADay(std::stop_token stop);

    const Config config;
    const std::optional<QByteArray> key;
    std::optional<Terms> terms_;
    std::optional<Update> update_;
    std::optional<mtpkit::Date> lastChecked_;
    std::optional<QString> latestVersion_;
    bool checking = false;
    bool started = false;
    std::function<void()> termsPrompt;
    StoredTask daily;
};

} // namespace corvane
