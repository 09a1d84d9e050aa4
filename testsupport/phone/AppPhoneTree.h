#pragma once

#include "MTPKit/codec/Date.h"
#include "testsupport/phone/PhoneStorage.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace mtpkit::sim {

class SimulatedPhone;

// Builds what a phone's storage holds by paths, for tests of the tools that copy the
// chat apps' and recorders' folders: folders are made as a path needs them, and a few
// ready-made app folders hold what those apps really keep there.
class AppPhoneTree {
public:
    explicit AppPhoneTree(SimulatedPhone &phone, std::uint32_t storage = PhoneStorage::internalID);

    // The folder at `path` (names joined by "/" below the storage's top level), made with
    // any missing folder above it; returns its handle.
    std::uint32_t folder(std::string_view path);
    // A file at `path`, its folders made as needed; returns its handle.
    std::uint32_t file(std::string_view path, std::string_view text,
                       std::optional<Date> modified = std::nullopt);

    // WhatsApp's folder at `place`: a full chat backup and an older and a newer increment in
    // Databases, a voice note in Media, the hidden file Media/.nomedia and the hidden folder
    // Media/.Statuses with a status in it. Every file is dated `when`, the older increment
    // an hour before.
    void whatsApp(std::string_view place, Date when);
    // Signal's chat backup in Signal/Backups, dated `when`.
    void signal(Date when);
    // A recording in the recorder's folder, dated `when`.
    void recordings(Date when);

    static constexpr std::string_view whatsAppPlace = "Android/media/com.whatsapp/WhatsApp";
    static constexpr std::string_view olderWhatsAppPlace = "WhatsApp";

private:
    SimulatedPhone &phone;
    std::uint32_t storage;
};

} // namespace mtpkit::sim
