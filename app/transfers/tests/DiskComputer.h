#pragma once

#include "testsupport/app/FakeDrive.h"
#include "testsupport/app/FakeSystemTree.h"

#include <filesystem>

namespace corvane::test {

// A computer with its system disk at the root and a USB disk mounted at media/user/Disk,
// for a transfer manager that finds drives in the computer's tree.
struct DiskComputer {
    DiskComputer() { tree.mount(tree.addDisk("vda", FakeSystemTree::Link::internal, 254, 0), "/", "ext4"); }

    FakeSystemTree tree;
    FakeDrive drive{tree, "sdb1", 8, 17, tree / "media/user/Disk", "vfat"};
    const std::filesystem::path root = drive.point();
};

} // namespace corvane::test
