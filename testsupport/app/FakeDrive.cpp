/*
 * Takes one USB disk of a fake tree away and brings it back by moving its mounted folder to an
 * aside folder in the tree and back again, while the mount table and sysfs change to match.
 * unmount() and pull() both start with putAside(), which throws for a drive already away before
 * the table is touched. plugIn() undoes either one; after a pull it also drops the stale line and
 * adds the disk anew.
 */
#include "testsupport/app/FakeDrive.h"

#include <stdexcept>

namespace corvane {

namespace fs = std::filesystem;

FakeDrive::FakeDrive(FakeSystemTree &tree, const std::string &name, unsigned major, unsigned minor,
                     fs::path point, std::string type)
    : tree(tree), disk_(tree.addDisk(name, FakeSystemTree::Link::usb, major, minor)),
      point_(std::move(point)), type(std::move(type)), aside(tree / ("aside-" + name)) {
    // The parameter has been moved from by now, so the member is read.
    line = tree.mount(disk_, point_, this->type);
}

void FakeDrive::unmount() {
    putAside();
    tree.unmount(line);
}

void FakeDrive::pull() {
    putAside();
    fs::create_directory(point_);
    tree.pull(disk_);
    pulled = true;
}

void FakeDrive::plugIn(const fs::path &at, const std::string &options) {
    if (!away)
        throw std::logic_error("the drive is plugged in already");
    if (pulled) {
        // The stale line goes with the next change of the table, as the kernel's would
        // once the file system is cleaned up.
        tree.unmount(line);
        tree.addDisk(disk_.name, FakeSystemTree::Link::usb, disk_.major, disk_.minor);
        pulled = false;
    }
    if (fs::exists(at))
        fs::remove(at); // empty, or this throws
    fs::create_directories(at.parent_path());
    fs::rename(aside, at);
    point_ = at;
    line = tree.mount(disk_, point_, type, options);
    away = false;
}

void FakeDrive::remount(const std::string &options) { tree.setOptions(line, options, "rw"); }

void FakeDrive::putAside() {
    if (away)
        throw std::logic_error("the drive is away already");
    fs::rename(point_, aside);
    away = true;
}

} // namespace corvane
