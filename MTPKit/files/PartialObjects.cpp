/*
 * Gathers object properties that arrive as lists of (handle, code, type, value) elements into one
 * record per handle, then hands the objects out in the order their handles were first seen.
 * Records lie in runs, one for each merge that met new handles, sorted by handle for binary
 * search; runEnds holds where they end, and rank keeps the order of first sight. Names share one
 * buffer that records point into by offset and length. Call merge for each list, then takeInOrder,
 * which empties the collection for the next round.
 */
#include "MTPKit/files/detail/PartialObjects.h"

#include "MTPKit/codec/MTPDate.h"
#include "MTPKit/codec/MTPObjectProperty.h"
#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/runtime/MTPError.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace mtpkit {

namespace {

constexpr std::uint16_t stringType = 0xFFFF;

// A missing value becomes 0 and one beyond 32 bits becomes 0xFFFFFFFF, so 0x100000005 is not cut
// down to 5.
std::uint32_t clampedU32(std::optional<std::uint64_t> value) {
    return value ? static_cast<std::uint32_t>(std::min<std::uint64_t>(*value, 0xFFFFFFFF)) : 0;
}

// Calls visit(handle, code, type, reader) for each element of a dataset; visit consumes
// the element's value from the reader.
template <typename Visit> void forEachElement(std::span<const std::uint8_t> dataset, Visit visit) {
    MTPReader reader(dataset);
    const std::uint32_t count = reader.u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t handle = reader.u32();
        const std::uint16_t code = reader.u16();
        const std::uint16_t type = reader.u16();
        visit(handle, code, type, reader);
    }
}

} // namespace

// Elements of handles seen before are merged at once; those of new handles once records
// are made for them, so that each element is decoded once.
void PartialObjects::merge(std::span<const std::uint8_t> dataset) {
    std::size_t unseen = 0;
    forEachElement(dataset,
                   [&](std::uint32_t handle, std::uint16_t code, std::uint16_t type, MTPReader &reader) {
                       if (Record *record = find(handle, 0)) {
                           apply(*record, code, type, reader);
                       } else {
                           // Counts elements, not handles: three properties of one new handle make
                           // 3, which is how many records addRecords pushes before it drops
                           // repeats.
                           ++unseen;
                           reader.skipValue(type);
                       }
                   });
    if (unseen == 0)
        return;
    addRecords(dataset, unseen);
    // Only the run just added is searched, as elements of older handles were applied in the first
    // pass.
    const std::size_t added = runEnds.size() - 1;
    forEachElement(dataset,
                   [&](std::uint32_t handle, std::uint16_t code, std::uint16_t type, MTPReader &reader) {
                       if (Record *record = find(handle, added))
                           apply(*record, code, type, reader);
                       else
                           reader.skipValue(type);
                   });
}

// Searches sealed runs from firstRun on; records that addRecords is still pushing lie past the
// last run end and are not found. The pointer holds only until records are added or sorted.
PartialObjects::Record *PartialObjects::find(std::uint32_t handle, std::size_t firstRun) {
    const std::size_t from = firstRun == 0 ? 0 : runEnds[firstRun - 1];
    const std::size_t sealed = runEnds.empty() ? 0 : runEnds.back();
    // A phone tends to name the handles in the same order in every list.
    if (guess >= from && guess < sealed && records[guess].handle == handle)
        return &records[guess++];
    std::size_t begin = from;
    for (std::size_t run = firstRun; run < runEnds.size(); ++run) {
        const auto first = records.begin() + static_cast<std::ptrdiff_t>(begin);
        const auto last = records.begin() + static_cast<std::ptrdiff_t>(runEnds[run]);
        const auto found =
            std::lower_bound(first, last, handle, [](const Record &record, std::uint32_t wanted) {
                return record.handle < wanted;
            });
        if (found != last && found->handle == handle) {
            // After handle 3 is found in a run of 3, 5, 9, the next lookups of 5 and 9 need no
            // search.
            guess = static_cast<std::size_t>(found - records.begin()) + 1;
            return &*found;
        }
        begin = runEnds[run];
    }
    return nullptr;
}

// Exactly the room counted is made, once; a handle that comes back in the same dataset is
// dropped again after sorting, keeping its first sight.
void PartialObjects::addRecords(std::span<const std::uint8_t> dataset, std::size_t unseen) {
    const std::size_t start = records.size();
    records.reserve(start + unseen);
    std::uint32_t sight = 0;
    forEachElement(dataset, [&](std::uint32_t handle, std::uint16_t, std::uint16_t type, MTPReader &reader) {
        if (!find(handle, 0))
            records.push_back({.handle = handle, .rank = sight++});
        reader.skipValue(type);
    });

    // Handles 7, 3, 7 get ranks 0, 1, 2 and sort to 3(1), 7(0), 7(2); unique drops the last.
    // Sorted by rank they are 7, 3 and take the final ranks start and start + 1; the last sort
    // puts 3 before 7 again for find.
    const auto run = records.begin() + static_cast<std::ptrdiff_t>(start);
    const auto byHandleThenRank = [](const Record &a, const Record &b) {
        return std::tie(a.handle, a.rank) < std::tie(b.handle, b.rank);
    };
    const auto byRank = [](const Record &a, const Record &b) { return a.rank < b.rank; };
    if (!std::is_sorted(run, records.end(), byHandleThenRank))
        std::sort(run, records.end(), byHandleThenRank);
    records.erase(std::unique(run, records.end(),
                              [](const Record &a, const Record &b) { return a.handle == b.handle; }),
                  records.end());
    // The ranks go on from those of the records before. Handles first seen in rising order,
    // as phones mostly name them, are in both orders at once.
    const bool seenInHandleOrder = std::is_sorted(run, records.end(), byRank);
    if (!seenInHandleOrder)
        std::sort(run, records.end(), byRank);
    for (auto record = run; record != records.end(); ++record)
        record->rank = static_cast<std::uint32_t>(record - records.begin());
    if (!seenInHandleOrder)
        std::sort(run, records.end(), [](const Record &a, const Record &b) { return a.handle < b.handle; });
    runEnds.push_back(records.size());
}

void PartialObjects::apply(Record &record, std::uint16_t code, std::uint16_t type, MTPReader &reader) {
    switch (code) {
    case MTPObjectProperty::objectFormat: {
        const std::optional<std::uint64_t> format = reader.integer(type);
        record.format = format && *format <= 0xFFFF ? static_cast<std::uint16_t>(*format) : 0;
        break;
    }
    case MTPObjectProperty::objectSize:
        record.size = reader.integer(type).value_or(0);
        break;
    case MTPObjectProperty::objectFileName:
        // A value of another type leaves the old name, but is still skipped so that the reader
        // stands at the next element.
        if (type == stringType)
            setName(record, reader.string());
        else
            reader.skipValue(type);
        break;
    case MTPObjectProperty::dateModified:
        if (type == stringType) {
            const std::optional<Date> modified = MTPDate::parse(reader.string());
            // A date that cannot be parsed clears one set earlier.
            record.hasModified = modified.has_value();
            record.modified = modified ? modified->time_since_epoch().count() : 0;
        } else {
            reader.skipValue(type);
        }
        break;
    case MTPObjectProperty::parentObject:
        record.parent = clampedU32(reader.integer(type));
        record.hasParent = true;
        break;
    case MTPObjectProperty::storageID:
        record.storage = clampedU32(reader.integer(type));
        record.hasStorage = true;
        break;
    default:
        reader.skipValue(type);
    }
}

// A name sent again in the same length or shorter takes the place of the old one.
void PartialObjects::setName(Record &record, const std::string &name) {
    // Compared with the present length, not the first: once 5 bytes have replaced 8, a later name
    // of 7 goes to the end of the buffer. Replaced bytes stay there until clear.
    if (name.size() <= record.nameLength) {
        std::copy(name.begin(), name.end(), names.begin() + record.nameStart);
    } else {
        // Offsets are held in 32 bits; the check comes before any change, so the old name stands
        // when it throws.
        if (names.size() + name.size() > std::numeric_limits<std::uint32_t>::max())
            throw MTPError::protocolError("Dataset too large");
        record.nameStart = static_cast<std::uint32_t>(names.size());
        names += name;
    }
    record.nameLength = static_cast<std::uint16_t>(name.size());
}

// Handles whose name never came or is empty are not counted.
std::size_t PartialObjects::named() const {
    return static_cast<std::size_t>(
        std::ranges::count_if(records, [](const Record &record) { return record.nameLength > 0; }));
}

void PartialObjects::takeInOrder(const Take &take) {
    const auto byRank = [](const Record &a, const Record &b) { return a.rank < b.rank; };
    // Ranks rise from run to run, so only handles first seen out of order need the sort. It breaks
    // the handle order find needs, so clear has to follow.
    if (!std::is_sorted(records.begin(), records.end(), byRank))
        std::sort(records.begin(), records.end(), byRank);
    // The callback must not call merge or clear, as the loop is still walking records.
    for (const Record &record : records) {
        PartialObject object;
        if (record.hasParent)
            object.parent = record.parent;
        if (record.hasStorage)
            object.storage = record.storage;
        object.format = record.format;
        object.size = record.size;
        object.name = names.substr(record.nameStart, record.nameLength);
        if (record.hasModified)
            object.modified = Date(Date::duration(record.modified));
        take(record.handle, std::move(object));
    }
    clear();
}

void PartialObjects::clear() {
    if (records.capacity() * sizeof(Record) + names.capacity() > keptRoom) {
        records = {};
        names = {};
    } else {
        records.clear();
        names.clear();
    }
    // Both index into records, so they must be reset with them; an old run end would send find
    // past the end.
    runEnds.clear();
    guess = 0;
}

} // namespace mtpkit
