/*
 * Makes, checks and takes apart file names under limits that count both UTF-16 units and UTF-8
 * bytes. Names that may be too long go through fitted, which returns them untouched or lets
 * cutToFit drop whole characters from the end. A phone's name is first cleaned, then has its
 * hidden characters replaced, and is shortened last, so the limits are applied to the final text.
 * The refusal check uses the same cutting, so what it reports agrees with what would be cut. No
 * state is kept between calls.
 */
#include "app/transfers/LocalName.h"

#include "app/platform/Convert.h"
#include "app/platform/HiddenCharacters.h"
#include "app/platform/ShownText.h"

#include <QByteArray>
#include <QTextBoundaryFinder>

#include <openssl/evp.h>

#include <vector>

namespace corvane {

namespace {

const char *const partialSuffix = ".corvane-part";
const QString hashMarker = QStringLiteral("~");
// The marker is "~" and the first 4 bytes of the digest in hexadecimal.
const int hashBytes = 4;
// 1 + 2 * 4 = 9. The marker is plain ASCII, so this is its length in units and in UTF-8 bytes
// alike.
const int markerLength = 1 + 2 * hashBytes;

qsizetype utf8Length(QStringView text) { return text.toUtf8().size(); }

// Where each character of `text` ends, in UTF-16 code units, with its UTF-8 length.
struct Character {
    qsizetype end;
    qsizetype utf8;
};

std::vector<Character> characters(const QString &text) {
    std::vector<Character> found;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The finder gives -1 after the last boundary, which ends the loop; an empty text gives no
    // characters.
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        found.push_back({end, utf8Length(QStringView(text).sliced(start, end - start))});
        start = end;
    }
    return found;
}

// The longest run of whole characters from the start of `name` that fits both budgets
// together with the marker. Lengths are kept as characters come off the end, so a very
// long name costs one pass instead of one measurement per removed character.
QString cutToFit(const QString &name, const QString &marker, qsizetype unitBudget,
                 std::optional<qsizetype> byteBudget) {
    const std::vector<Character> all = characters(name);
    qsizetype units = name.size();
    qsizetype bytes = 0;
    for (const Character &character : all)
        bytes += character.utf8;
    const qsizetype markerBytes = utf8Length(marker);
    std::size_t kept = all.size();
    const auto fits = [&] {
        return units + marker.size() <= unitBudget && (!byteBudget || bytes + markerBytes <= *byteBudget);
    };
    // Both budgets are tested again after each removal. With a budget of 255 and a 9-unit marker,
    // 300 ASCII letters are cut to 246. When nothing is left the loop stops even if the marker
    // alone does not fit.
    while (kept > 0 && !fits()) {
        --kept;
        bytes -= all[kept].utf8;
        units = kept == 0 ? 0 : all[kept - 1].end;
    }
    return name.first(units);
}

bool isLowerHex(std::string_view digits) {
    for (const char c : digits)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    return true;
}

} // namespace

QString LocalName::fitted(const QString &prefix, const QString &name, const QString &suffix, int limit,
                          bool withHash, std::optional<int> utf8Limit) {
    // Negative when the prefix and suffix alone pass the limit; then no name fits and all of it is
    // cut.
    const qsizetype unitBudget = limit - prefix.size() - suffix.size();
    std::optional<qsizetype> byteBudget;
    if (utf8Limit)
        byteBudget = *utf8Limit - utf8Length(prefix) - utf8Length(suffix);
    if (name.size() <= unitBudget && (!byteBudget || utf8Length(name) <= *byteBudget))
        return prefix + name + suffix;
    // Hashing the uncut name keeps two long names apart when they differ only in the part that is
    // cut off.
    const QString marker = withHash ? hashMarker + hash(name) : QString();
    return prefix + cutToFit(name, marker, unitBudget, byteBudget) + marker + suffix;
}

int LocalName::unitLimit(Side side) { return side == Side::phone ? phoneNameLimit : nameLimit; }

// On this computer a stem of 300 ASCII letters with number 2 and extension "txt" has the 8-unit
// suffix " (2).txt", so 247 letters stay. No hash is added: long stems with the same beginning can
// give the same result for one number.
QString LocalName::numbered(const QString &stem, long long number, const QString &ext, Side side) {
    QString suffix = QStringLiteral(" (") + QString::number(number) + QStringLiteral(")");
    if (!ext.isEmpty())
        suffix += QStringLiteral(".") + ext;
    return fitted(QString(), stem, suffix, unitLimit(side), false, nameLimit);
}

QString LocalName::shortened(const QString &name, Side side) {
    const int units = unitLimit(side);
    // The extension is kept only when it leaves room for the marker; a name that is
    // nearly all extension is cut like any other, so the result always fits.
    const Parts parts = split(name);
    const QString suffix = parts.ext.isEmpty() ? QString() : QStringLiteral(".") + parts.ext;
    // The test leaves room for the marker, not for any of the stem: on this computer an ASCII
    // suffix of 246 units still passes, as 246 + 9 = 255.
    const bool keepsExtension =
        suffix.size() + markerLength <= units && utf8Length(suffix) + markerLength <= nameLimit;
    if (!keepsExtension)
        return fitted(QString(), name, QString(), units, true, nameLimit);
    // Only the stem is passed as the name, so the hash covers the stem and the extension follows
    // the marker.
    return fitted(QString(), parts.stem, suffix, units, true, nameLimit);
}

QString LocalName::cleaned(const QString &name) {
    QString result = name;
    result.replace(QLatin1Char('/'), QLatin1Char('_'));
    result.replace(QChar(0), QLatin1Char('_'));
    // Tested after the replacements, which never produce an empty name or a dot: "a/b" becomes
    // "a_b", and ".." becomes "_..".
    if (result.isEmpty() || result == QLatin1String(".") || result == QLatin1String(".."))
        result.prepend(QLatin1Char('_'));
    return result;
}

QString LocalName::shown(const QString &name) { return ShownText::of(name); }

// Composing comes last, so "É" written as one character or as "E" with a combining accent ends as
// the same "é".
QString LocalName::caseless(const QString &name) {
    return name.normalized(QString::NormalizationForm_D)
        .toCaseFolded()
        .normalized(QString::NormalizationForm_C);
}

std::optional<QString> LocalName::phoneRefusal(const QString &name) {
    if (name.isEmpty())
        return QStringLiteral("a name can't be empty");
    if (name == QLatin1String(".") || name == QLatin1String(".."))
        return QStringLiteral("“") + name + QStringLiteral("” can't be a name");
    if (name.contains(QLatin1Char('/')))
        return QStringLiteral("a name can't contain “/”");
    if (name.contains(QChar(0)))
        return QStringLiteral("a name can't contain a NUL character");
    // The phone would keep only a cut name: say how much is too much, as the name is typed.
    const QString kept = cutToFit(name, QString(), phoneNameLimit, nameLimit);
    if (kept.size() < name.size()) {
        // Counts whole characters, not units: 256 ASCII letters are 2 too long for the 254 units,
        // and an emoji made of several units counts once.
        const std::size_t over = characters(name.sliced(kept.size())).size();
        return QStringLiteral("the name is ") + QString::number(over) +
               (over == 1 ? QStringLiteral(" character") : QStringLiteral(" characters")) +
               QStringLiteral(" too long for the phone");
    }
    return std::nullopt;
}

QString LocalName::underscored(const QString &phoneName, bool (*hides)(char32_t)) {
    QString name = cleaned(phoneName);
    const std::vector<HiddenCharacters::Found> hidden = HiddenCharacters::in(name);
    // From the end, so that a character of two units made one does not move the others.
    for (auto found = hidden.rbegin(); found != hidden.rend(); ++found)
        if (hides(found->code))
            name.replace(found->at, found->length, QLatin1Char('_'));
    return shortened(name, Side::thisComputer);
}

QString LocalName::safe(const QString &phoneName) {
    return underscored(phoneName, [](char32_t) { return true; });
}

// The ranges only narrow what HiddenCharacters finds; a character it does not report stays as it
// is. They have to keep matching names already on disk, so widening them would lose those copies.
QString LocalName::earlierSafe(const QString &phoneName) {
    return underscored(phoneName, [](char32_t c) {
        const auto between = [c](char32_t first, char32_t last) { return c >= first && c <= last; };
        return c < 0x20 || between(0x7F, 0x9F) || between(0x202A, 0x202E) || between(0x2066, 0x2069);
    });
}

LocalName::Parts LocalName::split(const QString &name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Also covers a name without a dot, where the index is -1. "a.tar.gz" splits into "a.tar" and
    // "gz", while ".profile" and "name." stay whole as the stem.
    if (dot <= 0 || dot == name.size() - 1)
        return {name, QString()};
    return {name.first(dot), name.sliced(dot + 1)};
}

std::optional<LocalName::PartialParts> LocalName::ownedPartialParts(std::string_view name) {
    const std::string_view suffix = partialSuffix;
    if (!name.starts_with('.') || !name.ends_with(suffix))
        return std::nullopt;
    const std::string_view body = name.substr(0, name.size() - suffix.size());
    const std::size_t n = body.size();
    // Measured from the end, as the file name may itself hold dots and dashes. The tail is "." +
    // 32 + "-" + 16 = 50 bytes; the leading dot and at least one byte of file name make 52.
    if (n >= 52 && body[n - 50] == '.' && body[n - 17] == '-' && isLowerHex(body.substr(n - 49, 32)) &&
        isLowerHex(body.substr(n - 16, 16)))
        return PartialParts{std::string(body.substr(n - 49, 32)), std::string(body.substr(n - 16, 16))};
    // The form without a token: a tail of 33 bytes, and 35 with the leading dot and one byte of
    // name. A name with a token cannot pass here, since its "-" falls among the last 32 bytes.
    if (n >= 35 && body[n - 33] == '.' && isLowerHex(body.substr(n - 32, 32)))
        return PartialParts{std::string(body.substr(n - 32, 32)), std::nullopt};
    return std::nullopt;
}

QString LocalName::hash(const QString &text) {
    const QByteArray bytes = text.toUtf8();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.constData(), static_cast<std::size_t>(bytes.size()), digest, &length, EVP_sha256(),
               nullptr);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), hashBytes).toHex());
}

} // namespace corvane
