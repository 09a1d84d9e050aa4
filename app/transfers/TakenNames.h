#pragma once

#include <QSet>
#include <QString>

#include <set>

namespace corvane {

// The names a phone folder holds, as its shared storage compares them (ignoring case,
// composed). Each name is folded once, when it joins, so that picking free names for a
// folder of thousands costs one fold per name, not one per name for every pick.
class TakenNames {
public:
    // How a name becomes the form two names of one folder are compared in.
    using Fold = QString (*)(const QString &name);

    explicit TakenNames(Fold fold = defaultFold());
    explicit TakenNames(const std::set<QString> &names, Fold fold = defaultFold());

    // Takes `name`; returns its folded form.
    QString add(const QString &name);
    bool contains(const QString &name) const;

private:
    static Fold defaultFold();

    Fold fold;
    QSet<QString> folded;
};

} // namespace corvane
