/*
 * Turns a phone object's fields into display strings. Each function reads just the object it is
 * given and keeps nothing between calls, so they can be called in any order.
 */
#include "app/ui/files/ObjectTexts.h"

#include "app/platform/Convert.h"
#include "app/platform/Format.h"
#include "app/transfers/LocalName.h"

#include <QDateTime>
#include <QLocale>

#include <chrono>

namespace corvane::ObjectTexts {

QString name(const mtpkit::MTPObject &object) { return LocalName::shown(Convert::toQString(object.name)); }

QString modified(const mtpkit::MTPObject &object) {
    if (!object.modified)
        return QStringLiteral("--");
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(object.modified->time_since_epoch()).count();
    // The result is in the computer's own time zone, so the date and the time below are taken from
    // the same local moment.
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    const QLocale locale;
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

QString size(const mtpkit::MTPObject &object) {
    return object.isFolder() ? QStringLiteral("--") : Format::bytes(object.size);
}

} // namespace corvane::ObjectTexts
