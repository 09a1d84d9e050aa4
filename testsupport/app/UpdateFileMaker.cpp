/*
 * Builds an update file in memory from a list of members. The list goes two ways: into a ustar
 * archive, and into a JSON manifest that carries the size and SHA-256 of that archive. The
 * manifest's text is then signed, and the output is the encoded payload, a dot, the encoded
 * signature, a newline and the raw archive. The hooks of a Spoil run between these steps, so the
 * place of a hook decides which later values still agree with its change.
 */
#include "testsupport/app/UpdateFileMaker.h"

#include <QCryptographicHash>

#include <archive.h>
#include <archive_entry.h>

#include <algorithm>
#include <fstream>

namespace corvane {

namespace {

// Gives the SHA-256 of the bytes as 64 hex digits, not the bytes themselves in hex.
QByteArray hex(const std::string &bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256).toHex();
}

// A hard link is listed as a plain file whose size and hash come from the target path in contents,
// while the archive holds it as a link.
nlohmann::json listed(const UpdateFileMaker::Member &member) {
    nlohmann::json entry = {{"path", member.path}, {"mode", member.mode}};
    switch (member.type) {
    case UpdateFileMaker::Type::file:
    case UpdateFileMaker::Type::hardlink:
        entry["type"] = "file";
        entry["size"] = member.contents.size();
        entry["sha256"] = hex(member.contents).toStdString();
        break;
    case UpdateFileMaker::Type::dir:
        entry["type"] = "dir";
        break;
    case UpdateFileMaker::Type::link:
        entry["type"] = "link";
        entry["target"] = member.contents;
        break;
    }
    return entry;
}

} // namespace

std::vector<UpdateFileMaker::Member> UpdateFileMaker::tree(const QString &version,
                                                           const std::string &program) const {
    // Each inner pair begins with a string, so nlohmann::json makes "files" an object from path to
    // type. Its paths start below Corvane/, unlike the member paths.
    const nlohmann::json info = {
        {"identifier", identifier.toStdString()},
        {"version", version.toStdString()},
        {"files", {{"app-info.json", "file"}, {"bin", "dir"}, {"bin/corvane", "file"}, {"lib", "link"}}}};
    // A folder stands before what it holds, so reading the archive in order meets parents first.
    // The link target "bin" is relative to Corvane/.
    return {
        {"Corvane", Type::dir, "", 0755},
        {"Corvane/bin", Type::dir, "", 0755},
        {"Corvane/bin/corvane", Type::file, "#!/bin/sh\n" + program + "\n", 0755},
        {"Corvane/app-info.json", Type::file, info.dump(), 0644},
        {"Corvane/lib", Type::link, "bin", 0777},
    };
}

QByteArray UpdateFileMaker::make(const QString &version, const std::vector<Member> &members,
                                 const Spoil &spoil) const {
    std::vector<Member> archived = members;
    // Works on a copy, since the manifest below still lists the full members.
    std::erase_if(archived, [&](const Member &member) {
        return std::ranges::find(spoil.unarchived, member.path) != spoil.unarchived.end();
    });
    archived.insert(archived.end(), spoil.unlisted.begin(), spoil.unlisted.end());
    QByteArray archive = tar(archived);
    // Size and hash are taken before spoil.archive runs, so they describe the archive as first
    // written.
    nlohmann::json manifest = {{"format", 1},
                               {"kind", "corvane-update"},
                               {"identifier", identifier.toStdString()},
                               {"version", version.toStdString()},
                               {"arch", arch.toStdString()},
                               {"archiveSize", archive.size()},
                               {"archiveSHA256", hex(archive.toStdString()).toStdString()},
                               {"files", nlohmann::json::array()}};
    for (const Member &member : members)
        manifest["files"].push_back(listed(member));
    if (spoil.beforeSigning)
        spoil.beforeSigning(manifest);
    // This exact text is what gets signed. Dumping a changed manifest again gives other bytes,
    // which the signature no longer covers.
    QByteArray payload = QByteArray::fromStdString(manifest.dump());
    QByteArray signature = (spoil.signer != nullptr ? *spoil.signer : signer).signature(payload);
    // The payload is replaced but the signature stays, so a change made here breaks the match
    // between them.
    if (spoil.afterSigning) {
        spoil.afterSigning(manifest);
        payload = QByteArray::fromStdString(manifest.dump());
    }
    if (spoil.signature)
        spoil.signature(signature);
    // Runs after the manifest was signed, so changed archive bytes no longer fit its archiveSize
    // or archiveSHA256.
    if (spoil.archive)
        spoil.archive(archive);
    return TestSigner::base64url(payload) + '.' + TestSigner::base64url(signature) + '\n' + archive;
}

QByteArray UpdateFileMaker::make(const QString &version, const std::vector<Member> &members) const {
    return make(version, members, Spoil{});
}

std::vector<UpdateFileMaker::Member> UpdateFileMaker::fromFolder(const std::filesystem::path &folder) {
    namespace fs = std::filesystem;
    // The directory walk yields what lies below the folder but not the folder itself, so its entry
    // is added by hand.
    std::vector<Member> members{{"Corvane", Type::dir, "", 0755}};
    std::vector<fs::path> paths;
    for (auto walk = fs::recursive_directory_iterator(folder); walk != fs::recursive_directory_iterator();
         ++walk)
        paths.push_back(walk->path());
    // The walk's order is unspecified. Sorting makes the result repeatable and puts a folder
    // before its contents, as a path sorts before longer ones that begin with it.
    std::sort(paths.begin(), paths.end());
    for (const fs::path &path : paths) {
        const std::string name = "Corvane/" + path.lexically_relative(folder).string();
        // symlink_status looks at the link itself; status would follow it and report the target's
        // type.
        const fs::file_status status = fs::symlink_status(path);
        if (fs::is_symlink(status)) {
            members.push_back({name, Type::link, fs::read_symlink(path).string(), 0777});
        } else if (fs::is_directory(status)) {
            members.push_back({name, Type::dir, "", 0755});
        } else {
            std::ifstream read(path, std::ios::binary);
            // The owner's execute bit alone picks the mode: 0700 becomes 0755, and 0640 becomes
            // 0644.
            const bool runs = (status.permissions() & fs::perms::owner_exec) != fs::perms::none;
            members.push_back({name, Type::file, std::string(std::istreambuf_iterator<char>(read), {}),
                               runs ? 0755u : 0644u});
        }
    }
    return members;
}

QByteArray UpdateFileMaker::tar(const std::vector<Member> &members) {
    QByteArray bytes;
    archive *writer = archive_write_new();
    archive_write_set_format_ustar(writer);
    // A last block of 1 byte turns off the padding of the output to a whole output block.
    archive_write_set_bytes_in_last_block(writer, 1);
    archive_write_open2(
        writer, &bytes, nullptr,
        [](archive *, void *into, const void *buffer, size_t length) -> la_ssize_t {
            // The lambda must capture nothing to serve as a C callback, so the output array
            // arrives through the client data pointer. Returning the full length reports that
            // everything was taken.
            static_cast<QByteArray *>(into)->append(static_cast<const char *>(buffer),
                                                    static_cast<qsizetype>(length));
            return static_cast<la_ssize_t>(length);
        },
        nullptr, nullptr);
    for (const Member &member : members) {
        archive_entry *entry = archive_entry_new();
        archive_entry_set_pathname(entry, member.path.c_str());
        archive_entry_set_perm(entry, member.mode);
        switch (member.type) {
        case Type::file:
            archive_entry_set_filetype(entry, AE_IFREG);
            // The tar header comes before the data and states its size, so the size must be set
            // before the header is written.
            archive_entry_set_size(entry, static_cast<la_int64_t>(member.contents.size()));
            break;
        case Type::dir:
            archive_entry_set_filetype(entry, AE_IFDIR);
            break;
        case Type::link:
            archive_entry_set_filetype(entry, AE_IFLNK);
            archive_entry_set_symlink(entry, member.contents.c_str());
            break;
        case Type::hardlink:
            archive_entry_set_filetype(entry, AE_IFREG);
            archive_entry_set_hardlink(entry, member.contents.c_str());
            break;
        }
        archive_write_header(writer, entry);
        // Links carry their target in the header, so only a plain file is followed by data.
        if (member.type == Type::file)
            archive_write_data(writer, member.contents.data(), member.contents.size());
        archive_entry_free(entry);
    }
    // Closing writes the end-of-archive marker and flushes what is still buffered into bytes, so
    // it must come before the return.
    archive_write_close(writer);
    archive_write_free(writer);
    return bytes;
}

} // namespace corvane
