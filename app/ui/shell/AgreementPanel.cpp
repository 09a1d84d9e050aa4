/*
 * Builds the terms prompt from an AgreementPrompt and reports the answer as the code given to
 * done(), which AgreementPanelRunner::run() returns from exec(). The prompt is read only during
 * construction; what the click handlers need later is copied into them. The width is settled last,
 * because it depends on the finished row of buttons.
 */
#include "app/ui/shell/AgreementPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/platform/AppInfo.h"
#include "app/shell/AgreementRunner.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/shell/AppIcon.h"

#include <algorithm>

namespace corvane {

namespace {

constexpr int iconSize = 56;

// Returns the label it was given, so that a label can be made, dimmed and added in one expression.
QLabel *secondary(QLabel *label) {
    PanelText::makeSecondary(label);
    return label;
}

} // namespace

AgreementPanel::AgreementPanel(const AgreementPrompt &prompt) {
    using LicenseAgreement::Kind;
    const QFont headline = PanelText::sized(font(), 13, QFont::Bold);
    const QFont callout = PanelText::sized(font(), 12);

    auto *content = new QWidget;
    auto *stack = new QVBoxLayout(content);
    stack->setSpacing(16);
    stack->setContentsMargins(20, 20, 20, 20);

    auto *top = new QHBoxLayout;
    top->setSpacing(14);
    auto *icon = new QLabel;
    icon->setPixmap(AppIcon::pixmap(iconSize, this));
    top->addWidget(icon, 0, Qt::AlignTop);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(8);
    QLabel *title = PanelText::label(prompt.title(), headline);
    title->setObjectName(QStringLiteral("title"));
    texts->addWidget(title);
    texts->addWidget(PanelText::label(prompt.request(), font()));
    if (const std::optional<QString> summary = prompt.summary())
        texts->addWidget(secondary(PanelText::label(*summary, callout)));
    // After the first launch, each pending document gets a heading and a text on its changes. On
    // the first launch the title, request and optional summary stand alone.
    if (!prompt.firstLaunch) {
        for (Kind kind : prompt.pending) {
            auto *document = new QVBoxLayout;
            document->setSpacing(3);
            QLabel *heading =
                PanelText::label(prompt.heading(kind), PanelText::sized(font(), 12, QFont::DemiBold));
            heading->setObjectName(QStringLiteral("heading"));
            document->addWidget(heading);
            document->addWidget(secondary(PanelText::label(prompt.changes(kind), callout)));
            texts->addLayout(document);
        }
    }
    top->addLayout(texts, 1);
    stack->addLayout(top);

    // This row also sets the least width of the panel: if the buttons need 400, the two margins of
    // 20 make 440, even when the prompt asks for 420.
    auto *buttons = new QHBoxLayout;
    for (Kind kind : prompt.pending) {
        auto *read = new QPushButton(AgreementPrompt::readButtonTitle(kind));
        // In a dialog, a push button with the focus would otherwise become the default one. With
        // this off here and on Quit, Return goes to Agree wherever the focus is.
        read->setAutoDefault(false);
        const std::optional<QUrl> url = LicenseAgreement::url(kind);
        // A document without an address keeps its button, disabled, so the row still shows every
        // pending document.
        read->setEnabled(url.has_value());
        // The address is captured by value, because the click comes long after this pass of the
        // loop has ended.
        if (url)
            connect(read, &QPushButton::clicked, this, [url] { AppInfo::openPage(*url); });
        buttons->addWidget(read);
    }
    buttons->addStretch(1);
    auto *quit = new QPushButton(QStringLiteral("Quit"));
    quit->setAutoDefault(false);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    connect(quit, &QPushButton::clicked, this, [this] { done(quitCode); });
    buttons->addWidget(quit);
    auto *agree = new QPushButton(QStringLiteral("Agree"));
    agree->setAutoDefault(false);
    agree->setDefault(true);
    connect(agree, &QPushButton::clicked, this, [this] { done(AgreementRunner::agreed); });
    buttons->addWidget(agree);
    stack->addLayout(buttons);

    // As wide as asked, unless the buttons need more.
    content->setFixedWidth(std::max(prompt.width, stack->contentsMargins().left() +
                                                      stack->contentsMargins().right() +
                                                      buttons->minimumSize().width()));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content);
}

} // namespace corvane
