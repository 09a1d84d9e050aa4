#pragma once

#include <QPointer>
#include <QString>

namespace corvane {

class ConnectedDevice;

// The phone a tool works with, followed across an unplug: it keeps the phone's key and the
// name it was shown by, and once the same phone (same key) is back and ready, it is that
// phone again, on its new connection. Main thread only.
class FollowedPhone {
public:
    explicit FollowedPhone(ConnectedDevice &device);

    const QString &historyKey() const { return key; }
    // The phone's shown name, as it was when last seen.
    QString name() const;
    // The phone while it is here and ready; none while it is away.
    ConnectedDevice *current();

private:
    QPointer<ConnectedDevice> device;
    QString key;
    QString lastName;
};

} // namespace corvane
