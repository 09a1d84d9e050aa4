/*
 * Gathers object properties that arrive as flat lists of (handle, code, type, value) elements,
 * possibly over several datasets, into one record per handle. merge() walks a dataset to make
 * records for handles not met before, then walks it again to fill in the values. Records lie in
 * runs, one for each merge that brought new handles, each sorted by handle so that find() can
 * search it. Name text is kept apart in one shared string that records point into by offset and
 * length. takeInOrder() comes last: it hands the objects over in the order their handles were
 * first seen and empties the collection.
 */
#include "MTPKit/PartialObjects.h"

#include "MTPKit/MTPDate.h"
#include "MTPKit/MTPError.h"
#include "MTPKit/MTPObjectProperty.h"
#include "MTPKit/MTPReader.h"

#include <algorithm>
#include <limits>
#include <tuple>

namespace mtpkit {

namespace {

constexpr std::uint16_t stringType = 0xFFFF;

// An empty value becomes 0 and one too wide for 32 bits becomes the maximum: 0x100000005 gives
// 0xFFFFFFFF rather than wrapping to 5.
std::uint32_t clampedU32(std::optional<std::uint64_t> value) {
    return value ? static_cast<std::uint32_t>(std::min<std::uint64_t>(*value, 0xFFFFFFFF)) : 0;
}

// Calls visit(handle, code, type, reader) for each element of a dataset; visit consumes
// the element's value from the reader.
template <typename Visit> void forEachElement(std::span<const std::uint8_t> dataset, Visit visit) {
    MTPReader reader(dataset);
    const std::uint32_t count = reader.u32();
    for (std::uint32_t i = 0; i < count; ++i) {
        // Elements follow each other with no length of their own, so a visit that leaves its value
        // unread makes the next handle be read from the middle of that value.
        const std::uint32_t handle = reader.u32();
        const std::uint16_t code = reader.u16();
        const std::uint16_t type = reader.u16();
        visit(handle, code, type, reader);
    }
}

} // namespace

void PartialObjects::merge(std::span<const std::uint8_t> dataset) {
    addRecords(dataset);
    // find() cannot return null here, since addRecords() has just made a record for each handle of
    // this same dataset. apply() adds no records, so the reference stays valid.
    forEachElement(dataset, [this](std::uint32_t handle, std::uint16_t code, std::uint16_t type,
                                   MTPReader &reader) { apply(*find(handle), code, type, reader); });
}

PartialObjects::Record *PartialObjects::find(std::uint32_t handle) {
    auto begin = records.begin();
    for (const std::size_t end : runEnds) {
        const auto runEnd = records.begin() + static_cast<std::ptrdiff_t>(end);
        const auto found =
            std::lower_bound(begin, runEnd, handle, [](const Record &record, std::uint32_t wanted) {
                return record.handle < wanted;
            });
        // When the whole run is smaller than the handle, the search stops at runEnd, which may be
        // the first record of the next run or the end of the vector.
        if (found != runEnd && found->handle == handle)
            return &*found;
        begin = runEnd;
    }
    return nullptr;
}

// Counted first, so that exactly the room needed is made once; a handle that comes back
// in the same dataset is dropped again after sorting, keeping its first sight.
void PartialObjects::addRecords(std::span<const std::uint8_t> dataset) {
    std::size_t unseen = 0;
    forEachElement(dataset, [&](std::uint32_t handle, std::uint16_t, std::uint16_t type, MTPReader &reader) {
        // A new handle is counted at each appearance, because find() sees only finished runs. The
        // count is thus an upper bound on the records to keep.
        unseen += find(handle) == nullptr;
        reader.skipValue(type);
    });
    // Without new handles there is no run to close; an empty one would only lengthen each later
    // search.
    if (unseen == 0)
        return;
    const std::size_t start = records.size();
    records.reserve(start + unseen);
    std::uint32_t sight = 0;
    forEachElement(dataset, [&](std::uint32_t handle, std::uint16_t, std::uint16_t type, MTPReader &reader) {
        if (!find(handle))
            records.push_back({.handle = handle, .rank = sight++});
        reader.skipValue(type);
    });

    // With 3 records already held and the new handles 9, 5, 9, the sights are 0, 1, 2. Sorting by
    // handle and sight gives 5, 9, 9, and the later 9 is dropped. Sorting by sight gives 9, 5,
    // which take ranks 3 and 4, and the last sort leaves 5, 9 ready for find().
    const auto run = records.begin() + static_cast<std::ptrdiff_t>(start);
    const auto byHandle = [](const Record &a, const Record &b) { return a.handle < b.handle; };
    const auto byRank = [](const Record &a, const Record &b) { return a.rank < b.rank; };
    std::sort(run, records.end(), [](const Record &a, const Record &b) {
        return std::tie(a.handle, a.rank) < std::tie(b.handle, b.rank);
    });
    records.erase(std::unique(run, records.end(),
                              [](const Record &a, const Record &b) { return a.handle == b.handle; }),
                  records.end());
    // The ranks go on from those of the records before.
    std::sort(run, records.end(), byRank);
    for (auto record = run; record != records.end(); ++record)
        record->rank = static_cast<std::uint32_t>(record - records.begin());
    std::sort(run, records.end(), byHandle);
    // Only now does find() see the new records, once they are sorted by handle and free of
    // duplicates.
    runEnds.push_back(records.size());
}

void PartialObjects::apply(Record &record, std::uint16_t code, std::uint16_t type, MTPReader &reader) {
    switch (code) {
    case MTPObjectProperty::objectFormat: {
        const std::optional<std::uint64_t> format = reader.integer(type);
        // A format that is absent or does not fit 16 bits is stored as 0 instead of being cut down
        // to some other code.
        record.format = format && *format <= 0xFFFF ? static_cast<std::uint16_t>(*format) : 0;
        break;
    }
    case MTPObjectProperty::objectSize:
        record.size = reader.integer(type).value_or(0);
        break;
    case MTPObjectProperty::objectFileName:
        if (type == stringType)
            setName(record, reader.string());
        else
            reader.skipValue(type);
        break;
    case MTPObjectProperty::dateModified:
        if (type == stringType) {
            const std::optional<Date> modified = MTPDate::parse(reader.string());
            // The latest date sent decides: one that cannot be parsed also clears a date stored
            // earlier.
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
    // After a 9-byte name is replaced by a 5-byte one, the length is 5, so a further 9-byte name
    // is appended, not written over the old place.
    if (name.size() <= record.nameLength) {
        std::copy(name.begin(), name.end(), names.begin() + record.nameStart);
    } else {
        // Offsets into the shared string are 32 bits wide, so it must not outgrow them.
        if (names.size() + name.size() > std::numeric_limits<std::uint32_t>::max())
            throw MTPError::protocolError("Dataset too large");
        record.nameStart = static_cast<std::uint32_t>(names.size());
        names += name;
    }
    record.nameLength = static_cast<std::uint16_t>(name.size());
}

void PartialObjects::takeInOrder(const Take &take) && {
    // Ranks run on across merges, so this one sort restores the overall order of first sight. It
    // also breaks the runs that find() relies on, hence the clearing of all three containers at
    // the end.
    std::sort(records.begin(), records.end(),
              [](const Record &a, const Record &b) { return a.rank < b.rank; });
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
    records.clear();
    runEnds.clear();
    names.clear();
}

} // namespace mtpkit
