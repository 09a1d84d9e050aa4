/*
 * Walks the string and the list of its hidden characters side by side, copying ordinary characters
 * and putting a named mark in place of each listed one and of each opening mark.
 */
#include "app/platform/ShownText.h"

#include "app/platform/HiddenCharacters.h"

#include <vector>

namespace corvane {

namespace {

constexpr char16_t markOpening = 0x2039;

// "‹U+200B›": a hidden character named by its code point.
QString markOf(char32_t code) {
    // Padding only lengthens: 0xA gives "000A", while a five-digit code stays whole.
    return QStringLiteral("\u2039U+") + QString::number(code, 16).toUpper().rightJustified(4, u'0') +
           QStringLiteral("\u203A");
}

} // namespace

QString ShownText::of(const QString &fromPhone) {
    const std::vector<HiddenCharacters::Found> hidden = HiddenCharacters::in(fromPhone);
    if (hidden.empty() && !fromPhone.contains(QChar(markOpening)))
        return fromPhone;
    QString result;
    // Relies on the finds being in ascending order of position. A find at 3 with length 2 resumes
    // the copying at 5.
    auto next = hidden.begin();
    for (qsizetype at = 0; at < fromPhone.size();) {
        if (next != hidden.end() && next->at == at) {
            result += markOf(next->code);
            at += next->length;
            ++next;
        } else {
            result += fromPhone[at] == QChar(markOpening) ? markOf(markOpening) : QString(fromPhone[at]);
            ++at;
        }
    }
    return result;
}

} // namespace corvane
