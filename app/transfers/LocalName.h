#pragma once

#include <QString>

#include "MTPKit/codec/MTPWriter.h"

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

    // The longest file name: in UTF-16 code units and in bytes of UTF-8 on this computer,
    // in bytes of UTF-8 on the phone's file system.
    static constexpr int nameLimit = 255;
    // The longest name the phone is sent whole, in UTF-16 code units: an MTP string cuts
    // what is longer.
    static constexpr int phoneNameLimit = static_cast<int>(mtpkit::MTPWriter::maxStringUnits);

    // Where a name is to live, which sets its limits: 255 units on this computer, 254 on
    // the phone, and 255 bytes of UTF-8 on both.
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

    // `name` when it fits the limits of `side`; otherwise cut at a whole character and
    // marked with "~" and a hash of the uncut name, keeping its extension where that leaves
    // room for the marker.
    static QString shortened(const QString &name, Side side);

    // The rule every name we give a file or a folder goes through, here and on the phone:
    // "/" and NUL become "_", and an empty name, "." and ".." get a "_" in front.
    static QString cleaned(const QString &name);

    // The one way a phone's name becomes a file name on this computer: cleaned, with every
    // hidden character (control characters, line and paragraph separators, the marks that
    // reverse text, zero-width and other invisible characters, outside the uses real names
    // make of some of them) made "_" too, so that no saved name holds a line break, shows
    // its letters in another order than they are, or looks like another; a name too long
    // for the file system is cut at a whole character and marked with "~" and a hash of the
    // whole name, keeping its extension.
    static QString safe(const QString &phoneName);

    // The name `safe` gave before it made every hidden character "_", when only the control
    // characters and the marks that reverse text were: copies saved then hold it (NamesHere
    // says where a phone folder's copies are).
    static QString earlierSafe(const QString &phoneName);

    // A name as it is shown to a person: its hidden characters (as for `safe`) marked by
    // their codes, as every string from the phone is (ShownText).
    static QString shown(const QString &name);

    // The form in which two names are one to a phone's shared storage, which ignores case,
    // and to a search: case folded and composed, so that a name written decomposed (as
    // some phones and computers write names) meets its composed twin.
    static QString caseless(const QString &name);

    // Why the phone would refuse `name` for a new or renamed object, or keep it only cut, in
    // words; none when it would take it whole. A clash with a name already there is not
    // judged here.
    static std::optional<QString> phoneRefusal(const QString &name);

    static Parts split(const QString &name);

    // The owner and token in the name of a hidden partial-download file: "." + file name +
    // "." + owner + optionally "-" + token + ".corvane-part". None for any other name.
    static std::optional<PartialParts> ownedPartialParts(std::string_view name);

private:
    static int unitLimit(Side side);
    static QString hash(const QString &text);
    // `phoneName` cleaned, with the hidden characters that `hides` picks made "_", fitted.
    static QString underscored(const QString &phoneName, bool (*hides)(char32_t));
};

} // namespace corvane
