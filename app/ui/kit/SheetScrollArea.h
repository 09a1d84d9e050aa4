#pragma once

#include <QScrollArea>

#include <functional>

namespace corvane {

// The scrolling part of a sheet: as tall as its content at the width it is given, but no
// taller than the room it is told of, so a sheet never runs past the screen and scrolls
// instead. Its content is stretched to its width and never scrolls sideways.
class SheetScrollArea : public QScrollArea {
    Q_OBJECT

public:
    // `room` gives the greatest height the area may ask for, read at each layout.
    SheetScrollArea(QWidget *content, std::function<int()> room);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Shows the bar only when the content is taller than the area may ever grow.
    void fitScrollBar();
    // The content's height at `width`, all of it shown.
    int contentHeight(int width) const;

    std::function<int()> room;
};

} // namespace corvane
