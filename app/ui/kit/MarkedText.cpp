#include "app/ui/kit/MarkedText.h"

#include <QFontMetrics>
#include <QTextBoundaryFinder>

#include <vector>

namespace corvane::MarkedText {

namespace {

const QString ellipsis = QStringLiteral("…");
constexpr char16_t markOpening = 0x2039;
constexpr char16_t markClosing = 0x203A;

// Where the mark that opens at `at` ends (after its closing "›"), or `at` when no mark
// opens there.
qsizetype markEnd(const QString &text, qsizetype at) {
    if (text[at] != QChar(markOpening) || !text.mid(at + 1, 2).startsWith(QLatin1String("U+")))
        return at;
    const qsizetype closing = text.indexOf(QChar(markClosing), at + 3);
    return closing < 0 ? at : closing + 1;
}

// The text of the whole characters from cut `first` up to cut `last`.
QString between(const QString &text, const std::vector<qsizetype> &at, std::size_t first, std::size_t last) {
    return text.mid(at[first], at[last] - at[first]);
}

} // namespace

std::vector<qsizetype> cuts(const QString &text) {
    std::vector<qsizetype> result{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype insideUntil = 0;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
        const qsizetype previous = result.back();
        if (previous >= insideUntil)
            insideUntil = markEnd(text, previous);
        if (at >= insideUntil)
            result.push_back(at);
    }
    if (result.back() != text.size())
        result.push_back(text.size());
    return result;
}

qsizetype cutAtOrBefore(const QString &text, qsizetype at) {
    qsizetype latest = 0;
    for (const qsizetype cut : cuts(text))
        if (cut <= at)
            latest = cut;
    return latest;
}

QString elided(const QString &text, Qt::TextElideMode mode, const Advance &advance, int width) {
    if (mode == Qt::ElideNone || advance(text) <= width)
        return text;
    const std::vector<qsizetype> at = cuts(text);
    const std::size_t last = at.size() - 1;
    // `kept` whole characters from the start and the end, the side `mode` shortens giving
    // way first.
    const auto shortened = [&](std::size_t kept) {
        const std::size_t head = mode == Qt::ElideRight ? kept : mode == Qt::ElideLeft ? 0 : kept - kept / 2;
        return between(text, at, 0, head) + ellipsis + between(text, at, last - (kept - head), last);
    };
    // The most characters that fit, found by halves: a long message is measured a few times,
    // not once per character.
    std::size_t fits = 0;
    std::size_t tooMany = last;
    while (tooMany - fits > 1) {
        const std::size_t kept = (fits + tooMany) / 2;
        (advance(shortened(kept)) <= width ? fits : tooMany) = kept;
    }
    return shortened(fits);
}

QString elided(const QString &text, Qt::TextElideMode mode, const QFontMetrics &metrics, int width) {
    return elided(
        text, mode, [&metrics](QStringView part) { return metrics.horizontalAdvance(part.toString()); },
        width);
}

} // namespace corvane::MarkedText
