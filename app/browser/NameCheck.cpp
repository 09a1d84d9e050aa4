/*
 * Turns the outcome of a name check into the line a prompt shows: the reason as a sentence, the
 * change as it stands, otherwise nothing.
 */
#include "app/browser/NameCheck.h"

namespace corvane {

QString NameCheck::note() const {
    switch (outcome) {
    case Outcome::refused:
        return sentence(reason);
    case Outcome::send:
        return change;
    case Outcome::blank:
    case Outcome::unchanged:
        break;
    }
    return {};
}

QString NameCheck::sentence(const QString &fragment) {
    // first(1) and sliced(1) need at least one character.
    if (fragment.isEmpty())
        return fragment;
    return fragment.first(1).toUpper() + fragment.sliced(1) + QLatin1Char('.');
}

} // namespace corvane
