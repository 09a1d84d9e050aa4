/*
 * Fills numbered subfolders of a phone with computed photos, one folder after another, and returns
 * each photo's path, size and handle in the order they were added. The number of photos made so
 * far drives the file name, the size and the content seed.
 */
#include "testsupport/phone/GeneratedPhotos.h"

#include "testsupport/phone/GeneratedContent.h"
#include "testsupport/phone/SimulatedPhone.h"

#include <cstdio>
#include <memory>

namespace mtpkit::sim {

std::vector<GeneratedPhotos::Photo> GeneratedPhotos::add(SimulatedPhone &phone, std::uint32_t storage,
                                                         std::uint32_t parent, const std::string &parentPath,
                                                         int count, int folders) {
    std::vector<Photo> photos;
    photos.reserve(static_cast<std::size_t>(count));
    // Rounded up, so the last folder may hold fewer: 10 photos in 4 folders go 3, 3, 3, 1. folders
    // must not be 0.
    const int perFolder = (count + folders - 1) / folders;
    for (int folder = 0; folder < folders && static_cast<int>(photos.size()) < count; ++folder) {
        const std::string folderName = "Camera " + std::to_string(folder + 1);
        const std::uint32_t handle = phone.addFolder(storage, parent, folderName);
        for (int index = 0; index < perFolder && static_cast<int>(photos.size()) < count; ++index) {
            const auto number = static_cast<std::uint64_t>(photos.size());
            char name[32];
            std::snprintf(name, sizeof name, "IMG_%05llu.jpg", static_cast<unsigned long long>(number));
            // Sizes run from 2000 to 3498 bytes and repeat after 1499 photos; the seed still
            // differs then.
            const std::uint64_t size = 2000 + number % 1499;
            const std::uint32_t photo =
                phone.addFile(storage, handle, name, std::make_shared<GeneratedContent>(size, number));
            photos.push_back({parentPath + "/" + folderName + "/" + name, size, photo});
        }
    }
    return photos;
}

} // namespace mtpkit::sim
