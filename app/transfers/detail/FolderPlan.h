#pragma once

#include <QString>

#include <filesystem>
#include <map>
#include <set>

namespace corvane {

// How far the planning of one phone folder's download got: the folder made here for each
// of the phone's folders, and the files queued, each by its phone path. Planning the
// folder again (its Retry, or its phone back after it went during the listing) goes on
// into the same folders and passes over the files queued already, which carry on by
// themselves.
struct FolderPlan {
    std::map<QString, std::filesystem::path> folders;
    std::set<QString> files;
};

} // namespace corvane
