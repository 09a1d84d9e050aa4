#pragma once

#include <QString>

#include <map>
#include <optional>
#include <vector>

namespace corvane {

// The names under which the entries of one folder here go on a phone, which holds a name
// once whatever its letter case or Unicode form. A name alike to no other of the folder
// goes under itself. Of names alike ("Report.pdf" and "report.pdf"), each is the phone's
// file of its own name; the first in code-point order otherwise goes under itself and each
// other under a numbered name free among the folder's names ("report (1).pdf"). The names
// depend on the folder alone, so copying to the phone and checking it later agree on where
// each file is.
class NamesOnPhone {
public:
    // `names`: every entry of the folder.
    explicit NamesOnPhone(const std::vector<QString> &names);

    // For a name alike to another of the folder, the name it goes under when the phone lacks
    // its own; none for a name alike to no other.
    std::optional<QString> twin(const QString &name) const;

private:
    std::map<QString, QString> twins;
};

} // namespace corvane
