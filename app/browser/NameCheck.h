#pragma once

#include <QString>

namespace corvane {

// What a name typed for a new folder or a rename comes to in the shown folder, checked
// before the phone is asked: the phone answers a name it will not take with a bare
// "General error".
struct NameCheck {
    enum class Outcome {
        blank,     // nothing but blanks: nothing to do
        unchanged, // the object's name already: nothing to do
        send,      // the phone is given `name`
        refused,   // the phone would refuse it, for `reason`
    };

    Outcome outcome = Outcome::blank;
    // The name the phone is given.
    QString name;
    // Why the phone would refuse the name, to follow "Couldn't …: " (so in lower case).
    QString reason;
    // Sentences that say how `name` differs from what was typed: a character a name can't
    // hold, a name the folder already has.
    QString change;

    // What a prompt shows under its field: why the name is refused, or how it changes.
    QString note() const;
    // `fragment` as a sentence of its own: a capital first letter and a full stop.
    static QString sentence(const QString &fragment);

    bool operator==(const NameCheck &) const = default;
};

} // namespace corvane
