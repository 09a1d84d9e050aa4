#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <map>
#include <optional>

namespace corvane {

// A setting that keeps one JSON entry per phone under one key, indexed by the phone's
// history key. Each save reads what is stored, changes its own phone's entry and writes
// the rest back as it was, so two features saving for different phones never undo each
// other.
//
// `eachEntry` reads entry by entry: an entry that fails the test is none for its phone
// alone and is written back unchanged by saves for other phones. `wholeOrNothing` keeps
// the older rule of the simple phone settings: one bad entry makes every entry unreadable
// and the next save keeps only the saving phone.
class PhoneKeyedSetting {
public:
    using EntryTest = bool (*)(const nlohmann::json &);
    enum class Reading { eachEntry, wholeOrNothing };

    PhoneKeyedSetting(QString key, EntryTest isEntry, Reading reading = Reading::eachEntry);

    // The phone's entry, when it is stored and passes the test.
    std::optional<nlohmann::json> entry(const QString &historyKey) const;
    // Every readable entry, by history key.
    std::map<QString, nlohmann::json> entries() const;
    // Stores the phone's entry; none removes it.
    void setEntry(const QString &historyKey, std::optional<nlohmann::json> value) const;

private:
    // The stored dictionary as far as it can be read: empty when the value is missing or
    // not a dictionary, and under `wholeOrNothing` when any entry fails the test.
    nlohmann::json stored() const;

    QString key;
    EntryTest isEntry;
    Reading reading;
};

} // namespace corvane
