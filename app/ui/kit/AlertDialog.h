#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <optional>

class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace corvane {

// The one small alert of the windows: a title, an optional message, an optional text field
// and a row of buttons. Window-modal, opened with open(); a button runs its action and
// closes the alert. Names and messages from data are shown as plain text, and button titles
// show "&" as it is.
class AlertDialog : public QDialog {
    Q_OBJECT

public:
    enum class Role { normal, cancel, destructive };

    explicit AlertDialog(const QString &title, const QString &message = {}, QWidget *parent = nullptr);

    // A text field, `placeholder` shown while it is empty, starting with `text` selected.
    QLineEdit *addField(const QString &placeholder, const QString &text);
    // Buttons stand in the order added, the first as the default (Return) unless it is the
    // cancel button; the cancel button also answers Escape and closing the window.
    QPushButton *addButton(const QString &title, Role role = Role::normal, std::function<void()> action = {});

    QLineEdit *field() const { return field_; }
    // The text of the field as it is now; empty without a field.
    QString text() const;

signals:
    // Emitted once, whichever way the alert closed.
    void closed();

protected:
    void reject() override;
    void done(int result) override;

private:
    QVBoxLayout *column;
    QHBoxLayout *buttons;
    QLineEdit *field_ = nullptr;
    std::function<void()> cancelAction;
    bool hasDefault = false;
};

} // namespace corvane
