/*
 * Builds the phone information sheet and keeps it current while it is open. The phone's property
 * signals run rebuild(), which takes a new PhoneInfo, replaces the form and fits the height. The
 * Done button sits outside the form and outlives the rebuilds.
 */
#include "app/ui/status/PhoneInfoView.h"

#include "app/phones/ConnectedDevice.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/status/PhoneInfo.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

QLabel *selectable(const QString &text) {
    auto *label = PlainText::label(text);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    // Wrapping makes a label's height depend on its width, which is why rebuild() asks the layout
    // for heightForWidth.
    label->setWordWrap(true);
    return label;
}

QGroupBox *section(const QString &title, const std::vector<PhoneInfo::Row> &rows) {
    auto *box = new QGroupBox(title);
    auto *layout = new QFormLayout(box);
    for (const PhoneInfo::Row &row : rows)
        layout->addRow(selectable(row.label), selectable(row.value));
    return box;
}

QWidget *charge(std::optional<int> level) {
    if (!level)
        return selectable(QStringLiteral("Not reported by this phone"));
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *gauge = new QProgressBar;
    gauge->setRange(0, 100);
    // QProgressBar ignores a value outside its range, so the bar's value is clamped. The text and
    // tint use the reported level: 104 fills the bar and reads 104%.
    gauge->setValue(std::clamp(*level, 0, 100));
    gauge->setTextVisible(false);
    gauge->setFixedWidth(120);
    QPalette palette = gauge->palette();
    // Many styles fill the bar with the palette's Highlight colour.
    palette.setColor(QPalette::Highlight, colorOf(PhoneInfo::gaugeTint(*level)));
    gauge->setPalette(palette);
    layout->addWidget(gauge);
    layout->addWidget(selectable(QString::number(*level) + QLatin1Char('%')));
    layout->addStretch(1);
    return row;
}

} // namespace

PhoneInfoView::PhoneInfoView(ConnectedDevice *device, QWidget *parent)
    : QDialog(parent), device(device), sections(new QVBoxLayout) {
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    auto *column = new QVBoxLayout(this);
    column->setSpacing(0);
    // sections keeps the place above the buttons. It joins the dialog's layout before the first
    // rebuild(), so that the form put into it becomes a child of the dialog.
    column->addLayout(sections);

    auto *buttons = new QHBoxLayout;
    buttons->setContentsMargins(16, 12, 16, 16);
    buttons->addStretch(1);
    auto *done = new QPushButton(QStringLiteral("Done"));
    done->setDefault(true);
    connect(done, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(done);
    column->addLayout(buttons);

    for (auto changed : {&ConnectedDevice::nicknameChanged, &ConnectedDevice::nameChanged,
                         &ConnectedDevice::manufacturerChanged, &ConnectedDevice::serialChanged,
                         &ConnectedDevice::firmwareChanged, &ConnectedDevice::batteryLevelChanged,
                         &ConnectedDevice::storagesChanged})
        connect(device, changed, this, &PhoneInfoView::rebuild);
    // Runs last, since the height it sets has to count the button row too.
    rebuild();
}

void PhoneInfoView::rebuild() {
    delete form;
    // Without a device the function returns next, and a pointer left behind would be deleted again
    // by a later rebuild.
    form = nullptr;
    if (!device)
        return;
    const PhoneInfo info = PhoneInfo::of(*device);
    form = new QWidget;
    auto *body = new QVBoxLayout(form);
    body->addWidget(section({}, info.identity));
    auto *battery = new QGroupBox(QStringLiteral("Battery"));
    auto *batteryLayout = new QFormLayout(battery);
    batteryLayout->addRow(selectable(QStringLiteral("Charge")), charge(info.batteryLevel));
    body->addWidget(battery);
    // A phone without storages gets no box at all, whereas an empty identity value keeps its row.
    if (!info.storages.empty())
        body->addWidget(section(QStringLiteral("Storage"), info.storages));
    // The form has to be in the layout before the height is worked out, or its rows wouldn't
    // count.
    sections->addWidget(form);
    // Exactly as wide as the sheet, as high as its rows.
    setFixedHeight(layout()->hasHeightForWidth() ? layout()->heightForWidth(sheetWidth)
                                                 : sizeHint().height());
}

} // namespace corvane
