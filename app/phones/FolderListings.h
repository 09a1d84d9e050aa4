#pragma once

#include "MTPKit/codec/MTPObject.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace corvane {

// The folders of one phone that a batch of look-ups has listed, so that each folder is
// listed once for all the batch's items and every item is found in it by name. Kept for
// one batch only, as the phone's folders change. Where the batch's own work changes a
// folder under a name, that name is not answered from the listing any more: looking it up
// again lists the folder anew.
class FolderListings {
public:
    // A folder by its storage and handle (MTPRootHandle for the storage's root).
    using Folder = std::pair<std::uint32_t, std::uint32_t>;

    // Whether the folder's listing answers for `name`: the folder was listed and nothing
    // the batch did there since touched that name.
    bool answers(const Folder &folder, const std::string &name) const;
    // The first child named exactly `name` in the folder's listing; none when it holds no
    // such child. Only where the listing answers for the name.
    std::optional<mtpkit::MTPObject> named(const Folder &folder, const std::string &name) const;
    // Keeps the folder's listing as the phone has just given it.
    void keep(const Folder &folder, const std::vector<mtpkit::MTPObject> &children);
    // The batch's own work changes, or may change, what the folder holds under `name`.
    void touch(const Folder &folder, const std::string &name);

private:
    struct Listing {
        // The first child of each name, in the phone's order.
        std::unordered_map<std::string, mtpkit::MTPObject> byName;
        std::set<std::string> touched;
    };

    std::map<Folder, Listing> listings;
};

} // namespace corvane
