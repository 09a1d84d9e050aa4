#include "app/platform/SingleInstance.h"

#include <QLocalSocket>

#include "app/platform/Convert.h"
#include "app/platform/DeveloperLog.h"

namespace corvane {

namespace {
constexpr int handOverTimeoutMs = 2000;

QString socketPath(const std::filesystem::path &folder) { return Convert::fromPath(folder / "corvane.sock"); }
} // namespace

SingleInstance::SingleInstance(std::filesystem::path folder, QObject *parent)
    : QObject(parent), folder(std::move(folder)), lock(Convert::fromPath(this->folder / "corvane.lock")) {
    // Only a lock whose process has ended is stale, however old it is.
    lock.setStaleLockTime(0);
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::claim() {
    if (!lock.tryLock(0)) {
        QLocalSocket socket;
        socket.connectToServer(socketPath(folder));
        if (socket.waitForConnected(handOverTimeoutMs)) {
            socket.write("show\n");
            socket.waitForBytesWritten(handOverTimeoutMs);
            socket.disconnectFromServer();
        } else {
            qCWarning(logPlatform).noquote() << "Could not reach the running copy:" << socket.errorString();
        }
        return false;
    }
    // The lock is ours, so a socket file left here belongs to a copy that has ended.
    QLocalServer::removeServer(socketPath(folder));
    server = std::make_unique<QLocalServer>();
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::answerLaterStart);
    if (!server->listen(socketPath(folder)))
        qCWarning(logPlatform).noquote() << "Could not listen for later starts:" << server->errorString();
    return true;
}

void SingleInstance::answerLaterStart() {
    while (QLocalSocket *socket = server->nextPendingConnection()) {
        // Being connected to is the whole request.
        socket->abort();
        socket->deleteLater();
        emit showRequested();
    }
}

} // namespace corvane
