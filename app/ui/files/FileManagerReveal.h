#pragma once

#include <filesystem>
#include <functional>

namespace corvane {

// "Show in Folder" on this desktop: asks the file manager to show the file selected in its
// folder, and where no file manager answers, opens the folder that holds it.
namespace FileManagerReveal {

void show(const std::filesystem::path &file);
// The same; `unshown` is called when neither the file manager nor the folder could be opened.
void show(const std::filesystem::path &file, std::function<void()> unshown);

} // namespace FileManagerReveal

} // namespace corvane
