#pragma once

#include <QString>

#include "MTPKit/codec/MTPStorage.h"

#include <cstdint>

namespace corvane {

// The texts of the Phone Storage sheet, as functions of what they show.
namespace PhoneStorageSheetTexts {

// Capacity less free space; 0 when the free space is not below the capacity.
std::uint64_t used(const mtpkit::MTPStorage &storage);
QString header(const QString &phone, const mtpkit::MTPStorage &storage);
QString looking(long long files, std::uint64_t counted);
QString skipped(int folders);
QString footer();
// A number with the locale's digit grouping.
QString grouped(long long number);

} // namespace PhoneStorageSheetTexts

} // namespace corvane
