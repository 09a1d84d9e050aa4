#pragma once

#include "app/ui/kit/ElidedLabel.h"

#include <QAbstractButton>
#include <QLabel>
#include <QListWidget>
#include <QStringList>
#include <QWidget>

namespace corvane::test {

// The texts of a view's labels, in the order they were made.
inline QStringList labelTexts(const QWidget &view) {
    QStringList texts;
    for (const QLabel *label : view.findChildren<QLabel *>())
        if (!label->text().isEmpty())
            texts << label->text();
    return texts;
}

// The button titled `title`, or none.
inline QAbstractButton *button(const QWidget &view, const QString &title) {
    for (QAbstractButton *candidate : view.findChildren<QAbstractButton *>())
        if (candidate->text() == title)
            return candidate;
    return nullptr;
}

// Whether the label has the room its whole text needs: no line cut short, none cut off.
inline bool showsWholeText(const QLabel &label) {
    return label.wordWrap() ? label.height() >= label.heightForWidth(label.width())
                            : label.width() >= label.sizeHint().width();
}

// Every text the view shows in its labels (an elided label's whole text), list rows and
// tooltips.
inline QStringList everyShownText(const QWidget &view) {
    QStringList texts;
    for (const QWidget *widget : view.findChildren<QWidget *>()) {
        if (const auto *elided = qobject_cast<const ElidedLabel *>(widget))
            texts << elided->fullText();
        else if (const auto *label = qobject_cast<const QLabel *>(widget))
            texts << label->text();
        if (const auto *list = qobject_cast<const QListWidget *>(widget))
            for (int row = 0; row < list->count(); ++row)
                texts << list->item(row)->text();
        texts << widget->toolTip();
    }
    texts.removeAll(QString());
    return texts;
}

inline QStringList buttonTitles(const QWidget &view) {
    QStringList titles;
    for (const QAbstractButton *candidate : view.findChildren<QAbstractButton *>())
        titles << candidate->text();
    return titles;
}

} // namespace corvane::test
