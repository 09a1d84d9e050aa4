/*
 * Finds the format code for an extension by searching a small fixed table from the top. Extensions
 * may share a code, as "mp4" and "m4v" do, and one that is not listed, the empty one included,
 * gets `undefined`.
 */
#include "MTPKit/codec/MTPObjectFormat.h"

#include "MTPKit/codec/detail/AsciiLowercase.h"

#include <string>
#include <utility>

namespace mtpkit::MTPObjectFormat {

std::uint16_t forExtension(std::string_view extension) {
    static constexpr std::pair<std::string_view, std::uint16_t> formats[] = {
        {"jpg", jpeg},  {"jpeg", jpeg}, {"png", png}, {"gif", gif},     {"bmp", bmp}, {"txt", text},
        {"htm", html},  {"html", html}, {"wav", wav}, {"mp3", mp3},     {"avi", avi}, {"mpg", mpeg},
        {"mpeg", mpeg}, {"mp4", mp4},   {"m4v", mp4}, {"3gp", threeGP},
    };
    const std::string lower = asciiLowercased(extension);
    for (const auto &[name, format] : formats)
        if (name == lower)
            return format;
    return undefined;
}

} // namespace mtpkit::MTPObjectFormat
