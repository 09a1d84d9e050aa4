#pragma once

#include <QObject>
#include <QString>

#include "MTPKit/codec/Date.h"
#include "app/platform/Installed.h"
#include "app/platform/StoredTask.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <optional>

namespace corvane {

// The daily status check of the maker's signed status file. So far it only restores the
// terms versions that an earlier run accepted; it makes no request, so it offers no update.
class StatusCheck : public QObject {
    Q_OBJECT

public:
    // A newer version offered by the last valid status file, with the address given for it.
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

    static constexpr mtpkit::Seconds checkInterval{86400.0};

    // Restores the stored results from the installed settings.
    StatusCheck();
    ~StatusCheck() override;

    // Made on first use unless one was installed.
    static StatusCheck &shared();
    using Scope = Installed<StatusCheck>::Scope;

    // The terms versions of the last valid status file that carried any.
    const std::optional<Terms> &terms() const { return storedTerms; }

    const std::optional<Update> &update() const { return update_; }
    // What a valid status file offers; none when it offers no newer version.
    void apply(std::optional<Update> update);

    // When the last valid status file arrived; none before the first.
    const std::optional<mtpkit::Date> &lastChecked() const { return lastChecked_; }
    // Records that a valid status file arrived at `moment`.
    void setLastChecked(mtpkit::Date moment);
    // A request is running.
    bool isChecking() const { return checking; }
    // Whether the key that verifies the status file is configured; without it the status
    // check makes no request. This build configures none.
    static bool hasVerificationKey() { return false; }
    // One status request; nothing while no verification key is configured or a request is
    // already running.
    QCoro::Task<> check();
    // Checks now and then once a day for as long as the status check lives; once per run.
    void start();
    bool isStarted() const { return started; }
    // Ends the daily checks, at quit: the wait ends on the next turn of the event loop.
    void stop() { daily.cancel(); }

signals:
    void updateChanged();
    void lastCheckedChanged();
    void checkingChanged();

private:
    std::optional<Terms> storedTerms;
    std::optional<Update> update_;
    std::optional<mtpkit::Date> lastChecked_;
    bool checking = false;
    bool started = false;
    StoredTask daily;
};

} // namespace corvane
