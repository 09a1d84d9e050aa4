#pragma once

#include <QAbstractButton>
#include <QLabel>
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

inline QStringList buttonTitles(const QWidget &view) {
    QStringList titles;
    for (const QAbstractButton *candidate : view.findChildren<QAbstractButton *>())
        titles << candidate->text();
    return titles;
}

} // namespace corvane::test
