/*
 * Builds the message for a file that could not be opened from its name and the system's cause.
 */
#include "app/transfers/FileOpenError.h"

#include "app/platform/Convert.h"
#include "app/transfers/LocalName.h"

namespace corvane {

// description() reads the other three members, so what_ must stay declared after them, as members
// are initialized in declaration order.
FileOpenError::FileOpenError(Code code, std::filesystem::path path, std::error_code cause)
    : code_(code), path_(std::move(path)), cause_(cause), what_(Convert::toStdString(description())) {}

QString FileOpenError::description() const {
    const QString name = LocalName::shown(Convert::fromPath(path_.filename()));
    const QString message = Convert::toQString(cause_.message());
    if (code_ == Code::fileWriteNoPermission)
        return QStringLiteral("“%1” couldn't be opened for writing: %2").arg(name, message);
    return QStringLiteral("“%1” couldn't be opened: %2").arg(name, message);
}

} // namespace corvane
