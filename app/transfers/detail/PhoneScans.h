#pragma once

#include <QUuid>

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace corvane {

// The phone scans running now, each with what stops it: a cancel-all or a phone's loss
// stops them. Main thread only.
class PhoneScans {
public:
    using Stop = std::function<void()>;

    QUuid add(std::uint64_t device, Stop stop);
    void end(const QUuid &id, std::uint64_t device);
    // Stops the phone's scans; whether it had any.
    bool stop(std::uint64_t device);
    // The phones with a scan running.
    std::vector<std::uint64_t> phones() const;
    bool isScanning(std::uint64_t device) const { return running.contains(device); }

private:
    std::map<std::uint64_t, std::map<QUuid, Stop>> running;
};

} // namespace corvane
