#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

class QVBoxLayout;

namespace corvane {

// The empty-state view of a window's detail area or a panel: a large symbol and a label,
// a description below them and a row of actions, centred in all the room there is.
class EmptyStateView : public QWidget {
    Q_OBJECT

public:
    EmptyStateView(const QString &symbol, const QString &title, QWidget *parent = nullptr);

    QLabel *titleLabel() const { return title; }
    // A description shown verbatim, or as Markdown when it is a fixed text of ours.
    QLabel *setDescription(const QString &text, Qt::TextFormat format = Qt::PlainText);
    // A description or an actions row of the caller's own making, added in order.
    void addDescription(QWidget *description);
    void addActions(QWidget *actions);

private:
    QLabel *title;
    QVBoxLayout *column;
};

} // namespace corvane
