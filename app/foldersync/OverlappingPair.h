#pragma once

#include <QSet>
#include <QString>

#include "app/foldersync/SyncPlace.h"
#include "app/foldersync/SyncRecord.h"

#include <memory>

namespace corvane {

// Another stored pair that copies into the folder of the pair being planned, or into one
// inside or around it. Its copies there are its own: the planned pair neither takes them
// over nor replaces them, and a file that both copy from the same place is copied once.
struct OverlappingPair {
    SyncPlace destination;
    SyncPlace source;
    std::shared_ptr<const SyncRecord> record;
    QSet<QString> planned; // the files its plans still hold, below its own folder
    // Of those, the ones whose plan waits to be handed over (for an answer, a drive check):
    // declined or refused, it copies none of them.
    QSet<QString> waiting;
};

} // namespace corvane
