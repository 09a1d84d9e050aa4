/*
 * Keeps one descriptor of the mount table open and turns its changes into signals. start() takes a
 * first reading as the baseline and ties a notifier to the descriptor; each activation runs
 * check(), which swaps in a fresh reading and emits the differences. A reading that fails partway
 * gives back the table as it was, so it reports no change.
 */
#include "app/platform/MountWatcher.h"

#include <QPointer>
#include <QSocketNotifier>

#include <cerrno>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace corvane {

MountWatcher::MountWatcher(std::filesystem::path procRoot, QObject *parent)
    : QObject(parent), procRoot(std::move(procRoot)) {}

MountWatcher::~MountWatcher() {
    // The notifier goes first, as it must not watch a descriptor that is already closed.
    notifier.reset();
    if (fd >= 0)
        ::close(fd);
}

bool MountWatcher::start() {
    if (fd >= 0)
        return true;
    fd = ::open((procRoot / "self" / "mountinfo").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // Read before the notifier is connected, so mounts that already exist are not reported as new.
    table = readTable();
    notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Exception);
    connect(notifier.get(), &QSocketNotifier::activated, this, &MountWatcher::check);
    return true;
}

std::map<int, Mount> MountWatcher::readTable() const {
    std::string text;
    // The descriptor stays open between readings, so without the rewind the next one would begin
    // where the last ended.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return table;
    char buffer[65536];
    for (;;) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count == 0)
            break;
        if (count < 0) {
            if (errno == EINTR)
                continue;
            // Half a table would read as unmounts: keep the last whole one.
            return table;
        }
        text.append(buffer, static_cast<std::size_t>(count));
    }
    std::map<int, Mount> lines;
    for (Mount &mount : MountTable::parse(text))
        lines.emplace(mount.id, std::move(mount));
    return lines;
}

void MountWatcher::check() {
    if (fd < 0)
        return;
    // The new table is in place before any signal, so a receiver that calls check() again compares
    // with this reading.
    const std::map<int, Mount> previous = std::exchange(table, readTable());
    std::vector<Mount> gone;
    for (const auto &[id, mount] : previous)
        if (!table.contains(id))
            gone.push_back(mount);
    std::vector<Mount> came;
    for (const auto &[id, mount] : table) {
        const auto before = previous.find(id);
        if (before == previous.end() || before->second.options != mount.options ||
            before->second.superOptions != mount.superOptions)
            came.push_back(mount);
    }
    // A receiver may delete the watcher.
    const QPointer<MountWatcher> alive(this);
    for (const Mount &mount : gone)
        if (alive)
            emit unmounted(mount);
    for (const Mount &mount : came)
        if (alive)
            emit mounted(mount);
}

} // namespace corvane
