#pragma once

#include <QDialog>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace corvane {

// A phone tool's sheet: modal to its window, gone once closed, of a fixed width, with its
// header on top and its buttons in a row at the bottom right.
class ToolSheet : public QDialog {
    Q_OBJECT

public:
    ToolSheet(int width, QWidget *header, QWidget *parent);

protected:
    bool event(QEvent *event) override;
    // Adds `widget` under what the sheet already shows, above the buttons.
    void addContent(QWidget *widget);
    // Adds a button at the right end of the row; Return presses the default one.
    QPushButton *addButton(const QString &title, bool isDefault);

private:
    QVBoxLayout *column;
    QHBoxLayout *footer;
};

} // namespace corvane
