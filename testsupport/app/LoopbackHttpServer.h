#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <map>
#include <optional>
#include <vector>

class QTcpSocket;

namespace corvane {

// A web server on the loopback address for tests of what the program fetches: each path
// answers with the bytes and status it was given (404 otherwise), with a body cut short, or
// with a body that never ends; answers can be held back until the test lets them go. Main thread only.
class LoopbackHttpServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        bool endless = false; // a body that goes on until the client hangs up
        // The connection ends after this many bytes of the body, though the answer gave
        // the whole body's length; none: the whole body is sent.
        std::optional<qsizetype> cutAfter = std::nullopt;
    };

    LoopbackHttpServer();
    ~LoopbackHttpServer() override;

    // "http://127.0.0.1:<port>" followed by `path`.
    QUrl url(const QString &path) const;
    void answer(const QString &path, Answer answer) { answers[path] = std::move(answer); }

    // Requests wait unanswered until release().
    void hold() { holding = true; }
    void release();

    // The paths asked for, query included, in order.
    const QStringList &requests() const { return asked; }

private:
    void read(QTcpSocket *socket);
    void respond(QTcpSocket *socket, const QString &target);
    static void keepSending(QTcpSocket *socket);

    QTcpServer server;
    std::map<QString, Answer> answers;
    QStringList asked;
    bool holding = false;
    std::vector<std::pair<QTcpSocket *, QString>> held;
};

// Runs the event loop, waiting for real I/O, until `done` holds or ten seconds passed.
// Returns whether it holds.
bool waitUntil(const std::function<bool()> &done);

} // namespace corvane
