/*
 * Builds phone objects and local times for the browser tests, and reduces lists of objects to
 * their names or handles so that order and content can be compared in one expectation.
 */
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

#include "MTPKit/codec/Date.h"
#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPObjectFormat.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace corvane::test {

// The size defaults to one byte and the date to none, so a test names only what it depends on. The
// format is undefined, which leaves the name as the only hint of the file's kind.
inline mtpkit::MTPObject file(std::uint32_t handle, std::string name, std::uint64_t size = 1,
                              std::optional<mtpkit::Date> modified = std::nullopt) {
    return {.handle = handle,
            .storageID = 0x00010001,
            .parent = 0,
            .name = std::move(name),
            .format = mtpkit::MTPObjectFormat::undefined,
            .size = size,
            .modified = modified,
            .thumbFormat = 0};
}

inline mtpkit::MTPObject folder(std::uint32_t handle, std::string name,
                                std::optional<mtpkit::Date> modified = std::nullopt) {
    // Starts from a file of size 0; the association format is what marks an object as a folder in
    // MTP.
    mtpkit::MTPObject made = file(handle, std::move(name), 0, modified);
    made.format = mtpkit::MTPObjectFormat::association;
    return made;
}

inline std::vector<std::string> namesOf(const std::vector<mtpkit::MTPObject> &objects) {
    std::vector<std::string> names;
    for (const mtpkit::MTPObject &object : objects)
        names.push_back(object.name);
    return names;
}

inline std::vector<std::uint32_t> handlesOf(const std::vector<mtpkit::MTPObject> &objects) {
    std::vector<std::uint32_t> handles;
    for (const mtpkit::MTPObject &object : objects)
        handles.push_back(object.handle);
    return handles;
}

// A moment given in the local time zone.
inline mtpkit::Date localTime(int year, int month, int day, int hour = 0, int minute = 0) {
    // The zone is the one in force at the call, so a test that sets a zone must do so first.
    const QDateTime moment(QDate(year, month, day), QTime(hour, minute), Qt::LocalTime);
    return mtpkit::Date(std::chrono::milliseconds(moment.toMSecsSinceEpoch()));
}

} // namespace corvane::test
