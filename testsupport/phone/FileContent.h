#pragma once

#include "testsupport/phone/ObjectContent.h"

#include <filesystem>

namespace mtpkit::sim {

// A file of a folder-backed storage: the bytes stay on disk and are read and appended
// through the file's path, never following a symbolic link.
class FileContent final : public WritableContent {
public:
    explicit FileContent(std::filesystem::path path);

    std::uint64_t size() const override;
    void read(std::uint64_t offset, std::span<std::uint8_t> into) const override;
    void append(std::span<const std::uint8_t> bytes) override;

    // The file was renamed, or a folder above it was.
    void moved(std::filesystem::path to);

private:
    std::filesystem::path location;
};

} // namespace mtpkit::sim
