#pragma once

#include <QString>
#include <QStringList>

#include <filesystem>

namespace corvane {

// Takes over from the earlier product once per user: copies its settings that this
// program has no value for yet, and moves its transfer history to where this program
// keeps its own. It has no interface and reports nothing; a failure is not retried.
//
// Start-up runs it before anything else touches the settings or the transfer history: a
// history store that made its folder first would make the history look already moved,
// and the earlier product's history would be left behind for good.
namespace LegacyMigration {

// Set once the migration has run, whatever it did.
inline const QString migratedKey = QStringLiteral("migratedFromVantrel");

// The settings taken over, in order; the same names in both products.
QStringList keys();

struct Places {
    std::filesystem::path oldSettings; // the earlier product's settings file
    std::filesystem::path oldHistory;  // its transfer history folder
    std::filesystem::path history;     // this program's transfer history folder
};

// The earlier product's folders under $XDG_CONFIG_HOME and $XDG_DATA_HOME, and ours.
Places standardPlaces();

// Runs once against the installed settings, at `places`.
void run(const Places &places = standardPlaces());

} // namespace LegacyMigration

} // namespace corvane
