#pragma once

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <memory>
#include <string>

namespace mtpkit {
class MTPDevice;
struct MTPObject;
} // namespace mtpkit

namespace corvane {

// A phone object that a look-up found earlier: its handle, and the folder and name it had
// then. A person may have renamed or moved it since, to keep it; the handle then names
// their file, no longer the one that was meant.
struct FoundObject {
    std::uint32_t handle = 0;
    std::uint32_t storage = 0;
    // The folder's handle; MTPRootHandle or 0 for the storage's root.
    std::uint32_t parent = 0;
    std::string name;

    // Whether `now`, the object as the phone describes it now, is still this file where it
    // was found.
    bool isStill(const mtpkit::MTPObject &now) const;

    // Deletes the object only while it is still the file found, as its info read once now
    // tells; true when it was deleted. An object gone, renamed, moved or become something
    // else is left alone. Throws what says the phone is away, and the deletion's failure.
    static QCoro::Task<bool> deleteIfUnmoved(std::shared_ptr<mtpkit::MTPDevice> mtp, FoundObject found);
};

} // namespace corvane
