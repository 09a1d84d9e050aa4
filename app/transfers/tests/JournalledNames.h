#pragma once

#include "app/platform/Folders.h"
#include "app/transfers/PartialJournal.h"
#include "app/transfers/TransferManager.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <string>
#include <vector>

namespace corvane::test {

// The names of the partial files the manager's journal file lists, once it is written.
inline std::vector<std::string> journalledNames(TransferManager &manager) {
    manager.journal().flush(mtpkit::Seconds(5));
    std::ifstream in(Folders::applicationSupport() / "Corvane" / "Partial Downloads.json");
    std::vector<std::string> names;
    if (!in)
        return names;
    const nlohmann::json journal = nlohmann::json::parse(in);
    for (const nlohmann::json &entry : journal.at("entries"))
        names.push_back(entry.at("name"));
    return names;
}

} // namespace corvane::test
