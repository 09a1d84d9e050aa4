/*
 * Shows three numbered steps for connecting a phone and a footnote beneath them. Each step is a
 * row made by step, and the rows go into the empty-state column as one description widget of fixed
 * width, so the numbers line up under each other.
 */
#include "app/ui/browser/NoDeviceView.h"
#include "app/ui/kit/PanelText.h"

#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Tint.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace corvane {

namespace {

// In pixels; step derives the width of its text from it.
constexpr int stepsWidth = 380;

// A step's number in a filled circle.
class StepNumber : public QLabel {
public:
    explicit StepNumber(int number) : QLabel(QString::number(number)) {
        // Equal sides make the ellipse in paintEvent a circle.
        setFixedSize(20, 20);
        setAlignment(Qt::AlignCenter);
        QFont font = this->font();
        font.setBold(true);
        font.setStyleHint(QFont::Monospace);
        setFont(font);
    }

protected:
    // Paints the disc first and lets the label draw its number on top; the other way round the
    // fill would tint the digit.
    void paintEvent(QPaintEvent *event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor fill = colorOf(Tint::secondary);
        fill.setAlphaF(0.25);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawEllipse(rect());
        // Ended before the label paints, as a widget can have only one active painter at a time.
        painter.end();
        QLabel::paintEvent(event);
    }
};

} // namespace

NoDeviceView::NoDeviceView(QWidget *parent)
    : EmptyStateView(QStringLiteral("cable.connector"), QStringLiteral("Connect an Android phone"), parent) {
    auto *steps = new QWidget;
    steps->setFixedWidth(stepsWidth);
    auto *stepsLayout = new QVBoxLayout(steps);
    stepsLayout->setSpacing(8);
    stepsLayout->setContentsMargins(0, 6, 0, 0);
    stepsLayout->addWidget(step(1, QStringLiteral("Connect the phone to this computer with a USB cable.")));
    stepsLayout->addWidget(step(2, QStringLiteral("Unlock the phone.")));
    stepsLayout->addWidget(
        step(3, QStringLiteral("Pull down the notification shade, tap the USB notification, "
                               "and choose **File transfer**.")));
    addDescription(steps);

    auto *footnote =
        PlainText::label(QStringLiteral("Close the phone in your file manager if it's open there — only "
                                        "one app can talk to the phone at a time."));
    footnote->setAlignment(Qt::AlignHCenter);
    QFont font = footnote->font();
    font.setPointSizeF(font.pointSizeF() * 0.85);
    footnote->setFont(font);
    PanelText::makeSecondary(footnote);
    PlainText::wrap(footnote, 420);
    // Not a button, but added as an action it gets the extra gap that sets it apart from the
    // steps.
    addActions(footnote);
}

QWidget *NoDeviceView::step(int number, const QString &text) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(new StepNumber(number), 0, Qt::AlignTop);
    auto *label = new QLabel;
    // Needed for the bold words in step 3, which plain text would show with their asterisks.
    label->setTextFormat(Qt::MarkdownText);
    label->setText(text);
    // 28 is the 20 of the number plus the 8 of spacing, which leaves 352 for the text.
    PlainText::wrap(label, stepsWidth - 28);
    layout->addWidget(label, 1);
    return row;
}

} // namespace corvane
