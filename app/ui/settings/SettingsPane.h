#pragma once

#include <QFrame>
#include <QString>

#include <functional>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace corvane {

// The rows of one Settings tab, in grouped sections, at their natural height: the window
// never stretches or scrolls. A row shows its title and, under it, a description in the
// secondary colour. Switches are bound straight to the settings: a change is stored at
// once and a change made elsewhere shows at once.
class SettingsPane : public QFrame {
    Q_OBJECT

public:
    explicit SettingsPane(QWidget *parent = nullptr);

    // Starts a new grouped section; rows go into the last one.
    void addSection();

    // A switch bound to the Bool setting `key` (`fallback` when absent or of another type).
    QCheckBox *addToggle(const QString &key, bool fallback, const QString &title,
                         const QString &description = {});
    // A switch that shows `isOn()` (read again whenever `refresh` is called) and calls
    // `change` when the user flips it.
    QCheckBox *addToggle(const QString &title, const QString &description, std::function<void(bool)> change);
    // A row with a label at the left and `content` at the right.
    void addRow(QWidget *label, QWidget *content);
    void addRow(const QString &label, QWidget *content);
    // A row of its own.
    void addRow(QWidget *row);
    // Under the last section.
    void addFooter(QWidget *footer);
    // Text in the secondary colour, wrapped.
    static QLabel *secondary(const QString &text);

private:
    QWidget *titled(const QString &title, const QString &description, QWidget *control);

    QVBoxLayout *column;
    QVBoxLayout *section = nullptr;
};

} // namespace corvane
