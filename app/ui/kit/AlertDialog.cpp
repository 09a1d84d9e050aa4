/*
 * Builds a small alert from a column of heading, message and field above a row of buttons, and
 * sees that each way of closing runs the right action. Ordinary buttons go through accept() and
 * the cancel button through reject(), and both end in done(), which emits closed(). A button's
 * action therefore runs after closed() has been emitted.
 */
#include "app/ui/kit/AlertDialog.h"

#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/PlainText.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

AlertDialog::AlertDialog(const QString &title, const QString &message, QWidget *parent)
    : QDialog(parent), column(new QVBoxLayout(this)), buttons(new QHBoxLayout) {
    setWindowModality(Qt::WindowModal);
    setWindowTitle(title);
    // The alert deletes itself once closed, so callers must not keep its pointer beyond that.
    setAttribute(Qt::WA_DeleteOnClose);
    setMinimumWidth(300);
    column->setSpacing(10);

    QLabel *heading = PlainText::label(title);
    QFont font = heading->font();
    font.setBold(true);
    heading->setFont(font);
    heading->setWordWrap(true);
    column->addWidget(heading);
    if (!message.isEmpty()) {
        QLabel *body = PlainText::label(message);
        body->setWordWrap(true);
        column->addWidget(body);
    }
    buttons->addStretch(1);
    column->addSpacing(4);
    column->addLayout(buttons);
}

QLineEdit *AlertDialog::addField(const QString &placeholder, const QString &text) {
    field_ = new QLineEdit(text);
    field_->setPlaceholderText(placeholder);
    field_->selectAll();
    // The last two items of the column are the spacing and the button row, and the field goes
    // above them. With a heading and a message the count is 4, so it lands at index 2.
    column->insertWidget(column->count() - 2, field_);
    return field_;
}

QPushButton *AlertDialog::addButton(const QString &title, Role role, std::function<void()> action) {
    auto *button = new QPushButton(PanelText::literally(title));
    // Inside a dialog push buttons are auto-default, and one with the focus would take Return from
    // the chosen default.
    button->setAutoDefault(false);
    if (role == Role::cancel) {
        // Kept in a member rather than in the click handler, so that Escape and closing the
        // window, which also arrive at reject(), run it too.
        cancelAction = std::move(action);
        connect(button, &QPushButton::clicked, this, &AlertDialog::reject);
    } else {
        if (!hasDefault) {
            button->setDefault(true);
            hasDefault = true;
        }
        if (role == Role::destructive) {
            QPalette palette = button->palette();
            palette.setColor(QPalette::ButtonText, QColor(0xD7, 0x1E, 0x1E));
            button->setPalette(palette);
        }
        connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] {
            // Closed first: the action may open the next alert of the same window.
            accept();
            if (action)
                action();
        });
    }
    buttons->addWidget(button);
    return button;
}

QString AlertDialog::text() const { return field_ ? field_->text() : QString(); }

void AlertDialog::reject() {
    // Taken out of the member before closing, so a second reject() finds nothing left to run.
    std::function<void()> action = std::move(cancelAction);
    cancelAction = {};
    QDialog::reject();
    if (action)
        action();
}

void AlertDialog::done(int result) {
    // Read before the base class hides the dialog; a further done() on a hidden alert then emits
    // nothing.
    const bool wasVisible = isVisible();
    QDialog::done(result);
    if (wasVisible)
        emit closed();
}

} // namespace corvane
