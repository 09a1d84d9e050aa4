/*
 * Shows a small panel about an available update, or hides itself when there is nothing to offer.
 * Changes of the updater's phase, of the status check's update and of the dismissed version lead
 * to rebuild(), which hands all three to UpdateOffer::banner() and makes the content anew from its
 * answer. The content's buttons act on the shared updater, a web address or the stored settings,
 * not on the banner's widgets directly.
 */
#include "app/ui/shell/UpdateBanner.h"
#include "app/ui/kit/PanelText.h"

#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/WebAddress.h"
#include "app/ui/kit/PlainText.h"
#include "app/ui/kit/Symbol.h"
#include "app/ui/shell/UpdateOffer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

namespace corvane {

namespace {

// The banner's lines, title and action alike, are in the caption size.
QFont caption(QFont font) {
    // The font came by value, so only the copy shrinks: 10 points become 8.5.
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

QToolButton *linkButton(const QString &title) {
    auto *button = new QToolButton;
    button->setText(title);
    button->setFont(caption(button->font()));
    button->setAutoRaise(true);
    // No frame and no inset, as a link: its text starts where the title above it starts.
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; margin: 0; }"));
    button->setCursor(Qt::PointingHandCursor);
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, colorOf(Tint::accent));
    button->setPalette(palette);
    return button;
}

// Read from the settings at each rebuild and not kept in a field, so a version stored later is
// seen by the next one; empty when none is stored.
QString dismissedVersion() {
    return Defaults::shared().string(QString::fromLatin1(UpdateBanner::dismissedKey)).value_or(QString());
}

} // namespace

UpdateBanner::UpdateBanner(QWidget *parent) : QWidget(parent) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    connect(&Updater::shared(), &Updater::phaseChanged, this, &UpdateBanner::rebuild);
    connect(&StatusCheck::shared(), &StatusCheck::updateChanged, this, &UpdateBanner::rebuild);
    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString &key) {
        // The signal names the changed key, and settings other than the dismissed version have no
        // bearing on the banner.
        if (key == QLatin1String(dismissedKey))
            rebuild();
    });
    // The signals tell of later changes only, so the state at construction is read here.
    rebuild();
}

void UpdateBanner::rebuild() {
    delete content;
    // Stays null when there is no offer, so the delete in the next rebuild then does nothing.
    content = nullptr;
    const std::optional<UpdateOffer> offer =
        UpdateOffer::banner(Updater::shared().phase(), StatusCheck::shared().update(), dismissedVersion());
    // While hidden, the banner takes no room in its parent's layout either.
    setVisible(offer.has_value());
    if (!offer)
        return;
    content = new QWidget;
    auto *row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    auto *icon = new QLabel;
    icon->setPixmap(Symbol::pixmap(QStringLiteral("arrow.down.circle.fill"), 16, Tint::accent));
    row->addWidget(icon, 0, Qt::AlignTop);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto *title = PlainText::label(offer->title);
    QFont font = caption(title->font());
    font.setWeight(QFont::DemiBold);
    title->setFont(font);
    // The sidebar can be narrower than the title: it goes on onto a second line.
    title->setWordWrap(true);
    texts->addWidget(title);
    switch (offer->action) {
    case UpdateOffer::Action::restart: {
        auto *restart = linkButton(QStringLiteral("Restart to Update"));
        connect(restart, &QToolButton::clicked, this, [] { Updater::shared().restartNow(); });
        texts->addWidget(restart, 0, Qt::AlignLeft);
        break;
    }
    case UpdateOffer::Action::download: {
        auto *download = linkButton(QStringLiteral("Download…"));
        // The lambda keeps its own copy of the address, as offer is a local of rebuild() and gone
        // before a click.
        connect(download, &QToolButton::clicked, this, [url = offer->url] { WebAddress::open(url); });
        texts->addWidget(download, 0, Qt::AlignLeft);
        break;
    }
    case UpdateOffer::Action::downloading: {
        // A plain label, as there is nothing to press at this stage; a change of phase rebuilds
        // the banner.
        auto *downloading = new QLabel(QStringLiteral("Downloading…"));
        downloading->setFont(caption(downloading->font()));
        PanelText::makeSecondary(downloading);
        texts->addWidget(downloading);
        break;
    }
    }
    row->addLayout(texts, 1);
    if (offer->canHide) {
        auto *hide = new QToolButton;
        hide->setIcon(Symbol::icon(QStringLiteral("xmark"), Tint::secondary));
        hide->setAutoRaise(true);
        hide->setToolTip(QStringLiteral("Hide until the next version"));
        connect(hide, &QToolButton::clicked, this, [version = offer->version] {
            Defaults::shared().set(QString::fromLatin1(dismissedKey), version);
        });
        row->addWidget(hide, 0, Qt::AlignTop);
    }
    // Added once complete. The layout makes the banner its parent, so it is deleted with the
    // banner if no rebuild has done so first.
    layout()->addWidget(content);
}

void UpdateBanner::paintEvent(QPaintEvent *event) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = colorOf(Tint::secondary);
    fill.setAlphaF(0.12);
    QPainterPath shape;
    // Painted before the child widgets, which draw over it; the layout's margins of 8 keep them
    // clear of the corners, rounded by 8.
    shape.addRoundedRect(QRectF(rect()), 8, 8);
    painter.fillPath(shape, fill);
    QWidget::paintEvent(event);
}

} // namespace corvane
