#pragma once

#include <QLabel>
#include <QString>

namespace corvane {

// A label of one line (or a few, wrapped at words) that shows its whole text when there is
// room and otherwise leaves out the part `mode` says (the middle of a file name, the head
// of a path, the end of a message). The text is shown verbatim; the whole of it is the
// tooltip.
class ElidedLabel : public QLabel {
    Q_OBJECT

public:
    explicit ElidedLabel(Qt::TextElideMode mode, const QString &text = {}, QWidget *parent = nullptr);

    void setFullText(const QString &text);
    const QString &fullText() const { return full; }
    // Wraps the text at words onto at most `lines` lines; the last one is cut where the
    // rest no longer fits.
    void setMaximumLines(int lines);

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();
    QString wrapped(int room) const;

    Qt::TextElideMode mode;
    QString full;
    int maximumLines = 1;
};

} // namespace corvane
