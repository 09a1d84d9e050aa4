#pragma once

#include <QString>
#include <QStringView>

#include <functional>
#include <vector>

class QFontMetrics;

namespace corvane {

// Shortening a shown text without tearing what it shows: a name is shown with each hidden
// character written as a mark ("‹U+202E›"), and a mark cut in two names no character, or
// names a wrong one. A cut here falls only between whole characters (grapheme clusters)
// and never inside a mark.
namespace MarkedText {

// How wide a text is drawn.
using Advance = std::function<int(QStringView)>;

// Where `text` may be cut or broken, in order: 0, each boundary between two whole
// characters outside a mark, and the text's size.
std::vector<qsizetype> cuts(const QString &text);
// The latest cut at or before `at`.
qsizetype cutAtOrBefore(const QString &text, qsizetype at);

// `text` when it fits `width`; else with the part `mode` names (its start, middle or end)
// replaced by "…", cut only where `cuts` allows.
QString elided(const QString &text, Qt::TextElideMode mode, const Advance &advance, int width);
QString elided(const QString &text, Qt::TextElideMode mode, const QFontMetrics &metrics, int width);

} // namespace MarkedText

} // namespace corvane
