#pragma once

#include "app/platform/VolumeRoots.h"

#include <QTemporaryDir>

#include <filesystem>
#include <map>
#include <string>

namespace corvane {

// A prepared system for the layers that read volumes: a mount table, block devices in
// sysfs on USB, SD card, Thunderbolt, internal and virtual links, the disk links under
// /dev, udev's records and the folders drives are mounted in (media/user and media). A
// test changes it before the code under test reads it again.
//
// Mount points are real folders inside the tree. A volume's UUID and label are found
// through device nodes that must match the device of the folder it is mounted on, so
// they need the right to make device nodes, and at most one disk of a tree has them.
class FakeSystemTree {
public:
    // `virtualDevice`: one the kernel makes of others (device-mapper, RAID).
    enum class Link { usb, sdCard, thunderbolt, internal, loop, virtualDevice };

    struct Disk {
        std::string name; // "sdb1", "mmcblk0p1", …
        unsigned major = 0;
        unsigned minor = 0;
        std::string number() const { return std::to_string(major) + ":" + std::to_string(minor); }
    };

    FakeSystemTree();

    const VolumeRoots &roots() const { return roots_; }
    // The tree's folder (a real path: no link on the way).
    const std::filesystem::path &root() const { return root_; }
    std::filesystem::path operator/(const std::string &relative) const { return root_ / relative; }

    // A block device on the given link. A USB disk's link runs at 5 Gb/s.
    Disk addDisk(const std::string &name, Link link, unsigned major, unsigned minor);
    // The device is made of the disks `beneath`: its sysfs entry lists them as its slaves.
    void stack(const Disk &device, const std::vector<Disk> &beneath);
    // The loop device reads the image file at `image`.
    void setImage(const Disk &loop, const std::filesystem::path &image);
    // The disk is pulled out: its sysfs entries go, its mount-table lines stay.
    void pull(const Disk &disk);

    // Adds a mount-table line and makes the mount point; returns the line's mount ID.
    int mount(const Disk &disk, const std::filesystem::path &point, const std::string &type,
              const std::string &options = "rw,relatime", const std::string &superOptions = "rw",
              const std::string &fileSystemRoot = "/");
    int mount(unsigned major, unsigned minor, const std::filesystem::path &point, const std::string &type,
              const std::string &source, const std::string &options = "rw,relatime",
              const std::string &superOptions = "rw", const std::string &fileSystemRoot = "/");
    void unmount(int id);
    void setOptions(int id, const std::string &options, const std::string &superOptions);
    // A line written as it stands, for tables the kernel would not write.
    void addRawLine(const std::string &line);

    // Links under dev/disk/by-uuid and dev/disk/by-label (the name as udev writes it) to the
    // disk's node; false when no device node could be made, so the link leads nowhere.
    bool setUUID(const Disk &disk, const std::string &uuid);
    bool setLabel(const Disk &disk, const std::string &udevName);
    // udev's record of what is on the disk ("ID_FS_TYPE").
    void setFileSystemType(const Disk &disk, const std::string &type);

    static bool canMakeDeviceNodes();

private:
    void writeTable() const;
    bool makeNode(const Disk &disk);

    QTemporaryDir folder;
    std::filesystem::path root_;
    VolumeRoots roots_;
    std::map<int, std::string> lines; // by mount ID, in the order added
    std::map<std::string, std::filesystem::path> diskEntries;
    int nextID = 100;
};

} // namespace corvane
