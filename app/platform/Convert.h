#pragma once

#include <QString>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// The one place where Qt text meets standard text. Every conversion goes by size, never
// by a terminating NUL: a phone's strings may hold NUL characters.
namespace Convert {
QString toQString(std::string_view utf8);
std::string toStdString(const QString &text);
QString fromPath(const std::filesystem::path &path);
std::filesystem::path toPath(const QString &path);
} // namespace Convert

} // namespace corvane

// Lets settings and records hold QString values as JSON strings.
namespace nlohmann {
template <> struct adl_serializer<QString> {
    static void to_json(json &value, const QString &text) { value = corvane::Convert::toStdString(text); }
    static void from_json(const json &value, QString &text) {
        text = corvane::Convert::toQString(value.get_ref<const std::string &>());
    }
};
} // namespace nlohmann
