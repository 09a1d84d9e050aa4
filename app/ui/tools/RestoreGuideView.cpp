/*
 * Draws the current screen of a RestoreGuide and feeds button presses and Escape back to it. The
 * guide holds all the state; the view keeps just one `screen` widget and replaces it whole. Each
 * press goes through press(), which runs the action and then calls showScreen, and that picks
 * question(), howTo() or steps() by the guide's screen. An action may reach the owner of this view
 * through the guide's callbacks and get the view put away, so nothing may touch members after an
 * action without checking that the view still exists.
 */
#include "app/ui/tools/RestoreGuideView.h"

#include "app/ui/kit/Symbol.h"
#include "app/ui/tools/GuideCard.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// Font and palette are changed as copies and set back, which keeps the label's other settings.
QLabel *subheading(const QString &text) {
    auto *label = new QLabel(text);
    QFont bold = label->font();
    bold.setWeight(QFont::DemiBold);
    label->setFont(bold);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, colorOf(Tint::secondary));
    label->setPalette(palette);
    return label;
}

// Returns an empty column without margins; callers add to it through layout().
QWidget *stack(int spacing) {
    auto *widget = new QWidget;
    auto *column = new QVBoxLayout(widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return widget;
}

} // namespace

// In the body, `guide` would mean the parameter, which is already moved from; showScreen reads the
// member. The view needs its first screen here, as later ones appear only after a press.
RestoreGuideView::RestoreGuideView(std::unique_ptr<RestoreGuide> guide, QString startTitle, QWidget *parent)
    : QWidget(parent), guide(std::move(guide)), startTitle(std::move(startTitle)),
      column(new QVBoxLayout(this)) {
    column->setContentsMargins(0, 0, 0, 0);
    showScreen();
}

// Goes through press() like a button, because the guide may change its screen or call back to the
// sheet.
void RestoreGuideView::escape() {
    press([this] { guide->escape(); });
}

void RestoreGuideView::press(const std::function<void()> &action) {
    QPointer<RestoreGuideView> self(this);
    action();
    // Back and start reach the sheet, which may put this view away.
    if (self)
        showScreen();
}

void RestoreGuideView::showScreen() {
    // The press usually comes from a button or check box inside this very screen, whose handler is
    // still running. Deleting it at once would destroy that handler and its captured action, so it
    // is hidden now and deleted later.
    if (screen) {
        screen->hide();
        screen->deleteLater();
    }
    switch (guide->screen()) {
    case RestoreGuide::Screen::question:
        screen = question();
        break;
    case RestoreGuide::Screen::howTo:
        screen = howTo();
        break;
    case RestoreGuide::Screen::steps:
        screen = steps();
        break;
    }
    column->addWidget(screen);
    // Shown before the window is measured, because a layout leaves hidden widgets out of its size.
    // During construction without a parent the view is its own window, and the resize is skipped.
    screen->show();
    // The sheet's height follows what the screen shows.
    if (window() != this)
        window()->adjustSize();
}

// `enabled` applies to the last button alone; Back and any earlier buttons stay usable. With two
// buttons, index 1 is the last and becomes the default.
QWidget *RestoreGuideView::buttonRow(const std::vector<std::pair<QString, std::function<void()>>> &forward,
                                     bool enabled) {
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *back = new QPushButton(QStringLiteral("Back"));
    // Turned off so that Return goes to the forward button even when Back comes first in the row.
    back->setAutoDefault(false);
    connect(back, &QPushButton::clicked, this, [this] { press([this] { guide->back(); }); });
    layout->addWidget(back);
    layout->addStretch(1);
    for (std::size_t index = 0; index < forward.size(); ++index) {
        auto *button = new QPushButton(forward[index].first);
        button->setAutoDefault(false);
        const bool isDefault = index + 1 == forward.size();
        button->setDefault(isDefault);
        if (isDefault)
            button->setEnabled(enabled);
        // The action is copied into the handler, because `forward` is usually a temporary that is
        // gone when the click comes.
        connect(button, &QPushButton::clicked, this,
                [this, action = forward[index].second] { press(action); });
        layout->addWidget(button);
    }
    return row;
}

// Lists each app the guide wants a fresh backup for, with its age, and asks whether to go on.
// "Yes, It's Up to Date" stands last and so answers Return.
QWidget *RestoreGuideView::question() {
    QWidget *content = stack(14);
    content->layout()->addWidget(new GuideCard(std::nullopt, QStringLiteral("clock.badge.questionmark"),
                                               Tint::orange, QStringLiteral("Was this backup made just now?"),
                                               guide->questionText(), false));
    QWidget *ages = stack(6);
    ages->layout()->setContentsMargins(4, 0, 0, 0);
    for (const BackupApp &app : guide->freshApps()) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        const bool fresh = guide->isFresh(app);
        auto *icon = new QLabel;
        icon->setPixmap(Symbol::pixmap(fresh ? QStringLiteral("checkmark.circle.fill")
                                             : QStringLiteral("exclamationmark.triangle.fill"),
                                       14, fresh ? Tint::green : Tint::orange));
        // The line is rich text, so name and age are escaped: "A & B" would otherwise be read as
        // markup. Passing both to one arg() call also keeps a "%2" inside a name from being
        // replaced.
        auto *line = new QLabel(QStringLiteral("<b>%1: </b>%2")
                                    .arg(app.name.toHtmlEscaped(), guide->ageLine(app).toHtmlEscaped()));
        // The object name lets a row's state be found without reading its icon.
        line->setObjectName(fresh ? QStringLiteral("fresh") : QStringLiteral("stale"));
        layout->addWidget(icon);
        layout->addWidget(line, 1);
        ages->layout()->addWidget(row);
    }
    content->layout()->addWidget(ages);
    content->layout()->addWidget(
        buttonRow({{QStringLiteral("Make a Fresh Backup First"), [this] { guide->makeFreshBackupFirst(); }},
                   {QStringLiteral("Yes, It's Up to Date"), [this] { guide->forward(); }}}));
    return content;
}

QWidget *RestoreGuideView::howTo() {
    QWidget *content = stack(10);
    content->layout()->addWidget(subheading(QStringLiteral("Make a fresh backup on the old phone:")));
    const std::vector<QString> steps = guide->howToSteps();
    for (std::size_t index = 0; index < steps.size(); ++index) {
        // The first and last steps are the ones done offline. With three steps, cards 1 and 3 say
        // "Old phone offline" and card 2 says "Old phone"; a single step gets the airplane symbol.
        const bool offline = index == 0 || index + 1 == steps.size();
        const QString symbol = index == 0                  ? QStringLiteral("airplane")
                               : index + 1 == steps.size() ? QStringLiteral("wifi.slash")
                                                           : QStringLiteral("arrow.down.doc");
        content->layout()->addWidget(new GuideCard(
            int(index) + 1, symbol, Tint::accent,
            offline ? QStringLiteral("Old phone offline") : QStringLiteral("Old phone"), steps[index], true));
    }
    content->layout()->addWidget(buttonRow({{QStringLiteral("Done"), [this] { guide->forward(); }}}));
    return content;
}

// Shows the card at the guide's index, or the start button once the guide is ready.
QWidget *RestoreGuideView::steps() {
    QWidget *content = stack(14);
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->addWidget(subheading(guide->header()));
    headerRow->addStretch(1);
    // One dot for each card, filled up to the current one. At index 1 of 3, dots 0 and 1 are
    // opaque accent and dot 2 is the secondary color at alpha 77 of 255.
    for (int index = 0; index < static_cast<int>(guide->cards().size()); ++index) {
        auto *dot = new QLabel;
        dot->setFixedSize(7, 7);
        const QColor color = index <= guide->index() ? colorOf(Tint::accent) : colorOf(Tint::secondary);
        dot->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,%4); border-radius: 3px;")
                               .arg(color.red())
                               .arg(color.green())
                               .arg(color.blue())
                               .arg(index <= guide->index() ? 255 : 77));
        headerRow->addWidget(dot);
    }
    content->layout()->addWidget(header);
    // Returns before a card is looked up, so the index needs to be a valid card position only
    // while the guide is not ready.
    if (guide->isReady()) {
        content->layout()->addWidget(new GuideCard(std::nullopt, QStringLiteral("checkmark.circle.fill"),
                                                   Tint::green, guide->cardTitle(), guide->readyText(),
                                                   false));
        content->layout()->addWidget(buttonRow({{startTitle, [this] { guide->forward(); }}}));
        return content;
    }
    const RestoreGuide::Card &card = guide->cards()[std::size_t(guide->index())];
    content->layout()->addWidget(new GuideCard(guide->index() + 1, card.app.symbol, Tint::accent,
                                               guide->cardTitle(), card.text, false));
    auto *done = new QCheckBox(QStringLiteral("I've done this"));
    // Set before connecting, so restoring the mark does not count as a press and redraw the screen
    // without end.
    done->setChecked(guide->isDone());
    connect(done, &QCheckBox::toggled, this, [this](bool on) { press([this, on] { guide->setDone(on); }); });
    content->layout()->addWidget(done);
    // Next is not updated in place: ticking the box redraws the screen, and canGoNext() is asked
    // again here.
    content->layout()->addWidget(
        buttonRow({{QStringLiteral("Next"), [this] { guide->forward(); }}}, guide->canGoNext()));
    return content;
}

} // namespace corvane
