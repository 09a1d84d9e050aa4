#pragma once

#include <filesystem>

namespace corvane {

// "Show in Folder" on this desktop: asks the file manager to show the file selected in its
// folder, and where no file manager answers, opens the folder that holds it.
namespace FileManagerReveal {

void show(const std::filesystem::path &file);

} // namespace FileManagerReveal

} // namespace corvane
