#pragma once

#include <functional>
#include <string>

namespace mtpkit {

// Diagnostics for developers (a dropped exception, an unexpected answer). MTPKit has no
// logging library of its own: the application installs a handler; stderr otherwise.
using DeveloperLogHandler = std::function<void(const std::string &line)>;

void setDeveloperLogHandler(DeveloperLogHandler handler);
void logDeveloper(const std::string &line);

} // namespace mtpkit
