/*
 * Answers HTTP requests on a free loopback port from a table of prepared answers. Each
 * connection's bytes gather in a property of its socket until the header ends; then read() notes
 * the target and either answers at once or queues it for release(). One request is answered per
 * connection.
 */
#include "testsupport/app/LoopbackHttpServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTcpSocket>

namespace corvane {

LoopbackHttpServer::LoopbackHttpServer() {
    server.listen(QHostAddress::LocalHost);
    connect(&server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket *socket = server.nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { read(socket); });
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    });
}

LoopbackHttpServer::~LoopbackHttpServer() { server.close(); }

QUrl LoopbackHttpServer::url(const QString &path) const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(server.serverPort()).arg(path));
}

void LoopbackHttpServer::release() {
    holding = false;
    // The queue is emptied before the first answer goes out, so the loop runs over a list nothing
    // else can change.
    for (const auto &[socket, target] : std::exchange(held, {}))
        respond(socket, target);
}

void LoopbackHttpServer::read(QTcpSocket *socket) {
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    socket->setProperty("request", request);
    // A header may arrive in pieces, and more bytes may follow it; the flag keeps those from being
    // answered a second time.
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
    const QString target = words.size() >= 2 ? QString::fromUtf8(words[1]) : QString();
    asked.append(target);
    if (holding)
        held.emplace_back(socket, target);
    else
        respond(socket, target);
}

void LoopbackHttpServer::respond(QTcpSocket *socket, const QString &target) {
    // The query plays no part in the lookup: "/a?x=1" gets the answer set for "/a".
    const QString path = target.section(QLatin1Char('?'), 0, 0);
    const auto found = answers.find(path);
    const Answer answer = found != answers.end() ? found->second : Answer{404, "not here"};
    QByteArray head = "HTTP/1.1 " + QByteArray::number(answer.status) + " Answer\r\nConnection: close\r\n";
    if (!answer.endless)
        head += "Content-Length: " + QByteArray::number(answer.body.size()) + "\r\n";
    // With a body of 10 bytes and cutAfter 4, the header promises 10, 4 are sent and the
    // connection closes.
    socket->write(head + "\r\n" + answer.body.left(answer.cutAfter.value_or(answer.body.size())));
    if (answer.endless) {
        connect(socket, &QTcpSocket::bytesWritten, socket, [socket] { keepSending(socket); });
        keepSending(socket);
    } else {
        socket->disconnectFromHost();
    }
}

void LoopbackHttpServer::keepSending(QTcpSocket *socket) {
    // Sending pauses at 1 MiB unsent, so a slow client does not make the buffer grow without end;
    // bytesWritten calls this again as it drains.
    if (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 1024 * 1024)
        socket->write(QByteArray(64 * 1024, 'x'));
}

bool waitUntil(const std::function<bool()> &done) {
    QDeadlineTimer deadline(10000);
    while (!done() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return done();
}

} // namespace corvane
