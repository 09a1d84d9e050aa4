#pragma once

#include "MTPKit/codec/Date.h"
#include "MTPKit/files/detail/PartialObject.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace mtpkit {

class MTPReader;

// The ObjectPropList datasets of one folder merged list after list: per handle the latest
// value of each property, in the order the handles were first seen. A phone decides how
// many elements a list holds, so the memory kept follows the bytes it sent: one small
// record per handle in a flat vector and the names side by side in one string, never a
// node or a string per object.
class PartialObjects {
public:
    // Merges one dataset: a UInt32 element count, then per element a UInt32 handle, a
    // UInt16 property code, a UInt16 data type and the value. Bytes after the last element
    // are ignored; a dataset cut short throws MTPError::protocolError, after which what was
    // merged is not to be relied on.
    void merge(std::span<const std::uint8_t> dataset);

    // How many objects have a name: a listing makes room for no more than these.
    std::size_t named() const;
    // Hands each object over in the order its handle was first seen, then clears.
    using Take = std::function<void(std::uint32_t handle, PartialObject object)>;
    void takeInOrder(const Take &take);
    // Forgets every object. The room made for them is kept when it is small: a device
    // listing large folders one after another then does not have the allocator give the
    // pages back after each listing and fault them in again for the next.
    void clear();

private:
    // 40 bytes, so that a list of the smallest elements (9 bytes each, a new handle every
    // time) is kept in under five times its size.
    struct Record {
        std::uint64_t size = 0;
        Date::rep modified = 0;
        std::uint32_t handle = 0;
        // The record's place in the order of first sight.
        std::uint32_t rank = 0;
        std::uint32_t parent = 0;
        std::uint32_t storage = 0;
        std::uint32_t nameStart = 0;
        std::uint16_t format = 0;
        // A name of at most 255 UTF-16 units takes at most 765 bytes of UTF-8.
        std::uint16_t nameLength : 12 = 0;
        std::uint16_t hasParent : 1 = 0;
        std::uint16_t hasStorage : 1 = 0;
        std::uint16_t hasModified : 1 = 0;
    };
    static_assert(sizeof(Record) == 40);
    // About the room of a folder of 150,000 objects.
    static constexpr std::size_t keptRoom = std::size_t{8} << 20;

    // The record of `handle` in the runs from `firstRun` on.
    Record *find(std::uint32_t handle, std::size_t firstRun);
    // Records for the `unseen` elements of `dataset` whose handles are new, as a new run.
    void addRecords(std::span<const std::uint8_t> dataset, std::size_t unseen);
    void apply(Record &record, std::uint16_t code, std::uint16_t type, MTPReader &reader);
    void setName(Record &record, const std::string &name);

    // Runs of records, each sorted by handle: one run per dataset that brought new
    // handles, so that a dataset never moves the records before it.
    std::vector<Record> records;
    std::vector<std::size_t> runEnds;
    std::string names;
    // Where the record after the last one found is.
    std::size_t guess = 0;
};

} // namespace mtpkit
