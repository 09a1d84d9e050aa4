#pragma once

#include "app/platform/Clock.h"
#include "app/platform/Paths.h"
#include "app/transfers/PartialJournal.h"

#include "testsupport/app/InstalledManualClock.h"

#include "MTPKit/files/PartialFile.h"
#include "MTPKit/tests/TemporaryFolder.h"

#include <nlohmann/json.hpp>

#include <QUuid>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace corvane::test {

// A folder with partial files, a journal file and the volume roots the journal sees:
// no disk links (so volumes are named by device number) and removable drives under
// "media/user" and "media" inside the folder. The journal's delayed write runs on a
// manual clock.
class JournalScene {
public:
    static constexpr double boot = 1'000'000.0;

    JournalScene() {
        std::filesystem::create_directories(folder / "dev");
        std::filesystem::create_directories(folder / "downloads");
        roots.system.dev = folder / "dev";
        roots.system.proc = folder / "proc";
        roots.removableParents = {folder / "media/user", folder / "media"};
    }

    std::filesystem::path journalFile() const { return folder / "journal" / "Partial Downloads.json"; }

    std::unique_ptr<PartialJournal> journal(QUuid session = QUuid::createUuid(), double delay = 0.5) {
        return std::make_unique<PartialJournal>(
            journalFile(), session, boot, mtpkit::Seconds(delay),
            [this](const QString &line) { logged.push_back(line); }, roots);
    }

    static std::string digits(const QUuid &owner) { return owner.toString(QUuid::Id128).toStdString(); }
    static std::string uuidText(const QUuid &owner) {
        return owner.toString(QUuid::WithoutBraces).toUpper().toStdString();
    }

    // The hidden partial file of `fileName` owned by `owner`, as downloads name it.
    static std::string partialName(const std::string &fileName, const QUuid &owner,
                                   const std::optional<std::string> &token = std::nullopt) {
        return "." + fileName + "." + digits(owner) + (token ? "-" + *token : "") + ".corvane-part";
    }

    std::filesystem::path makeFile(const std::filesystem::path &path, const std::string &content = "12345") {
        std::filesystem::create_directories(path.parent_path());
        mtpkit::test::TemporaryFolder::write(path, content);
        return path;
    }

    static mtpkit::PartialIdentity identity(const std::filesystem::path &path) {
        return *mtpkit::PartialFile::identity(path);
    }

    static std::string volumeOf(const std::filesystem::path &folder) {
        struct stat facts;
        ::stat(folder.c_str(), &facts);
        return "dev:" + std::to_string(mtpkit::PartialFile::deviceNumber(facts.st_dev));
    }

    static std::string realPath(const std::filesystem::path &path) {
        return Paths::real(path).value_or("").string();
    }

    // The time on the scene's clock, which the journal dates its entries by.
    static double secondsNow() {
        return std::chrono::duration<double>(Clock::shared().now().time_since_epoch()).count();
    }

    // The entry an earlier run of this boot would have written for the file at `path`.
    static PartialJournal::Entry entryFor(const std::filesystem::path &path, const QUuid &owner,
                                          const std::optional<std::string> &token = std::nullopt) {
        const mtpkit::PartialIdentity pin = identity(path);
        PartialJournal::Entry entry;
        entry.owner = uuidText(owner);
        entry.token = token;
        entry.session = uuidText(QUuid::createUuid());
        entry.pid = 0;
        entry.boot = boot;
        entry.root = realPath(path.parent_path());
        entry.volume = volumeOf(path.parent_path());
        entry.name = path.filename().string();
        entry.device = pin.device;
        entry.inode = pin.inode;
        entry.size = pin.size;
        entry.created = secondsNow() - 60;
        return entry;
    }

    static nlohmann::json jsonOf(const PartialJournal::Entry &entry) {
        nlohmann::json object = {
            {"schema", entry.schema}, {"owner", entry.owner}, {"session", entry.session},
            {"pid", entry.pid},       {"boot", entry.boot},   {"root", entry.root},
            {"volume", entry.volume}, {"name", entry.name},   {"device", entry.device},
            {"inode", entry.inode},   {"size", entry.size},   {"created", entry.created}};
        if (entry.token)
            object["token"] = *entry.token;
        return object;
    }

    void writeJournal(const nlohmann::json &document) {
        std::filesystem::create_directories(journalFile().parent_path());
        mtpkit::test::TemporaryFolder::write(journalFile(), document.dump());
    }

    void writeJournal(const std::vector<PartialJournal::Entry> &entries) {
        nlohmann::json list = nlohmann::json::array();
        for (const PartialJournal::Entry &entry : entries)
            list.push_back(jsonOf(entry));
        writeJournal(nlohmann::json{{"entries", list}, {"schema", 1}});
    }

    nlohmann::json readJournal() const {
        return nlohmann::json::parse(mtpkit::test::TemporaryFolder::read(journalFile()));
    }

    // Every write puts a new file in place. A second link keeps the current one, so its
    // inode number cannot be handed to a new file, and tells whether it was replaced.
    std::filesystem::path witness() const { return folder / "journal-witness"; }
    void markJournal() {
        std::filesystem::remove(witness());
        std::filesystem::create_hard_link(journalFile(), witness());
    }
    bool journalReplaced() const {
        struct stat now, marked;
        return ::stat(journalFile().c_str(), &now) != 0 || ::stat(witness().c_str(), &marked) != 0 ||
               now.st_ino != marked.st_ino;
    }

    mtpkit::test::TemporaryFolder folder;
    VolumeRoots roots;
    std::vector<QString> logged;
    InstalledManualClock clock;
};

} // namespace corvane::test
