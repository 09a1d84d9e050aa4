#pragma once

#include <QCheckBox>

namespace corvane {

// One tick of the Move sheet's grid: a symbol and a name that fills its column, cut in the
// middle when the column is too narrow for it (the whole name is the tooltip), one line
// high, so a row of the grid is as tall as the grid's pitch allows.
class MoveGridCell : public QCheckBox {
    Q_OBJECT

public:
    MoveGridCell(const QString &symbol, const QString &name, int height);

    const QString &name() const { return full; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    // The width the style leaves for the name.
    int textWidth() const;
    void elide();

    QString full;
};

} // namespace corvane
