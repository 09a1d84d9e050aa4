#include "testsupport/app/RealDrive.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace corvane {

namespace fs = std::filesystem;

namespace {

// ext4's own request to stop the file system, and its way of stopping without writing
// the journal first.
constexpr unsigned long shutdownRequest = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t withoutLogFlush = 0x2;

const char *const diskName = "sdz1";

std::string reason(const std::string &what) { return what + ": " + std::strerror(errno); }

struct Loop {
    std::string device;
    int fd = -1; // held until the image is mounted: the device lets go at its last close
};

// Attaches the image to a free loop device that lets go of it once it is neither open
// nor mounted; no descriptor when that fails.
Loop attachLoop(const fs::path &image, const fs::path &nodes) {
    const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
    if (control < 0)
        return {};
    const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
    ::close(control);
    if (number < 0)
        return {};
    Loop loop{"/dev/loop" + std::to_string(number)};
    if (!fs::exists(loop.device)) {
        loop.device = (nodes / ("loop" + std::to_string(number))).string();
        if (::mknod(loop.device.c_str(), S_IFBLK | 0600, makedev(7, number)) != 0 && errno != EEXIST)
            return {};
    }
    const int backing = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    loop.fd = ::open(loop.device.c_str(), O_RDWR | O_CLOEXEC);
    struct loop_config config {};
    config.fd = static_cast<std::uint32_t>(backing);
    config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
    const bool attached = backing >= 0 && loop.fd >= 0 && ::ioctl(loop.fd, LOOP_CONFIGURE, &config) == 0;
    if (backing >= 0)
        ::close(backing);
    if (!attached && loop.fd >= 0) {
        ::close(loop.fd);
        loop.fd = -1;
    }
    return loop;
}

// Whether a loop device still holds a file.
bool holdsFile(const std::string &device) {
    const int loop = ::open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (loop < 0)
        return false;
    struct loop_info64 info {};
    const bool holds = ::ioctl(loop, LOOP_GET_STATUS64, &info) == 0;
    ::close(loop);
    return holds;
}

} // namespace

RealDrive::RealDrive(Kind kind, fs::path point, FakeSystemTree::Link link)
    : kind(kind), link(link), point_(std::move(point)) {
    roots_ = tree.roots();
    roots_.system.proc = "/proc";
    roots_.removableParents = {point_.parent_path()};
    fs::create_directories(point_);
    if (kind == Kind::memory) {
        if (::mount("corvane-stick", point_.c_str(), "tmpfs", 0, "size=64m") != 0) {
            refused_ = reason("mounting memory");
            return;
        }
    } else {
        const fs::path image = fs::path(storage.path().toStdString()) / "stick.img";
        const std::string make = "truncate -s 64M '" + image.string() + "' && mkfs.ext4 -q -F -L Stick '" +
                                 image.string() + "' >/dev/null 2>&1";
        if (std::system(make.c_str()) != 0) {
            refused_ = "no ext4 image could be made";
            return;
        }
        if (!mountImage(point_))
            return;
    }
    showDevice();
}

RealDrive::~RealDrive() {
    closeClone();
    if (!refused_)
        ::umount2(point_.c_str(), MNT_DETACH);
}

void RealDrive::detach() {
    // A detached copy of the mount keeps the file system and its files for the return.
    clone = static_cast<int>(::open_tree(AT_FDCWD, point_.c_str(), OPEN_TREE_CLONE | OPEN_TREE_CLOEXEC));
    ::umount2(point_.c_str(), MNT_DETACH);
}

void RealDrive::shutDown() {
    const int root = ::open(point_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::uint32_t flags = withoutLogFlush;
    ::ioctl(root, shutdownRequest, &flags);
    ::close(root);
    tree.pull(*disk);
    shut = true;
}

bool RealDrive::takeOut() {
    // The stopped file system goes once its last file is closed; only then may the image
    // be mounted again, as a stick plugged in again starts afresh.
    ::umount2(point_.c_str(), MNT_DETACH);
    for (int wait = 0; wait < 200 && holdsFile(loopDevice); ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    takenOut = !holdsFile(loopDevice);
    return takenOut;
}

bool RealDrive::mountAgain(const fs::path &at) {
    fs::create_directories(at);
    if (shut) {
        if ((!takenOut && !takeOut()) || !mountImage(at))
            return false;
        shut = false;
        takenOut = false;
    } else if (::move_mount(clone, "", AT_FDCWD, at.c_str(), MOVE_MOUNT_F_EMPTY_PATH) != 0) {
        return false;
    }
    closeClone();
    point_ = at;
    showDevice();
    return true;
}

bool RealDrive::mountAgainOnAnotherDevice(const fs::path &at) {
    fs::create_directories(at);
    // Held open, the old loop device stays bound to the image, so the image gets another;
    // the file system itself is written out and let go with the detached mount.
    const int held = ::open(loopDevice.c_str(), O_RDONLY | O_CLOEXEC);
    if (clone >= 0)
        ::syncfs(clone);
    closeClone();
    const bool mounted = mountImage(at);
    if (held >= 0)
        ::close(held);
    if (!mounted)
        return false;
    point_ = at;
    showDevice();
    return true;
}

bool RealDrive::mountImage(const fs::path &at) {
    const fs::path folder = storage.path().toStdString();
    const Loop loop = attachLoop(folder / "stick.img", folder);
    if (loop.fd < 0) {
        refused_ = reason("attaching a loop device");
        return false;
    }
    loopDevice = loop.device;
    const bool mounted = ::mount(loopDevice.c_str(), at.c_str(), "ext4", 0, nullptr) == 0;
    if (!mounted)
        refused_ = reason("mounting the image");
    ::close(loop.fd);
    return mounted;
}

// Places the device the file system is on (now) on the drive's link in the tree, with a
// node and a label link that lead to it.
void RealDrive::showDevice() {
    struct stat mounted;
    if (::stat(point_.c_str(), &mounted) != 0)
        return;
    const unsigned major = ::major(mounted.st_dev);
    const unsigned minor = ::minor(mounted.st_dev);
    const auto listed = [this] { return disk && fs::exists(tree / ("sys/dev/block/" + disk->number())); };
    if (!listed() || disk->major != major || disk->minor != minor) {
        if (listed())
            tree.pull(*disk);
        disk = tree.addDisk(diskName, link, major, minor);
    }
    const fs::path node = tree / (std::string("dev/") + diskName);
    fs::remove(node);
    ::mknod(node.c_str(), S_IFBLK | 0600, mounted.st_dev);
    const fs::path label = tree / "dev/disk/by-label/Stick";
    if (!fs::is_symlink(label))
        fs::create_symlink(std::string("../../") + diskName, label);
}

void RealDrive::closeClone() {
    if (clone >= 0)
        ::close(clone);
    clone = -1;
}

} // namespace corvane
