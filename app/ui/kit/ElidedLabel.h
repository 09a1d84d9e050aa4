#pragma once

#include <QLabel>
#include <QString>

namespace corvane {

// A one-line label that shows its whole text when there is room and otherwise leaves out
// the part `mode` says (the middle of a file name, the head of a path). The text is shown
// verbatim; the whole of it is the tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(Qt::TextElideMode mode, const QString &text = {}, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return full; }

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    Qt::TextElideMode mode;
    QString full;
};

} // namespace corvane
