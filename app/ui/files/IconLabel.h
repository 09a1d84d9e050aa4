#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>

namespace corvane {

// How the icon view writes a name under its icon: on one line when it fits, else on two,
// broken where a reader expects it (after a blank, or before the extension), and with the
// middle of what is still too long left out.
namespace IconLabel {

// How wide a text is drawn.
using Advance = std::function<int(QStringView)>;

// The lines of `name` in `width`: one or two.
QStringList lines(const QString &name, const Advance &advance, int width);
// `text` with its middle replaced by "…" until it fits `width`; whole when it fits.
QString elidedMiddle(const QString &text, const Advance &advance, int width);

} // namespace IconLabel

} // namespace corvane
