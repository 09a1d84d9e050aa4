#include "app/services/StatusCheck.h"

#include <QPointer>

#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"

namespace corvane {

namespace {

using nlohmann::json;

const QString termsKey = QStringLiteral("statusTerms");

// A missing key is fine; a present one must have the right type.
bool optionalText(const json &object, const char *key, std::optional<QString> &text) {
    const auto found = object.find(key);
    if (found == object.end())
        return true;
    if (!found->is_string())
        return false;
    text = found->get<QString>();
    return true;
}

bool document(const json &terms, const char *key, std::optional<StatusCheck::TermsDocument> &result) {
    const auto found = terms.find(key);
    if (found == terms.end())
        return true;
    if (!found->is_object())
        return false;
    const auto version = found->find("version");
    if (version == found->end() || !version->is_number_integer() ||
        (version->is_number_unsigned() && version->get<std::uint64_t>() > INT64_MAX))
        return false;
    StatusCheck::TermsDocument read{version->get<std::int64_t>(), std::nullopt, std::nullopt};
    if (!optionalText(*found, "effective", read.effective) || !optionalText(*found, "changes", read.changes))
        return false;
    result = std::move(read);
    return true;
}

// Nothing when absent or when any part of it has the wrong type.
std::optional<StatusCheck::Terms> decodeTerms(const std::optional<json> &stored) {
    if (!stored || !stored->is_object())
        return std::nullopt;
    StatusCheck::Terms terms;
    if (!document(*stored, "license", terms.license) || !document(*stored, "privacy", terms.privacy))
        return std::nullopt;
    return terms;
}

} // namespace

StatusCheck::StatusCheck() : storedTerms(decodeTerms(Defaults::shared().value(termsKey))) {}

StatusCheck::~StatusCheck() { stop(); }

StatusCheck &StatusCheck::shared() {
    if (Installed<StatusCheck>::get() == nullptr)
        Installed<StatusCheck>::set(std::make_shared<StatusCheck>());
    return *Installed<StatusCheck>::get();
}

void StatusCheck::apply(std::optional<Update> update) {
    if (update == update_)
        return;
    update_ = std::move(update);
    emit updateChanged();
}

void StatusCheck::setLastChecked(mtpkit::Date moment) {
    if (lastChecked_ == moment)
        return;
    lastChecked_ = moment;
    emit lastCheckedChanged();
}

void StatusCheck::start() {
    if (started)
        return;
    started = true;
    daily.start([self = QPointer<StatusCheck>(this)](std::stop_token stop) -> QCoro::Task<> {
        while (self != nullptr) {
            co_await self->check();
            if (!co_await Clock::shared().sleep(checkInterval, stop))
                co_return;
        }
    });
}

QCoro::Task<> StatusCheck::check() {
    if (!hasVerificationKey() || checking)
        co_return;
}

} // namespace corvane
