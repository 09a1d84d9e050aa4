#pragma once

#include <QString>

#include <cstdint>
#include <utility>

namespace corvane {

// Where the backup or the restore of apps stands. Both walk folders into a plan (`scanning`)
// and end handing it over (`finished`) or with a message (`failed`); `KindType` adds the
// kinds of one sheet, and `start` is the kind a new model begins in.
template <class KindType, KindType start> struct AppToolPhase {
    using Kind = KindType;

    Kind kind = start;
    // finished: the copies handed over, their bytes, the files already where they go, and
    // the files left as they were because a different file of that name is there.
    int queued = 0;
    std::uint64_t bytes = 0;
    int skipped = 0;
    int kept = 0;
    QString message; // failed: what the person is shown

    static AppToolPhase finished(int queued, std::uint64_t bytes, int skipped, int kept = 0) {
        return {Kind::finished, queued, bytes, skipped, kept, {}};
    }
    static AppToolPhase failed(QString message) { return {Kind::failed, 0, 0, 0, 0, std::move(message)}; }
    static AppToolPhase scanning() { return {Kind::scanning, 0, 0, 0, 0, {}}; }
    static AppToolPhase looking() requires requires { Kind::looking; }
    { return {Kind::looking, 0, 0, 0, 0, {}}; }
    static AppToolPhase ready() requires requires { Kind::ready; }
    { return {Kind::ready, 0, 0, 0, 0, {}}; }
    static AppToolPhase choosing() requires requires { Kind::choosing; }
    { return {Kind::choosing, 0, 0, 0, 0, {}}; }
    bool operator==(const AppToolPhase &) const = default;
};

} // namespace corvane
