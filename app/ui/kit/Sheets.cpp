#include "app/ui/kit/Sheets.h"

#include <QDialog>

namespace corvane::Sheets {

QWidget *attached(QWidget *window) {
    // A sheet's parent may be any widget inside the window it belongs to.
    for (QDialog *dialog : window->findChildren<QDialog *>())
        if (dialog->isWindow() && dialog->isVisible() && dialog->windowModality() == Qt::WindowModal &&
            dialog->parentWidget() != nullptr && dialog->parentWidget()->window() == window)
            return dialog;
    return nullptr;
}

QWidget *innermost(QWidget *window) {
    while (QWidget *sheet = attached(window))
        window = sheet;
    return window;
}

} // namespace corvane::Sheets
