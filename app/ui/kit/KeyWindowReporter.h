#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

#include <QWidget>

namespace corvane {

// Lists the window that shows a piece of content in the Window menu under a title of the
// caller's choosing, and reports every time that window becomes the active one. It
// follows the content into whatever window it is shown in, and watches only that one.
class KeyWindowReporter : public QObject {
    Q_OBJECT

public:
    // The reporter belongs to `content` and goes with it.
    static KeyWindowReporter *install(QWidget *content, QString menuTitle, std::function<void()> onBecomeKey);

    // A new title lists the window again at once; an empty one leaves the list alone.
    void setMenuTitle(const QString &title);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    KeyWindowReporter(QWidget *content, std::function<void()> onBecomeKey);
    void follow(QWidget *next);
    void listWindow();
    void becameKey();

    QPointer<QWidget> content;
    QPointer<QWidget> window;
    QString menuTitle;
    std::function<void()> onBecomeKey_;
};

} // namespace corvane
