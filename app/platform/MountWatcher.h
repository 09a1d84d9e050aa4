#pragma once

#include <QObject>

#include "app/platform/MountTable.h"

#include <filesystem>
#include <map>
#include <memory>

class QSocketNotifier;

namespace corvane {

// Tells the main thread when file systems are mounted and unmounted. The kernel marks the
// mount table with an exceptional condition on every change; each wake-up reads the whole
// table again and compares it with the last one by mount ID.
class MountWatcher : public QObject {
    Q_OBJECT

public:
    // Watches `procRoot`/self/mountinfo.
    explicit MountWatcher(std::filesystem::path procRoot = "/proc", QObject *parent = nullptr);
    ~MountWatcher() override;

    // Reads the table as it is now and starts watching it; false when it cannot be opened.
    bool start();
    // Reads the table again and reports what changed since the last reading: first every
    // line that went (unmounted), then every new line and every line whose options
    // changed, as when a drive is remounted read-only or writable (mounted).
    void check();

signals:
    void unmounted(const corvane::Mount &mount);
    void mounted(const corvane::Mount &mount);

private:
    std::map<int, Mount> readTable() const;

    std::filesystem::path procRoot;
    int fd = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    std::map<int, Mount> table;
};

} // namespace corvane
