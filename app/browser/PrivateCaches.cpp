/*
 * Makes, names, opens and removes the cache folders that hold passing copies of phone files.
 * folder() comes before any write, since it establishes the private folder; the naming functions
 * only build text and touch no disk.
 */
#include "app/browser/PrivateCaches.h"

#include "app/platform/Convert.h"
#include "app/platform/Folders.h"
#include "app/transfers/LocalName.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace corvane {

std::filesystem::path PrivateCaches::folder(const char *name) {
    const std::filesystem::path caches = Folders::caches();
    // Only the parents are made here, with default permissions. The caches folder and the named
    // one are then made private, outer before inner.
    std::filesystem::create_directories(caches.parent_path());
    Folders::makePrivateFolder(caches);
    const std::filesystem::path made = caches / name;
    Folders::makePrivateFolder(made);
    return made;
}

QString PrivateCaches::objectFolderName(const QString &historyKey, std::uint32_t handle,
                                        const QString &tail) {
    return LocalName::fitted(QString(), LocalName::safe(historyKey),
                             QStringLiteral("-") + QString::number(handle) + tail, LocalName::nameLimit, true,
                             LocalName::nameLimit);
}

QString PrivateCaches::copyName(const std::string &phoneName) {
    const QString safe = LocalName::safe(Convert::toQString(phoneName));
    // The six characters held back are the leading dot and the five of ".part".
    constexpr int room = LocalName::nameLimit - partRoom;
    return LocalName::fitted(QString(), safe, QString(), room, true, room);
}

std::filesystem::path PrivateCaches::freshFolder(const std::filesystem::path &pattern) {
    // mkdtemp writes the final name over its argument, so it works on a copy, which is then
    // returned.
    std::string name = pattern.native();
    // mkdtemp makes the folder 0700 under a name nobody held.
    if (::mkdtemp(name.data()) == nullptr)
        throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern.native());
    return name;
}

void PrivateCaches::remove(const char *name) {
    // remove_all unlinks a link it meets and never enters it.
    std::error_code ignored;
    std::filesystem::remove_all(Folders::caches() / name, ignored);
}

std::unique_ptr<QFile> PrivateCaches::openForReading(const std::filesystem::path &file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return nullptr;
    auto opened = std::make_unique<QFile>();
    // Once this succeeds the QFile closes the descriptor; until then it is still ours to close.
    if (!opened->open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return nullptr;
    }
    return opened;
}

} // namespace corvane
