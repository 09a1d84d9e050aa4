#pragma once

#include <QString>

#include "app/platform/Installed.h"

#include "MTPKit/codec/Date.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <vector>

namespace corvane {

struct NoticeChannelState;

// The short messages the maker puts into the signed status file. Each is shown at most
// once for this user, only to the versions it names, only until its last day, one at a
// time and only at a calm moment. Main thread only.
namespace NoticeChannel {

struct Message {
    QString id;
    QString title;
    QString message;
    std::optional<QString> link;
    std::optional<QString> linkTitle;
    std::optional<QString> until; // the last day it shows, "yyyy-MM-dd"
    std::optional<QString> minVersion;
    std::optional<QString> maxVersion;
    bool operator==(const Message &) const = default;

    // A notice of the status file; none when a key it reads holds another type.
    static std::optional<Message> decode(const nlohmann::json &value);
};

inline constexpr std::size_t shownCapacity = 200;

// The notices of one valid status file, which replace those still waiting.
void received(const std::vector<Message> &notices);
// Whether `message` is meant for `version` at `now`.
bool applies(const Message &message, const QString &version, mtpkit::Date now);
// Shows the next waiting notice at the next calm moment.
void showWhenCalm();

// What waits to be shown, in file order.
const std::vector<Message> &queue();

// A test's own queue and wait until the scope ends.
class Scope {
public:
    Scope();

private:
    Installed<NoticeChannelState>::Scope installed;
};

} // namespace NoticeChannel

} // namespace corvane
