#pragma once

#include <QString>

#include <exception>

namespace corvane {

// The text the user sees for any error: ours by their description(), a system error by
// the system's message, anything else by what(). Our error classes give the same text
// from what() as from description(), so an error of ours not named here reads the same.
QString describe(std::exception_ptr error);

} // namespace corvane
