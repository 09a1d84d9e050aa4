#pragma once

#include <QString>

#include "app/platform/Convert.h"

#include <nlohmann/json.hpp>

#include <optional>

namespace corvane::detail {

// The maker's files are read strictly: a key may be missing where it is optional, but a
// present one must hold a string.
inline bool optionalText(const nlohmann::json &object, const char *key, std::optional<QString> &text) {
    const auto found = object.find(key);
    if (found == object.end())
        return true;
    if (!found->is_string())
        return false;
    text = found->get<QString>();
    return true;
}

inline bool requiredText(const nlohmann::json &object, const char *key, QString &text) {
    std::optional<QString> read;
    if (!object.contains(key) || !optionalText(object, key, read))
        return false;
    text = *read;
    return true;
}

} // namespace corvane::detail
