#pragma once

#include <QDialog>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class SheetScrollArea;

// A phone tool's sheet: modal to its window, gone once closed, of a fixed width, with its
// header on top and its buttons in a row at the bottom right. It is as tall as what it
// shows, but never taller than its screen: what does not fit scrolls above the buttons,
// which stay in sight.
class ToolSheet : public QDialog {
    Q_OBJECT

public:
    ToolSheet(int width, QWidget *header, QWidget *parent);

protected:
    bool event(QEvent *event) override;
    // Adds `widget` under what the sheet already shows, above the buttons.
    void addContent(QWidget *widget);
    // The space between the header and the pieces of content.
    void setContentSpacing(int spacing);
    // Adds a button at the right end of the row; Return presses the default one.
    QPushButton *addButton(const QString &title, bool isDefault);

private:
    // The greatest height the scrolling part may take on the sheet's screen.
    int scrollRoom() const;
    // Shortens the sheet to its screen's height and moves it up so its bottom is on the
    // screen, where it grew past either.
    void keepOnScreen();

    QVBoxLayout *column;
    QHBoxLayout *footer;
    SheetScrollArea *scroller;
};

} // namespace corvane
