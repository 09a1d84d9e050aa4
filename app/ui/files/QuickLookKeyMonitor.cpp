/*
 * Turns a plain press of Space into a call to the QuickLook controller. eventFilter() gets the
 * press before its receiver does, isMeantForPreview() judges it by key, modifiers, receiving
 * window and focused widget, and the press is swallowed only if spacePressed() then returns true.
 */
#include "app/ui/files/QuickLookKeyMonitor.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "app/browser/QuickLook.h"

namespace corvane {

namespace {

// Where Space types a space or changes a value.
bool takesTyping(const QWidget *focus) {
    if (focus == nullptr)
        return false;
    if (qobject_cast<const QLineEdit *>(focus) || qobject_cast<const QAbstractSpinBox *>(focus))
        return true;
    // Only editable text counts: with the focus in a read-only text view, Space still reaches the
    // preview.
    if (const auto *text = qobject_cast<const QTextEdit *>(focus))
        return !text->isReadOnly();
    if (const auto *text = qobject_cast<const QPlainTextEdit *>(focus))
        return !text->isReadOnly();
    if (const auto *box = qobject_cast<const QComboBox *>(focus))
        return box->isEditable();
    return false;
}

} // namespace

QuickLookKeyMonitor::QuickLookKeyMonitor(QuickLook &controller, QWidget *preview, QObject *parent)
    : QObject(parent), controller(controller), preview(preview) {}

bool QuickLookKeyMonitor::eventFilter(QObject *watched, QEvent *event) {
    if (event->type() != QEvent::KeyPress)
        return false;
    const auto &key = static_cast<const QKeyEvent &>(*event);
    // The order matters: the controller acts only on a press that passed the test, and its false
    // lets the press go on to its receiver.
    return isMeantForPreview(watched, key) && controller.spacePressed();
}

bool QuickLookKeyMonitor::isMeantForPreview(QObject *watched, const QKeyEvent &key) const {
    if (key.key() != Qt::Key_Space)
        return false;
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    const auto *widget = qobject_cast<const QWidget *>(watched);
    // A watched object that is not a widget, such as a QWindow, leaves this null, and its press is
    // passed on.
    const QWidget *window = widget ? widget->window() : nullptr;
    if (window == nullptr || window == preview)
        return false;
    return !takesTyping(QApplication::focusWidget());
}

} // namespace corvane
