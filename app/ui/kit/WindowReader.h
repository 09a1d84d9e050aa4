#pragma once

#include <QObject>
#include <QPointer>

#include <functional>

#include <QWidget>

namespace corvane {

// Hands the window that shows a piece of content to a callback, once: on the content's
// first Show, through a queued call, so the callback never runs inside the show that put
// the content in its window.
class WindowReader : public QObject {
    Q_OBJECT

public:
    using OnWindow = std::function<void(QWidget *window)>;

    // The reader belongs to `content` and goes with it.
    static void install(QWidget *content, OnWindow onWindow);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    WindowReader(QWidget *content, OnWindow onWindow);

    QPointer<QWidget> content;
    OnWindow onWindow;
};

} // namespace corvane
