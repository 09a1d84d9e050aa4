#pragma once

#include <filesystem>

namespace corvane {

// An app whose folders the app backup copies.
struct BackupApp {
    // Whether `file` is an incremental chat database older than the full database beside
    // it: its name is "msgstore-increment-N.db.cryptM", and the first
    // "msgstore.db.cryptM" of its folder's listing was changed later than it. Links are
    // not followed; anything unreadable gives false.
    static bool isLeftOver(const std::filesystem::path &file);
};

} // namespace corvane
