#pragma once

#include <QDialog>
#include <QString>

#include <cstdint>
#include <optional>

class QHBoxLayout;
class QPushButton;
class QVBoxLayout;

namespace corvane {

class ConnectedDevice;
class SheetScrollArea;

// A phone tool's sheet: modal to its window, gone once closed, of a fixed width, with its
// header on top and its buttons in a row at the bottom right. It is as tall as what it
// shows, but never taller than its screen: what does not fit scrolls above the buttons,
// which stay in sight.
class ToolSheet : public QDialog {
    Q_OBJECT

public:
    ToolSheet(int width, QWidget *header, QWidget *parent);
    // Says why the sheet went, when its window took it away with its phone.
    ~ToolSheet() override;

    // The sheet works on `phone`, and is called `tool`: a window takes its sheet away with
    // the phone's view when the phone is unplugged, and the person is then told so in a
    // notice, in the words the window uses for a phone that left.
    void closesWithPhone(const ConnectedDevice &phone, const QString &tool);

protected:
    bool event(QEvent *event) override;
    // Adds `widget` under what the sheet already shows, above the buttons.
    void addContent(QWidget *widget);
    // Adds `widget` right above the buttons, under the part that scrolls: it stays in sight
    // whatever the sheet's height (a status line).
    void addPinned(QWidget *widget);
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
    QVBoxLayout *pinned;
    QHBoxLayout *footer;
    SheetScrollArea *scroller;
    // The phone the sheet works on, by its registry ID (one per attach) and its history key,
    // and what to call the phone and the sheet when it leaves.
    std::optional<std::uint64_t> phoneID;
    QString phoneKey;
    QString phoneName;
    QString tool;
};

} // namespace corvane
