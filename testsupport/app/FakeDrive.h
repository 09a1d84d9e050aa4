#pragma once

#include "testsupport/app/FakeSystemTree.h"

#include <filesystem>
#include <string>

namespace corvane {

// An external disk of a FakeSystemTree that goes away and comes back as a pulled-out USB
// stick does. While it is away its files are out of sight, kept aside in the tree, so
// that code looking for them finds nothing, as on a real computer.
class FakeDrive {
public:
    // A USB disk plugged in and mounted at `point`.
    FakeDrive(FakeSystemTree &tree, const std::string &name, unsigned major, unsigned minor,
              std::filesystem::path point, std::string type = "ext4");

    const FakeSystemTree::Disk &disk() const { return disk_; }
    // Where it is mounted now, or was last.
    const std::filesystem::path &point() const { return point_; }
    bool isAway() const { return away; }

    // Unmounted: its line leaves the mount table and its mount point goes.
    void unmount();
    // Pulled out without being unmounted: its line stays, its block device goes, and its
    // mount point is left empty.
    void pull();
    // Back, mounted at `at` (a folder that does not exist or is empty) with these options.
    void plugIn(const std::filesystem::path &at, const std::string &options = "rw,relatime");
    void plugIn() { plugIn(point_); }
    // Mounted again in place with other options ("ro", "rw").
    void remount(const std::string &options);

private:
    void putAside();

    FakeSystemTree &tree;
    FakeSystemTree::Disk disk_;
    std::filesystem::path point_;
    std::string type;
    std::filesystem::path aside;
    int line = 0;
    bool away = false;
    bool pulled = false;
};

} // namespace corvane
