#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mtpkit::sim {

class SimulatedPhone;

// A camera's worth of photos on a simulated phone, for tests and benchmarks that need
// thousands of files: each a few kilobytes of computed bytes, so they cost no memory.
class GeneratedPhotos {
public:
    struct Photo {
        std::string path; // below the storage's root, "DCIM/Camera 3/IMG_00012.jpg"
        std::uint64_t size = 0;
        std::uint32_t handle = 0;
    };

    // Adds `count` photos spread evenly over `folders` subfolders ("Camera 1", "Camera 2",
    // …) made in the folder `parent`, whose path below the root is `parentPath`. Sizes
    // differ from one photo to the next.
    static std::vector<Photo> add(SimulatedPhone &phone, std::uint32_t storage, std::uint32_t parent,
                                  const std::string &parentPath, int count, int folders);
};

} // namespace mtpkit::sim
