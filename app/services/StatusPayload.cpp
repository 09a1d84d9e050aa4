/*
 * Turns the JSON of a status file into a StatusPayload and refuses it as a whole at the first
 * known part that doesn't fit. decode() checks the header keys, then passes each optional section
 * to a helper. For those sections a helper's false means malformed; an absent section returns true
 * and leaves its optional empty. decodeTerms() and encodeTerms() also work without the rest of the
 * payload and mirror each other, so a key changed in one must change in the other.
 */
#include "app/services/StatusPayload.h"
#include "app/services/detail/JsonFields.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include "app/platform/Convert.h"

namespace corvane {

namespace {

using detail::optionalText;
using detail::requiredText;

using nlohmann::json;

// The parser keeps non-negative integers as unsigned, and one above INT64_MAX would turn negative
// in get<std::int64_t>(). So 9223372036854775807 passes and 9223372036854775808 doesn't; 1.0 fails
// as well, being a float.
bool fitsInt64(const json &value) {
    return value.is_number_integer() &&
           !(value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(INT64_MAX));
}

bool document(const json &terms, const char *key, std::optional<StatusCheck::TermsDocument> &result) {
    const auto found = terms.find(key);
    if (found == terms.end())
        return true;
    if (!found->is_object())
        return false;
    const auto version = found->find("version");
    if (version == found->end() || !fitsInt64(*version))
        return false;
    // Filled as a local and moved out last, so `result` stays untouched when a later key fails.
    StatusCheck::TermsDocument read{version->get<std::int64_t>(), std::nullopt, std::nullopt};
    if (!optionalText(*found, "effective", read.effective) || !optionalText(*found, "changes", read.changes))
        return false;
    result = std::move(read);
    return true;
}

json encodeDocument(const StatusCheck::TermsDocument &document) {
    json encoded = {{"version", document.version}};
    // A missing text leaves its key out; it is not written as null.
    if (document.effective)
        encoded["effective"] = *document.effective;
    if (document.changes)
        encoded["changes"] = *document.changes;
    return encoded;
}

bool readLatest(const json &payload, std::optional<StatusPayload::Latest> &result) {
    const auto found = payload.find("latest");
    if (found == payload.end())
        return true;
    if (!found->is_object())
        return false;
    StatusPayload::Latest read;
    if (!requiredText(*found, "version", read.version) || !requiredText(*found, "url", read.url))
        return false;
    result = std::move(read);
    return true;
}

bool readNotices(const json &payload, std::optional<std::vector<NoticeChannel::Message>> &result) {
    const auto found = payload.find("notices");
    if (found == payload.end())
        return true;
    if (!found->is_array())
        return false;
    std::vector<NoticeChannel::Message> read;
    // One message that can't be decoded refuses the whole list. An empty array gives an empty
    // vector, which is not the same as the none of a missing key.
    for (const json &notice : *found) {
        std::optional<NoticeChannel::Message> message = NoticeChannel::Message::decode(notice);
        if (!message)
            return false;
        read.push_back(std::move(*message));
    }
    result = std::move(read);
    return true;
}

} // namespace

std::optional<StatusPayload> StatusPayload::decode(const QByteArray &bytes) {
    // With exceptions off, broken JSON comes back as a discarded value, which is not an object and
    // so fails the next test.
    const json payload = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!payload.is_object())
        return std::nullopt;
    const auto format = payload.find("format");
    const auto kind = payload.find("kind");
    const auto generated = payload.find("generated");
    // Each end() test must stay ahead of the dereference it guards.
    if (format == payload.end() || !fitsInt64(*format) || format->get<std::int64_t>() != 1 ||
        kind == payload.end() || !kind->is_string() || kind->get<std::string>() != "corvane-status" ||
        generated == payload.end() || !generated->is_string())
        return std::nullopt;
    const std::optional<mtpkit::Date> date = internetDate(generated->get<QString>());
    if (!date)
        return std::nullopt;
    StatusPayload read{*date, std::nullopt, std::nullopt, std::nullopt};
    if (!readLatest(payload, read.latest) || !readNotices(payload, read.notices))
        return std::nullopt;
    // decodeTerms() returns none only for bad terms, so absence has to be told apart here. A null
    // "terms" counts as present and refuses the file.
    if (const auto terms = payload.find("terms"); terms != payload.end()) {
        read.terms = decodeTerms(*terms);
        if (!read.terms)
            return std::nullopt;
    }
    return read;
}

std::optional<StatusCheck::Terms> StatusPayload::decodeTerms(const json &value) {
    if (!value.is_object())
        return std::nullopt;
    StatusCheck::Terms terms;
    if (!document(value, "license", terms.license) || !document(value, "privacy", terms.privacy))
        return std::nullopt;
    return terms;
}

json StatusPayload::encodeTerms(const StatusCheck::Terms &terms) {
    // A default json is null, which decodeTerms() refuses; starting from an object makes Terms
    // with neither document encode as {}.
    json encoded = json::object();
    if (terms.license)
        encoded["license"] = encodeDocument(*terms.license);
    if (terms.privacy)
        encoded["privacy"] = encodeDocument(*terms.privacy);
    return encoded;
}

std::optional<mtpkit::Date> StatusPayload::internetDate(const QString &text) {
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})T(\\d{2}):(\\d{2}):(\\d{2})(Z|([+-])(\\d{2}):(\\d{2}))$"));
    const QRegularExpressionMatch match = form.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    const QDate day(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    const QTime time(match.captured(4).toInt(), match.captured(5).toInt(), match.captured(6).toInt());
    int offset = 0;
    if (match.captured(7) != QLatin1String("Z")) {
        const int hours = match.captured(9).toInt();
        const int minutes = match.captured(10).toInt();
        if (hours > 23 || minutes > 59)
            return std::nullopt;
        // Seconds east of UTC: "+05:30" gives (5 * 60 + 30) * 60 = 19800 and "-02:00" gives -7200.
        offset = (hours * 60 + minutes) * 60 * (match.captured(8) == QLatin1String("-") ? -1 : 1);
    }
    // The pattern checks digits, not ranges, so 2026-02-30 and 24:00:00 get this far and are
    // refused here, as is a leap second written :60.
    if (!day.isValid() || !time.isValid())
        return std::nullopt;
    // The fields are local to the offset: 09:30:00+02:00 becomes 07:30:00 UTC.
    const QDateTime moment(day, time, QTimeZone(offset));
    return mtpkit::Date(std::chrono::seconds(moment.toSecsSinceEpoch()));
}

} // namespace corvane
