#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// The login item: a desktop entry in the user's autostart folder that the desktop starts
// when the user logs in, running this program with "--background".
namespace AutostartEntry {

// $XDG_CONFIG_HOME/autostart/corvane.desktop.
std::filesystem::path file();

// The value of the entry's Exec key that runs `program` with "--background": the path
// quoted as the Desktop Entry rules say, so that any path reads back exactly.
std::string execValue(const std::filesystem::path &program);
// The arguments an Exec value stands for; none when it is malformed.
std::optional<std::vector<std::string>> arguments(std::string_view execValue);

// Whether the entry runs `program` with "--background" and is on: an entry marked
// Hidden=true or X-GNOME-Autostart-enabled=false is off.
bool runs(const std::filesystem::path &program);
// Writes the entry for `program`, replacing any, all or nothing. Throws std::system_error
// (std::invalid_argument for a path that is not UTF-8 text).
void write(const std::filesystem::path &program);
// Removes the entry. Throws std::system_error unless it is gone.
void remove();

} // namespace AutostartEntry

} // namespace corvane
