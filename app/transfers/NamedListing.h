#pragma once

#include "app/transfers/NamesHere.h"

#include "MTPKit/codec/MTPObject.h"

#include <utility>
#include <vector>

namespace corvane {

// One phone folder's entries as the phone listed them, with the names they take here.
// Made inside the device job that lists the folder, so that naming a folder of fifty
// thousand entries runs on the phone's thread and never holds up the window; it then
// passes whole to the main thread, and only one thread holds it at a time.
struct NamedListing {
    explicit NamedListing(std::vector<mtpkit::MTPObject> listed)
        : entries(std::move(listed)), names(entries) {}

    std::vector<mtpkit::MTPObject> entries;
    NamesHere names;
};

} // namespace corvane
