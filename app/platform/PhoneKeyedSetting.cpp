/*
 * Reads and writes a dictionary of JSON entries under one settings key. Reading and saving both go
 * through stored(), which fetches the dictionary afresh and returns an empty object when it is
 * unusable; setEntry() changes that copy and stores it whole, so nothing is cached between calls.
 */
#include "app/platform/PhoneKeyedSetting.h"

#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"

#include <algorithm>

namespace corvane {

using nlohmann::json;

PhoneKeyedSetting::PhoneKeyedSetting(QString key, EntryTest isEntry, Reading reading)
    : key(std::move(key)), isEntry(isEntry), reading(reading) {}

json PhoneKeyedSetting::stored() const {
    std::optional<json> value = Defaults::shared().value(key);
    // The fallback is an object and not null, since erasing by key from a null value throws.
    if (!value || !value->is_object())
        return json::object();
    if (reading == Reading::wholeOrNothing && !std::all_of(value->begin(), value->end(), isEntry))
        return json::object();
    return std::move(*value);
}

std::optional<json> PhoneKeyedSetting::entry(const QString &historyKey) const {
    const json dictionary = stored();
    const auto found = dictionary.find(Convert::toStdString(historyKey));
    // Under `eachEntry` stored() lets bad entries through, so the test is needed here.
    if (found == dictionary.end() || !isEntry(*found))
        return std::nullopt;
    return *found;
}

std::map<QString, json> PhoneKeyedSetting::entries() const {
    std::map<QString, json> readable;
    const json dictionary = stored();
    for (auto entry = dictionary.begin(); entry != dictionary.end(); ++entry)
        if (isEntry(entry.value()))
            readable.emplace(QString::fromStdString(entry.key()), entry.value());
    return readable;
}

void PhoneKeyedSetting::setEntry(const QString &historyKey, std::optional<json> value) const {
    json dictionary = stored();
    if (value)
        dictionary[Convert::toStdString(historyKey)] = std::move(*value);
    else
        dictionary.erase(Convert::toStdString(historyKey));
    // Also runs when there was nothing to erase, so removing an absent entry still writes the
    // dictionary.
    Defaults::shared().set(key, std::move(dictionary));
}

} // namespace corvane
