/*
 * Decodes the last piece of a build string digit by digit, a character's position in the alphabet
 * being its value, and gives none at the first character outside it.
 */
#include "app/platform/BuildCode.h"

#include <QStringList>

#include <cstring>

namespace corvane::BuildCode {

namespace {
constexpr int codeLength = 5;
constexpr int radix = 32;
} // namespace

std::optional<mtpkit::Date> date(const QString &build) {
    const QStringList pieces = build.split(QLatin1Char('-'), Qt::SkipEmptyParts);
    const QString code = pieces.isEmpty() ? QString() : pieces.last().toUpper();
    if (code.size() != codeLength)
        return std::nullopt;
    std::int64_t minutes = 0;
    for (const QChar character : code) {
        // strchr() would match the alphabet's closing NUL, so character 0 is excluded.
        const char *found = character.unicode() < 128 && character.unicode() != 0
                                ? std::strchr(alphabet, static_cast<char>(character.unicode()))
                                : nullptr;
        if (found == nullptr)
            return std::nullopt;
        // "0001A" gives 1 * 32 + 10 = 42, so 00:42 on the first day.
        minutes = minutes * radix + (found - alphabet);
    }
    return base + std::chrono::minutes(minutes);
}

} // namespace corvane::BuildCode
