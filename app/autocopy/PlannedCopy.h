#pragma once

#include <QString>

#include "MTPKit/codec/Date.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

namespace corvane {

class TransferItem;
class TransferManager;

// One file a phone tool wants copied. The copy run calls `enqueue` once, when it starts
// the plan, and never for a copy it leaves out.
struct PlannedCopy {
    // Makes the file's transfer item, hands it to the manager and returns it.
    using Enqueue = std::function<std::shared_ptr<TransferItem>(TransferManager &)>;
    // Told of the item that already does this copy, when the copy run leaves the copy to it.
    using LeftTo = std::function<void(const std::shared_ptr<TransferItem> &)>;

    QString phonePath;       // the file's place on the phone
    std::uint64_t bytes = 0; // its size when it was planned
    Enqueue enqueue;
    // The exact file it writes, when the planner names it: an item of the same phone file
    // on its way elsewhere does not stand for it.
    std::optional<std::filesystem::path> destination = std::nullopt;
    // For a tool that follows its copies to their end, whoever does them.
    LeftTo leftTo = nullptr;
    // The phone file it writes, when it sends a file to the phone: two items sending to
    // one phone file would meet there.
    std::optional<QString> phoneFile = std::nullopt;
    // The source's modification time when it was planned (none for a source without one):
    // with `bytes`, what a finished copy must have copied to stand for this one.
    std::optional<mtpkit::Date> modified = std::nullopt;
};

} // namespace corvane
