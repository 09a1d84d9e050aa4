#pragma once

#include <QByteArrayView>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <optional>

namespace corvane {

// One GET of a file of the maker's: a session of its own with no cache and no cookies,
// TLS checked as Qt checks it, the user agent "Corvane". The body goes to a sink piece by
// piece as it arrives, so a caller keeps only what it can hold and can stop the transfer.
namespace WebFetch {

struct Result {
    std::optional<int> status;    // the HTTP status, when an HTTP answer came
    std::optional<QString> error; // why no answer, or no whole answer, came
    bool stopped = false;         // the sink refused a piece and the transfer was ended
};

// The error of an answer whose body ended before it was whole.
extern const QString cutShort;

// Takes each piece of the body; returns false to end the transfer there.
using Sink = std::function<bool(QByteArrayView piece)>;

// `timeout`: how long the transfer may stand still; zero: Qt's default.
QCoro::Task<Result> get(QUrl url, Sink sink, std::chrono::milliseconds timeout = {});

} // namespace WebFetch

} // namespace corvane
