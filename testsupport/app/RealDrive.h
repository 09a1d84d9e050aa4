#pragma once

#include "app/platform/VolumeRoots.h"
#include "testsupport/app/FakeSystemTree.h"

#include <QTemporaryDir>

#include <filesystem>
#include <optional>
#include <string>

namespace corvane {

// A file system really mounted, inside a test's own mount namespace (see
// PrivateMountNamespace), that the volume readers take for a USB stick labelled "Stick":
// its roots read the real mount table and a prepared sysfs and /dev that place its
// device on a USB link, or on another link given (an internal one shows it as a disk the
// transfers take for no drive, as a loop-mounted image or a disk in a dock that tells
// nothing of its link). Memory (tmpfs), or an ext4 image on a loop device. It can be cut
// off as a pulled-out stick is, and mounted again, in place or elsewhere.
class RealDrive {
public:
    enum class Kind { memory, ext4Image };

    // Mounts it at `point`, a folder made if missing.
    RealDrive(Kind kind, std::filesystem::path point, FakeSystemTree::Link link = FakeSystemTree::Link::usb);
    ~RealDrive();
    RealDrive(const RealDrive &) = delete;
    RealDrive &operator=(const RealDrive &) = delete;

    // Why it could not be mounted; none when it is.
    const std::optional<std::string> &refused() const { return refused_; }
    const VolumeRoots &roots() const { return roots_; }
    // Where it is mounted now, or was last.
    const std::filesystem::path &point() const { return point_; }

    // Unmounted lazily, as a desktop does with a stick that vanished: its line leaves the
    // table at once, and files still open stay usable. Its files are kept for a return.
    void detach();
    // ext4 only: the file system stops at once without writing its journal, as when the
    // stick is pulled out in the middle of writing. Its line stays listed, its block
    // device leaves the system, and every further write fails with EIO.
    void shutDown();
    // After shutDown(): its line is cleared away, as a person or a clean-up daemon does,
    // once the stopped file system has let go of its last file. False when it does not.
    bool takeOut();
    // Back at `at` (made if missing) with what it holds: after detach() the very same
    // files; after shutDown() what had reached its disk, as a stick plugged in again
    // (taken out first when it was not). False when that fails.
    bool mountAgain(const std::filesystem::path &at);
    // ext4 only, after detach(): back at `at` on another loop device, so under another
    // device number, as a disk plugged in again usually is. False when that fails.
    bool mountAgainOnAnotherDevice(const std::filesystem::path &at);

private:
    bool mountImage(const std::filesystem::path &at);
    void showDevice();
    void closeClone();

    Kind kind;
    FakeSystemTree::Link link;
    std::filesystem::path point_;
    QTemporaryDir storage;
    FakeSystemTree tree;
    VolumeRoots roots_;
    std::optional<FakeSystemTree::Disk> disk;
    std::optional<std::string> refused_;
    std::string loopDevice; // the image's, while it is mounted
    int clone = -1;         // the detached mount, kept for the return
    bool shut = false;
    bool takenOut = false;
};

} // namespace corvane
