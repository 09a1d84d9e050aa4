/*
 * Decodes an ObjectInfo dataset into an MTPObject and tells what kind of object it is. Folders are
 * known by their format code, videos by the extension of their name, and images by either.
 * mayHaveThumbnail() builds on those tests and turns to the thumbnail format the phone reported
 * only when none of them decides.
 */
#include "MTPKit/codec/MTPObject.h"

#include "MTPKit/codec/MTPDate.h"
#include "MTPKit/codec/MTPObjectFormat.h"
#include "MTPKit/codec/MTPReader.h"
#include "MTPKit/codec/detail/AsciiLowercase.h"

#include <algorithm>
#include <string_view>

namespace mtpkit {

namespace {

constexpr std::string_view imageExtensions[] = {"jpg",  "jpeg", "png", "gif", "heic",
                                                "heif", "webp", "bmp", "dng"};
constexpr std::string_view videoExtensions[] = {"mp4", "m4v", "mov", "3gp", "mkv", "webm", "avi"};

// ThumbCompressedSize, ThumbPixWidth, ThumbPixHeight, ImagePixWidth, ImagePixHeight, ImageBitDepth.
constexpr std::size_t thumbnailBlockSize = 6 * 4;

// HEIF, whose code lies outside the image range 0x38xx.
constexpr std::uint16_t heifFormat = 0xB301;

// The high byte marks the group: 0x3801 >> 8 is 0x38, but 0xB301 >> 8 is 0xB3, hence the separate
// test.
bool isImageFormat(std::uint16_t format) { return format == heifFormat || (format >> 8) == 0x38; }

template <std::size_t N> bool contains(const std::string_view (&list)[N], std::string_view value) {
    return std::ranges::find(list, value) != std::end(list);
}

} // namespace

MTPObject MTPObject::decode(std::uint32_t handle, std::span<const std::uint8_t> objectInfo) {
    MTPReader reader(objectInfo);
    MTPObject object;
    object.handle = handle;
    object.storageID = reader.u32();
    object.format = reader.u16();
    reader.u16(); // ProtectionStatus
    object.size = reader.u32();
    object.thumbFormat = reader.u16();
    reader.skip(thumbnailBlockSize);
    object.parent = reader.u32();
    reader.u16(); // AssociationType
    reader.u32(); // AssociationDesc
    reader.u32(); // SequenceNumber
    object.name = reader.string();
    reader.string(); // DateCreated
    // A date that cannot be read leaves `modified` empty; the object is still returned.
    object.modified = MTPDate::parse(reader.string());
    return object;
}

bool MTPObject::isFolder() const { return format == MTPObjectFormat::association; }

std::string MTPObject::fileExtension() const {
    // Without a '/', rfind() gives npos, and npos + 1 wraps to 0, which keeps the whole name.
    const std::string_view lastComponent = std::string_view(name).substr(name.rfind('/') + 1);
    const auto dot = lastComponent.rfind('.');
    if (dot == std::string_view::npos)
        return {};
    // ".jpg" gives "jpg" here, and "name." gives an empty text.
    return asciiLowercased(lastComponent.substr(dot + 1));
}

bool MTPObject::isImage() const {
    return isImageFormat(format) || contains(imageExtensions, fileExtension());
}

bool MTPObject::isVideo() const { return contains(videoExtensions, fileExtension()); }

bool MTPObject::mayHaveThumbnail() const {
    if (isFolder())
        return false;
    if (isImage() || isVideo())
        return true;
    // 0 and the undefined format both count as no thumbnail.
    return thumbFormat != 0 && thumbFormat != MTPObjectFormat::undefined;
}

} // namespace mtpkit
