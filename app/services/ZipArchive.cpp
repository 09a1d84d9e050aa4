/*
 * Builds a zip archive in memory with libarchive, whose output callback appends to the bytes
 * member. Entries are written as they are added, and finish() closes the archive and hands the
 * string over, so it comes last and once. The writer keeps the address of bytes, so the object
 * must stay in place while it is open. Failures throw std::system_error.
 */
#include "app/services/ZipArchive.h"

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>

namespace corvane {

namespace {

la_ssize_t append(struct archive *, void *into, const void *buffer, std::size_t length) {
    static_cast<std::string *>(into)->append(static_cast<const char *>(buffer), length);
    return la_ssize_t(length);
}

} // namespace

ZipArchive::ZipArchive(mtpkit::Date modified) : writer(archive_write_new()), modified(modified) {
    if (writer == nullptr)
        throw std::system_error(ENOMEM, std::generic_category(), "archive");
    // Unblocked, so that nothing follows the archive's last record.
    if (archive_write_set_format_zip(writer) != ARCHIVE_OK ||
        archive_write_set_bytes_per_block(writer, 0) != ARCHIVE_OK ||
        archive_write_set_options(writer, "zip:hdrcharset=UTF-8") != ARCHIVE_OK ||
        archive_write_open2(writer, &bytes, nullptr, append, nullptr, nullptr) != ARCHIVE_OK) {
        // The error is built before the writer is freed, as its text belongs to the writer.
        // Freeing happens here because a throwing constructor gets no destructor call.
        const std::system_error error(archive_errno(writer) != 0 ? archive_errno(writer) : EIO,
                                      std::generic_category(), archive_error_string(writer));
        archive_write_free(writer);
        throw error;
    }
}

// Freeing a writer that was not finished closes it first, which may still append to bytes.
ZipArchive::~ZipArchive() { archive_write_free(writer); }

void ZipArchive::addFolder(const std::string &path) { addEntry(path, AE_IFDIR, 0755, {}); }

void ZipArchive::addFile(const std::string &path, std::string_view contents) {
    addEntry(path, AE_IFREG, 0644, contents);
}

std::string ZipArchive::finish() {
    // Closing writes the zip's central directory, so bytes is complete only after it.
    if (archive_write_close(writer) != ARCHIVE_OK)
        fail("archive");
    return std::move(bytes);
}

void ZipArchive::addEntry(const std::string &path, unsigned type, unsigned permissions,
                          std::string_view contents) {
    const std::unique_ptr<archive_entry, void (*)(archive_entry *)> entry(archive_entry_new(),
                                                                          archive_entry_free);
    archive_entry_set_pathname_utf8(entry.get(), path.c_str());
    archive_entry_set_filetype(entry.get(), type);
    archive_entry_set_perm(entry.get(), permissions);
    archive_entry_set_size(entry.get(), la_int64_t(contents.size()));
    const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(modified.time_since_epoch());
    // Rounds down so that the nanoseconds stay non-negative before 1970: -1.5 s becomes -2 s and
    // 500,000,000 ns.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    archive_entry_set_mtime(entry.get(), seconds.count(), long((since - seconds).count()));
    if (archive_write_header(writer, entry.get()) != ARCHIVE_OK)
        fail(path.c_str());
    // Folders and empty files have no data to write. A short write counts as a failure.
    if (!contents.empty() &&
        archive_write_data(writer, contents.data(), contents.size()) != la_ssize_t(contents.size()))
        fail(path.c_str());
}

void ZipArchive::fail(const char *what) const {
    const char *message = archive_error_string(writer);
    // Falls back to EIO when libarchive set no error number, since code 0 would mean success.
    throw std::system_error(archive_errno(writer) != 0 ? archive_errno(writer) : EIO, std::generic_category(),
                            std::string(what) +
                                (message != nullptr ? std::string(": ") + message : std::string()));
}

} // namespace corvane
