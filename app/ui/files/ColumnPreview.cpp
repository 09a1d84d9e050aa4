/*
 * Stacks the details of one file in a pane of fixed width and asks the browser for its thumbnail
 * while being built. The texts are set once, while the icon redraws itself whenever the browser
 * reports new thumbnails or document previews. The request carries a stop token from the pane's
 * own stop source, which ties it to the pane's lifetime.
 */
#include "app/ui/files/ColumnPreview.h"

#include "app/browser/BrowserModel.h"
#include "app/browser/MTPObjectDisplay.h"
#include "app/ui/files/FileIcon.h"
#include "app/ui/files/ObjectTexts.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/PlainText.h"

#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace corvane {

namespace {

constexpr int iconSide = 160;

// The file's picture, drawn again whenever the browser's thumbnails change.
class PreviewIcon : public QWidget {
public:
    // The object is copied, so later repaints do not depend on the caller's. Either of the two
    // signals schedules a repaint, whichever file it was about.
    PreviewIcon(const mtpkit::MTPObject &object, BrowserModel &browser) : object(object), browser(&browser) {
        setFixedHeight(iconSide);
        for (auto changed : {&BrowserModel::thumbnailsChanged, &BrowserModel::documentPreviewsChanged})
            connect(&browser, changed, this, qOverload<>(&QWidget::update));
    }

protected:
    void paintEvent(QPaintEvent *) override {
        // The guarded pointer turns null if the browser is destroyed first, and then nothing is
        // drawn.
        if (!browser)
            return;
        QPainter painter(this);
        // The square is centred across the widget. A pane 268 wide leaves 240 between its margins
        // of 14, so the picture starts at 40.
        FileIcon::paint(painter, QRect((width() - iconSide) / 2, 0, iconSide, iconSide), object, *browser);
    }

private:
    mtpkit::MTPObject object;
    QPointer<BrowserModel> browser;
};

} // namespace

// Destroying a stop source does not request a stop by itself, so it has to be done here.
ColumnPreview::~ColumnPreview() { thumbnail.request_stop(); }

ColumnPreview::ColumnPreview(const mtpkit::MTPObject &object, BrowserModel &browser, int width,
                             QWidget *parent)
    : QWidget(parent) {
    setFixedWidth(width);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(14, 20, 14, 0);
    column->setSpacing(10);

    column->addWidget(new PreviewIcon(object, browser));
    // A large icon asks for the thumbnail; the pane going away stops the request.
    browser.thumbnail(object, thumbnail.get_token());

    QLabel *name = PlainText::label(ObjectTexts::name(object));
    QFont headline = name->font();
    headline.setBold(true);
    name->setFont(headline);
    name->setAlignment(Qt::AlignHCenter);
    name->setWordWrap(true);
    // The height is measured after the bold font is set. It allows three lines and 2 pixels more,
    // so a line spacing of 17 gives 53, and a longer name is cut off.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 3 + 2);
    column->addWidget(name);

    QLabel *kind =
        PlainText::label(kindDescription(object) + QStringLiteral(" – ") + ObjectTexts::size(object));
    kind->setAlignment(Qt::AlignHCenter);
    PanelText::makeSecondary(kind);
    column->addWidget(kind);

    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);

    auto *grid = new QGridLayout;
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    QLabel *modifiedTitle = PlainText::label(QStringLiteral("Modified"));
    PanelText::makeSecondary(modifiedTitle);
    grid->addWidget(modifiedTitle, 0, 0, Qt::AlignRight);
    grid->addWidget(PlainText::label(ObjectTexts::modified(object)), 0, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    column->addLayout(grid);
    // The stretch takes up the spare height, which keeps the details at the top.
    column->addStretch(1);
}

} // namespace corvane
