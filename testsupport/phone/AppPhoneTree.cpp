/*
 * Turns slash-separated paths into the parent handles and names that the simulated phone's calls
 * take. The app folders are built through file(), which gets its parent from folder(), which asks
 * the phone for what is there and adds what is not. No handles are remembered here, so folders
 * added to the phone by other means are found too. The phone is held by reference and must outlive
 * this object.
 */
#include "testsupport/phone/AppPhoneTree.h"

#include "testsupport/phone/SimulatedPhone.h"

#include "MTPKit/codec/MTPRootHandle.h"

#include <chrono>

namespace mtpkit::sim {

AppPhoneTree::AppPhoneTree(SimulatedPhone &phone, std::uint32_t storage) : phone(phone), storage(storage) {}

std::uint32_t AppPhoneTree::folder(std::string_view path) {
    std::uint32_t parent = MTPRootHandle;
    std::size_t start = 0;
    // For "a/b" the first round looks up "a" and the second "a/b", adding just the name "b" under
    // the handle of "a" if it is missing. An empty path skips the loop and gives MTPRootHandle.
    while (start < path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        const std::string_view sofar = path.substr(0, end);
        const std::optional<std::uint32_t> found = phone.find(storage, sofar);
        parent =
            found ? *found : phone.addFolder(storage, parent, std::string(path.substr(start, end - start)));
        start = end + 1;
    }
    return parent;
}

std::uint32_t AppPhoneTree::file(std::string_view path, std::string_view text, std::optional<Date> modified) {
    const std::size_t slash = path.rfind('/');
    // A path without a slash goes straight to the top level.
    const std::uint32_t parent =
        slash == std::string_view::npos ? MTPRootHandle : folder(path.substr(0, slash));
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Unlike folder(), this does not look for an existing object first, so the same path given
    // twice calls addFile twice.
    return phone.addFile(storage, parent, std::string(name), text, modified);
}

void AppPhoneTree::whatsApp(std::string_view place, Date when) {
    const std::string root(place);
    file(root + "/Databases/msgstore.db.crypt14", "full chat backup", when);
    file(root + "/Databases/msgstore-increment-1.db.crypt14", "older increment",
         when - std::chrono::hours(1));
    file(root + "/Databases/msgstore-increment-2.db.crypt14", "newer increment", when);
    file(root + "/Media/WhatsApp Voice Notes/PTT-20260101.opus", "voice note", when);
    file(root + "/Media/.nomedia", "", when);
    file(root + "/Media/.Statuses/status.jpg", "status", when);
}

void AppPhoneTree::signal(Date when) {
    file("Signal/Backups/signal-2026-01-01.backup", "signal backup", when);
}

void AppPhoneTree::recordings(Date when) { file("Recordings/Call with Ann.m4a", "recording", when); }

} // namespace mtpkit::sim
