#pragma once

#include "app/transfers/TransferItem.h"

#include <QString>

namespace corvane::test {

// An item's state in words, its message included when it failed.
inline QString stateName(const TransferItem::State &state) {
    using Kind = TransferItem::State::Kind;
    switch (state.kind) {
    case Kind::queued:
        return "queued";
    case Kind::running:
        return "running";
    case Kind::completed:
        return "completed";
    case Kind::cancelled:
        return "cancelled";
    case Kind::failed:
        return "failed: " + state.message;
    }
    return {};
}

} // namespace corvane::test
