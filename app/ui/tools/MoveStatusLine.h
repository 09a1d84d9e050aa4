#pragma once

#include <QWidget>

#include "app/move/MoveModel.h"
#include "app/ui/kit/Tint.h"

class QGridLayout;
class QLabel;
class QProgressBar;

namespace corvane {

// The Move to New Phone sheet's status line: what the move is doing, how far it has got and
// what came out, from the model's phase and step. It keeps its parts and changes their texts,
// so a redraw every few seconds costs no layout of new widgets.
class MoveStatusLine : public QWidget {
    Q_OBJECT

public:
    explicit MoveStatusLine(QWidget *parent = nullptr);

    // Shows the model as it is now.
    void present(const MoveModel &model);

    // The first line's text, as shown.
    QString title() const;
    // The places with missing files, each with its count and size, as shown.
    QStringList gapRows() const;
    // The line under a copy that names what it left alone; empty when none is shown.
    QString leftAloneText() const;

private:
    // One line: an optional symbol in `tint`, the text in `textTint`.
    void setHead(const QString &text, const QString &symbol, Tint tint, Tint textTint, bool semibold);
    void setGaps(const std::vector<MoveModel::Check::Gap> &gaps);

    QProgressBar *busy;
    QLabel *icon;
    QLabel *head;
    QWidget *silent;
    QLabel *caption;
    // What step 2 left alone on the phone, under its queued line.
    QLabel *leftAlone;
    QWidget *gaps;
    QGridLayout *gapGrid;
    std::vector<MoveModel::Check::Gap> gapsShown;
};

} // namespace corvane
