#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include "app/foldersync/SyncPlace.h"

namespace corvane {

// Another stored pair that copies into the folder of the pair being planned, or into one
// inside or around it. Its copies there are its own: the planned pair neither takes them
// over nor replaces them, and a file that both copy from the same place is copied once.
// Its files are known by their paths below its folder in the destination's comparable form
// (SyncPlace::comparablePath): on the phone, names that differ only in case are one file.
struct OverlappingPair {
    SyncPlace destination;
    SyncPlace source;
    // The files its record names or its plans still hold, each with the paths its record
    // and plans spell it with.
    QHash<QString, QStringList> files;
    QSet<QString> planned; // the files its plans still hold
    // Of those, the ones whose plan waits to be handed over (for an answer, a drive check):
    // declined or refused, it copies none of them.
    QSet<QString> waiting;
};

} // namespace corvane
