#pragma once

#include <filesystem>
#include <string_view>

namespace corvane {

// Replaces the file at `path` with `bytes` so that a reader, or the next start after a
// crash or power loss, finds either the whole old file or the whole new one: the bytes
// go to a temporary file beside it, which is synced to disk and then renamed over it.
// Throws std::system_error; the old file is then untouched and no temporary is left.
// Safe to call from any thread.
void writeFileAtomically(const std::filesystem::path &path, std::string_view bytes);

} // namespace corvane
