#pragma once

#include <QString>

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The file-name rules shared by downloads, uploads, the partial-download journal and the
// phone tools: fitting a name into a length limit, numbering a name that is taken, the
// one safe form of a phone's name on this computer, and reading back who owns a hidden
// partial-download file. Stateless; callable from any thread.
//
// Limits count UTF-16 code units (the unit of names on the phone) and,
// where a UTF-8 limit is given, bytes of UTF-8 (what a Linux file name is limited by).
// A cut always removes whole characters (grapheme clusters): it never splits a
// surrogate pair, an emoji sequence or a letter from its combining marks.
class LocalName {
public:
    LocalName() = delete;

    // The longest file name, in UTF-16 code units on the phone and also in bytes of UTF-8
    // on this computer.
    static constexpr int nameLimit = 255;

    // Where a numbered name is to live: names on this computer must also fit the file
    // system's byte limit, names on the phone only the UTF-16 limit.
    enum class Side { thisComputer, phone };

    struct PartialParts {
        std::string owner;                // 32 lowercase hexadecimal digits
        std::optional<std::string> token; // 16 lowercase hexadecimal digits
        bool operator==(const PartialParts &) const = default;
    };

    // A name split as file paths are: the extension is what follows the last ".", unless
    // that dot starts the name or ends it.
    struct Parts {
        QString stem;
        QString ext; // without its dot; empty for none
        bool operator==(const Parts &) const = default;
    };

    // prefix + name + suffix when that fits `limit` (and `utf8Limit` when given);
    // otherwise the name is cut at whole characters and, with `withHash`, followed by "~"
    // and the first 8 hexadecimal digits of the SHA-256 of the whole name. The prefix and
    // the suffix are never cut, so when not even the marker fits, the result is prefix +
    // marker + suffix and exceeds the limit.
    static QString fitted(const QString &prefix, const QString &name, const QString &suffix, int limit,
                          bool withHash, std::optional<int> utf8Limit = std::nullopt);

    // "stem (N).ext" (or "stem (N)" without an extension); only the stem is shortened to
    // fit, so the number and the extension always survive.
    static QString numbered(const QString &stem, long long number, const QString &ext, Side side);

    // The one way a phone's name becomes a file name on this computer: "/" and NUL become
    // "_", an empty name, "." and ".." get a "_" in front, and a name too long for the file
    // system is cut at a whole character and marked with "~" and a hash of the whole name,
    // keeping its extension.
    static QString safe(const QString &phoneName);

    static Parts split(const QString &name);

    // The owner and token in the name of a hidden partial-download file: "." + file name +
    // "." + owner + optionally "-" + token + ".corvane-part". None for any other name.
    static std::optional<PartialParts> ownedPartialParts(std::string_view name);

private:
    static QString hash(const QString &text);
};

} // namespace corvane
