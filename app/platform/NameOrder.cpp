#include "app/platform/NameOrder.h"

#include <QList>

#include <algorithm>

namespace corvane::NameOrder {

bool before(const QString &a, const QString &b) {
    // Code points, not UTF-16 units: a character beyond the first plane sorts after every
    // character of it.
    const QList<uint> left = a.normalized(QString::NormalizationForm_C).toUcs4();
    const QList<uint> right = b.normalized(QString::NormalizationForm_C).toUcs4();
    return std::lexicographical_compare(left.begin(), left.end(), right.begin(), right.end());
}

} // namespace corvane::NameOrder
