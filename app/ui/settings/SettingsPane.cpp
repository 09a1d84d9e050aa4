/*
 * Lays out a settings tab as a column of framed sections, each a column of rows, and binds
 * switches to the settings store. Sections and footers are inserted before a stretch that stays
 * last, so everything gathers at the top, and rows go into the section opened last. A keyed switch
 * is a plain one whose callback writes to the store, with a listener that reads the value back
 * when its key changes.
 */
#include "app/ui/settings/SettingsPane.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/platform/Defaults.h"
#include "app/ui/kit/PanelText.h"

namespace corvane {

namespace {
constexpr int sectionSpacing = 12;
constexpr int rowSpacing = 10;
} // namespace

SettingsPane::SettingsPane(QWidget *parent) : QFrame(parent), column(new QVBoxLayout(this)) {
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(sectionSpacing);
    // The stretch has to be there before the first section, because insertions go to count() - 1,
    // the place just before it. With the stretch alone the count is 1, so the first section lands
    // at 0 and the next at 1.
    column->addStretch(1);
    addSection();
}

void SettingsPane::addSection() {
    auto *frame = new QFrame;
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setBackgroundRole(QPalette::AlternateBase);
    frame->setAutoFillBackground(true);
    // Maximum keeps a section from growing past its natural height; spare height goes to the
    // stretch.
    frame->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    section = new QVBoxLayout(frame);
    section->setContentsMargins(12, 10, 12, 10);
    section->setSpacing(rowSpacing);
    column->insertWidget(column->count() - 1, frame);
}

QCheckBox *SettingsPane::addToggle(const QString &key, bool fallback, const QString &title,
                                   const QString &description) {
    QCheckBox *toggle = addToggle(title, description, [key](bool on) { Defaults::shared().set(key, on); });
    const auto show = [toggle, key, fallback] {
        // Without this, showing a fallback of true would emit toggled and store the fallback as a
        // choice.
        const QSignalBlocker quiet(toggle);
        toggle->setChecked(Defaults::shared().boolean(key).value_or(fallback));
    };
    show();
    // The switch itself is the context object, so the connection ends with it and show can't reach
    // a deleted switch.
    connect(&Defaults::shared(), &Defaults::changed, toggle, [show, key](const QString &changed) {
        if (changed == key)
            show();
    });
    return toggle;
}

QCheckBox *SettingsPane::addToggle(const QString &title, const QString &description,
                                   std::function<void(bool)> change) {
    auto *toggle = new QCheckBox;
    // The box has no text of its own, as its title is a separate label, so assistive tools get the
    // name from here.
    toggle->setAccessibleName(title);
    // toggled also fires when code changes the switch, so whoever calls setChecked just to show a
    // value has to block signals.
    connect(toggle, &QCheckBox::toggled, toggle, std::move(change));
    section->addWidget(titled(title, description, toggle));
    return toggle;
}

void SettingsPane::addRow(QWidget *label, QWidget *content) {
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(label, 1);
    line->addWidget(content, 0, Qt::AlignRight | Qt::AlignVCenter);
    section->addWidget(row);
}

void SettingsPane::addRow(const QString &label, QWidget *content) {
    QLabel *title = PanelText::label(label, font());
    title->setWordWrap(false);
    addRow(title, content);
}

void SettingsPane::addRow(QWidget *row) { section->addWidget(row); }

void SettingsPane::addFooter(QWidget *footer) { column->insertWidget(column->count() - 1, footer); }

QLabel *SettingsPane::secondary(const QString &text) {
    // A static method has no pane to take a font from; QFont() is the application's default font.
    QLabel *label = PanelText::label(text, QFont());
    PanelText::makeSecondary(label);
    return label;
}

QWidget *SettingsPane::titled(const QString &title, const QString &description, QWidget *control) {
    auto *texts = new QWidget;
    auto *lines = new QVBoxLayout(texts);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(2);
    QLabel *titleLabel = PanelText::label(title, font());
    titleLabel->setBuddy(control);
    lines->addWidget(titleLabel);
    if (!description.isEmpty()) {
        QLabel *descriptionLabel = secondary(description);
        descriptionLabel->setObjectName(QStringLiteral("description"));
        lines->addWidget(descriptionLabel);
    }
    auto *row = new QWidget;
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(texts, 1);
    // Aligned to the top, the switch stays level with the title when a description makes the row
    // taller.
    line->addWidget(control, 0, Qt::AlignRight | Qt::AlignTop);
    return row;
}

} // namespace corvane
