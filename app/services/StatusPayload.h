#pragma once

#include <QByteArray>
#include <QString>

#include "app/services/NoticeChannel.h"
#include "app/services/StatusCheck.h"

#include "MTPKit/codec/Date.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace corvane {

// What a status file says, read strictly: a required key missing or any known key of
// another type refuses the whole file. Unknown keys are ignored.
struct StatusPayload {
    struct Latest {
        QString version;
        QString url;
        bool operator==(const Latest &) const = default;
    };

    mtpkit::Date generated;
    std::optional<Latest> latest;
    std::optional<StatusCheck::Terms> terms;
    std::optional<std::vector<NoticeChannel::Message>> notices;

    // The JSON payload of a status file: "format" 1, "kind" "corvane-status", "generated" an
    // internet date and time without fractional seconds.
    static std::optional<StatusPayload> decode(const QByteArray &json);

    // Terms as the status file and the stored setting write them.
    static std::optional<StatusCheck::Terms> decodeTerms(const nlohmann::json &value);
    static nlohmann::json encodeTerms(const StatusCheck::Terms &terms);

    // "2026-10-17T09:30:00Z" or with a numeric offset; none for any other form.
    static std::optional<mtpkit::Date> internetDate(const QString &text);
};

} // namespace corvane
