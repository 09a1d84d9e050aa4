#pragma once

#include <QLabel>

#include <functional>

namespace corvane {

// A label that runs an action on a double click. The third click of a triple click is a
// plain press, so it does nothing more.
class DoubleClickLabel : public QLabel {
    Q_OBJECT

public:
    explicit DoubleClickLabel(QWidget *parent = nullptr);

    std::function<void()> onDoubleClick = [] {};

protected:
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

} // namespace corvane
