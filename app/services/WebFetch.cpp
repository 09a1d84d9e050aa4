#include "app/services/WebFetch.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include "app/platform/Completion.h"
#include "app/platform/MainActor.h"

#include <memory>

namespace corvane::WebFetch {

const QString cutShort = QStringLiteral("the download was cut short");

namespace {

QNetworkRequest requestFor(const QUrl &url, std::chrono::milliseconds timeout) {
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Corvane"));
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    if (timeout.count() > 0)
        request.setTransferTimeout(static_cast<int>(timeout.count()));
    return request;
}

// Hands the body on as it arrives and ends the transfer when the sink refuses a piece.
struct Receiver {
    QNetworkReply *reply;
    Sink sink;
    bool stopped = false;

    void take() {
        if (stopped)
            return;
        const QByteArray piece = reply->readAll();
        if (!piece.isEmpty() && !sink(piece)) {
            stopped = true;
            // Not from inside the reply's own signal: ending it resumes the awaiting
            // coroutine, which ends the session that is emitting.
            QMetaObject::invokeMethod(reply, &QNetworkReply::abort, Qt::QueuedConnection);
        }
    }

    Result result() const {
        Result result;
        result.stopped = stopped;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (status.isValid())
            result.status = status.toInt();
        if (stopped || reply->error() == QNetworkReply::NoError)
            return result;
        if (!status.isValid())
            result.error = reply->errorString();
        else if (reply->error() < QNetworkReply::ProxyConnectionRefusedError)
            // The answer came, but its connection broke or stood still before the body was
            // whole: what arrived is only a part of it.
            result.error = cutShort;
        return result;
    }
};

} // namespace

QCoro::Task<Result> get(QUrl url, Sink sink, std::chrono::milliseconds timeout) {
    QNetworkAccessManager session;
    const auto receiver =
        std::make_shared<Receiver>(Receiver{session.get(requestFor(url, timeout)), std::move(sink)});
    QObject::connect(receiver->reply, &QNetworkReply::readyRead, receiver->reply,
                     [receiver] { receiver->take(); });
    Completion<void> finished;
    // Resumed on the next turn, not inside the reply's signal: resuming ends the session.
    QObject::connect(receiver->reply, &QNetworkReply::finished, receiver->reply, [finished]() mutable {
        MainActor::post([finished]() mutable { finished.complete(); });
    });
    co_await finished;
    receiver->take();
    co_return receiver->result();
}

} // namespace corvane::WebFetch
