/*
 * Composes the message once, in the constructor, so that what() can return a pointer into a stored
 * string.
 */
#include "app/phones/PhonePathError.h"

#include "app/platform/Convert.h"
#include "app/platform/ShownText.h"

namespace corvane {

// description() reads kind_ and text_, so both have to be declared before what_ to be set by now.
PhonePathError::PhonePathError(Kind kind, QString text)
    : kind_(kind), text_(std::move(text)), what_(Convert::toStdString(description())) {}

QString PhonePathError::description() const {
    switch (kind_) {
    case Kind::notFound:
        return QStringLiteral("“%1” is no longer on the phone").arg(ShownText::of(text_));
    case Kind::nameTaken:
        return QStringLiteral(
                   "Another file named “%1” is now in that folder on the phone, so Corvane left it alone")
            .arg(ShownText::of(text_));
    }
    return {};
}

} // namespace corvane
