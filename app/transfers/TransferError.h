#pragma once

#include <QString>

#include <exception>
#include <string>

namespace corvane {

// A copy that failed for a reason the transfers word themselves; the text is shown as it is.
class TransferError : public std::exception {
public:
    static TransferError failed(QString message) { return TransferError(std::move(message)); }

    const QString &description() const { return message; }
    const char *what() const noexcept override { return text.c_str(); }

private:
    explicit TransferError(QString message)
        : message(std::move(message)), text(this->message.toStdString()) {}

    QString message;
    std::string text;
};

} // namespace corvane
