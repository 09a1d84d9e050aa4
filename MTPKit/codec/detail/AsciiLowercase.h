#pragma once

#include <string>
#include <string_view>

namespace mtpkit {

// Lower-cases A to Z and leaves every other byte alone: enough for the ASCII file-name
// extensions the protocol's format tables are keyed by.
inline std::string asciiLowercased(std::string_view text) {
    std::string lower(text);
    for (char &c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return lower;
}

} // namespace mtpkit
