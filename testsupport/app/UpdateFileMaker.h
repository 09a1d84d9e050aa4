#pragma once

#include <QByteArray>
#include <QString>

#include "testsupport/app/TestSigner.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace corvane {

// Makes update files as the maker does, from a list of members: the signed manifest on
// line 1, then a ustar archive. Each step can be spoilt on the way, so that a test can make
// every kind of bad file.
class UpdateFileMaker {
public:
    enum class Type { file, dir, link, hardlink };
    struct Member {
        std::string path;
        Type type = Type::file;
        std::string contents; // a file's bytes; a link's target
        unsigned mode = 0644;
    };
    struct Spoil {
        // Members written to the archive but left out of the manifest, and the reverse.
        std::vector<Member> unlisted;
        std::vector<std::string> unarchived;
        std::function<void(nlohmann::json &)> beforeSigning;
        std::function<void(nlohmann::json &)> afterSigning;
        std::function<void(QByteArray &)> signature;
        std::function<void(QByteArray &)> archive;
        const TestSigner *signer = nullptr; // another key
    };

    UpdateFileMaker(const TestSigner &signer, QString identifier, QString arch)
        : signer(signer), identifier(std::move(identifier)), arch(std::move(arch)) {}

    // Corvane/ with bin/corvane (a shell script that runs `program`), lib -> bin, and an
    // app-info.json naming the identifier at `version` and listing those entries.
    std::vector<Member> tree(const QString &version, const std::string &program) const;
    QByteArray make(const QString &version, const std::vector<Member> &members, const Spoil &spoil) const;
    QByteArray make(const QString &version, const std::vector<Member> &members) const;

    static QByteArray tar(const std::vector<Member> &members);
    // The members of an app folder laid out as "Corvane/…", links kept as links.
    static std::vector<Member> fromFolder(const std::filesystem::path &folder);

private:
    const TestSigner &signer;
    QString identifier;
    QString arch;
};

} // namespace corvane
