// Gives a JPEG photo an EXIF thumbnail, as a phone's camera does, so that the simulated
// phone serves it with GetThumb:
//   corvane-exif-thumbnail PHOTO THUMBNAIL
// PHOTO is rewritten in place (through a temporary file) with THUMBNAIL, a small JPEG, in
// an EXIF segment right after its start marker, where a phone looks first.

#include "testsupport/phone/ExifJpeg.h"
#include "testsupport/phone/ExifThumbnail.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string &problem) {
    std::cerr << "corvane-exif-thumbnail: " << problem << "\n";
    std::exit(1);
}

std::vector<std::uint8_t> contentsOf(const std::filesystem::path &file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        fail("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool isJpeg(const std::vector<std::uint8_t> &bytes) {
    return bytes.size() > 4 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

} // namespace

int main(int argc, char **argv) {
    if (argc != 3)
        fail("usage: corvane-exif-thumbnail PHOTO THUMBNAIL");
    const std::filesystem::path photoFile = argv[1];
    const std::vector<std::uint8_t> photo = contentsOf(photoFile);
    const std::vector<std::uint8_t> thumbnail = contentsOf(argv[2]);
    if (!isJpeg(photo) || !isJpeg(thumbnail))
        fail("both files must be JPEG pictures");
    // The segment's length field holds 16 bits.
    if (thumbnail.size() > 60000)
        fail("the thumbnail is too large for an EXIF segment");

    mtpkit::sim::ExifJpeg made{.thumbnail = thumbnail, .picture = {photo.begin() + 2, photo.end()}};
    const std::vector<std::uint8_t> bytes = made.bytes();
    if (mtpkit::sim::ExifThumbnail::find(bytes) != thumbnail)
        fail("the thumbnail written cannot be found again");

    const std::filesystem::path temporary = photoFile.string() + ".exif-part";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            fail("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, photoFile);
    return 0;
}
