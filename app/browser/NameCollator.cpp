/*
 * Builds a collator on a thread's first call and returns the same one to that thread afterwards,
 * so the reference holds until the thread ends.
 */
#include "app/browser/NameCollator.h"

#include <QLocale>

namespace corvane {

const QCollator &nameCollator() {
    thread_local const QCollator collator = [] {
        const QLocale locale = QLocale().language() == QLocale::C ? QLocale(QLocale::English) : QLocale();
        QCollator made(locale);
        made.setNumericMode(true);
        made.setCaseSensitivity(Qt::CaseInsensitive);
        return made;
    }();
    return collator;
}

} // namespace corvane
