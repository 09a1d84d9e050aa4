#pragma once

#include "app/transfers/LocalFile.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

// Visits the size and date of every regular file anywhere below `root`/`below…`, hidden ones
// included, in no particular order. The folders of `below` and everything under them are
// entered only when they are real folders: a link is never followed and no file is
// opened, so a backup folder on a shared drive cannot lead the walk elsewhere or hang it
// on a pipe. Subfolders that cannot be read, and a folder met again inside itself (a bind
// mount), are passed over. Returns false when the folder itself cannot be opened.
bool forEachRegularFile(const std::filesystem::path &root, const std::vector<std::string> &below,
                        const std::function<void(const LocalFile::Info &)> &visit);

} // namespace corvane
