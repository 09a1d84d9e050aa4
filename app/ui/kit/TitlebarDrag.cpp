#include "app/ui/kit/TitlebarDrag.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMainWindow>
#include <QMouseEvent>
#include <QToolBar>
#include <QWindow>

#include <vector>

namespace corvane::TitlebarDrag {

namespace {

bool isControl(const QWidget *widget) {
    return qobject_cast<const QAbstractButton *>(widget) || qobject_cast<const QComboBox *>(widget) ||
           qobject_cast<const QLineEdit *>(widget) || qobject_cast<const QAbstractSpinBox *>(widget) ||
           qobject_cast<const QAbstractSlider *>(widget);
}

// Takes the presses that fall on empty toolbar space. Qt reports a double click as its own
// event; a press soon after one is the third click of a row.
class Filter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick)
            return false;
        auto *mouse = static_cast<QMouseEvent *>(event);
        auto *hit = qobject_cast<QWidget *>(watched);
        if (mouse->button() != Qt::LeftButton || !hit || !hit->window())
            return false;
        QWidget *window = hit->window();
        if (!isOnEmptyToolbar(hit, hit->mapTo(window, mouse->position().toPoint())))
            return false;
        if (type == QEvent::MouseButtonDblClick) {
            window->isMaximized() ? window->showNormal() : window->showMaximized();
            sinceDoubleClick.start();
            return true;
        }
        const bool thirdClick =
            sinceDoubleClick.isValid() && sinceDoubleClick.elapsed() <= QApplication::doubleClickInterval();
        sinceDoubleClick.invalidate();
        if (!thirdClick && window->windowHandle())
            window->windowHandle()->startSystemMove();
        return true;
    }

private:
    QElapsedTimer sinceDoubleClick;
};

} // namespace

void install() {
    static Filter *filter = nullptr;
    if (filter || !qApp)
        return;
    filter = new Filter(qApp);
    qApp->installEventFilter(filter);
}

bool isOnEmptyToolbar(QWidget *hit, QPoint windowPos) {
    if (!hit)
        return false;
    auto *window = qobject_cast<QMainWindow *>(hit->window());
    if (!window || !window->centralWidget() || window->findChildren<QToolBar *>().isEmpty())
        return false;
    // The band is everything above the content.
    QWidget *content = window->centralWidget();
    if (windowPos.y() >= content->mapTo(window, QPoint(0, 0)).y())
        return false;
    // Content that reaches under the band counts as empty space.
    if (hit == content || content->isAncestorOf(hit))
        return true;
    std::vector<QWidget *> chain;
    for (QWidget *widget = hit; widget && widget != window; widget = widget->parentWidget())
        chain.push_back(widget);
    for (QWidget *widget : chain)
        if (isControl(widget))
            return false;
    if (chain.empty())
        return true;
    // A toolbar item that is not a control keeps its clicks too.
    for (QWidget *widget : chain)
        if (qobject_cast<QToolBar *>(widget->parentWidget()))
            return false;
    return qobject_cast<QToolBar *>(chain.front()) != nullptr;
}

} // namespace corvane::TitlebarDrag
