/*
 * Answers name look-ups out of folder listings fetched earlier: keep() stores one, touch() strikes
 * a name from it, and answers() has to agree before named() is called.
 */
#include "app/phones/FolderListings.h"

namespace corvane {

bool FolderListings::answers(const Folder &folder, const std::string &name) const {
    const auto found = listings.find(folder);
    return found != listings.end() && !found->second.touched.contains(name);
}

std::optional<mtpkit::MTPObject> FolderListings::named(const Folder &folder, const std::string &name) const {
    // at() throws for a folder that was not kept, which is why answers() comes first.
    const Listing &listing = listings.at(folder);
    const auto found = listing.byName.find(name);
    if (found == listing.byName.end())
        return std::nullopt;
    return found->second;
}

void FolderListings::keep(const Folder &folder, const std::vector<mtpkit::MTPObject> &children) {
    Listing listing;
    // try_emplace leaves an existing entry alone, so of two children with the same name the first
    // stays.
    for (const mtpkit::MTPObject &child : children)
        listing.byName.try_emplace(child.name, child);
    // Replaces the old listing together with its touched names, so those are answered again.
    listings.insert_or_assign(folder, std::move(listing));
}

void FolderListings::touch(const Folder &folder, const std::string &name) {
    if (const auto found = listings.find(folder); found != listings.end())
        found->second.touched.insert(name);
}

} // namespace corvane
