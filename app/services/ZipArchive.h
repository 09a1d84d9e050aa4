#pragma once

#include "MTPKit/codec/Date.h"

#include <string>
#include <string_view>

struct archive;

namespace corvane {

// A ZIP archive made in memory, entry by entry, with names in UTF-8. Throws
// std::system_error when the archive library fails.
class ZipArchive {
public:
    explicit ZipArchive(mtpkit::Date modified);
    ~ZipArchive();
    ZipArchive(const ZipArchive &) = delete;
    ZipArchive &operator=(const ZipArchive &) = delete;

    // `path` joins names with "/"; a folder's entry ends with one.
    void addFolder(const std::string &path);
    void addFile(const std::string &path, std::string_view bytes);
    // The whole archive; nothing may be added afterwards.
    std::string finish();

private:
    void addEntry(const std::string &path, unsigned type, unsigned permissions, std::string_view bytes);
    [[noreturn]] void fail(const char *what) const;

    struct archive *writer;
    std::string bytes;
    mtpkit::Date modified;
};

} // namespace corvane
