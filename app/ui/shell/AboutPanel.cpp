/*
 * Builds a dialog of fixed size from a centred column of icon and text, and keeps at most one
 * alive. Closing deletes the dialog, which clears the static pointer in showPanel(), so the next
 * call builds a new one; until then the same dialog is shown and raised again.
 */
#include "app/ui/shell/AboutPanel.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "app/platform/AppInfo.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/shell/AppIcon.h"

namespace corvane {

namespace {
constexpr int iconSize = 64;
constexpr int panelWidth = 320;
} // namespace

AboutPanel::AboutPanel() {
    setWindowTitle(QStringLiteral("About Corvane"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto *content = new QWidget;
    content->setFixedWidth(panelWidth);
    auto *stack = new QVBoxLayout(content);
    stack->setSpacing(8);
    stack->setContentsMargins(20, 20, 20, 20);
    auto *icon = new QLabel;
    // The panel is passed along so that the icon is made for the pixel ratio of its screen.
    icon->setPixmap(AppIcon::pixmap(iconSize, this));
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    stack->addWidget(PanelText::label(QStringLiteral("Corvane"), PanelText::sized(font(), 14, QFont::Bold),
                                      Qt::AlignHCenter));
    QLabel *version =
        PanelText::label(QStringLiteral("Version %1 (%2)").arg(AppInfo::version(), AppInfo::build()),
                         PanelText::sized(font(), 11), Qt::AlignHCenter);
    version->setObjectName(QStringLiteral("version"));
    // Lets the version and build be selected with the mouse and copied.
    version->setTextInteractionFlags(Qt::TextSelectableByMouse);
    stack->addWidget(version);
    QLabel *credits = PanelText::label(QStringLiteral("Your Android. Your Computer. Perfectly Connected."),
                                       PanelText::sized(font(), 11, QFont::Medium), Qt::AlignHCenter);
    stack->addWidget(credits);
    if (!AppInfo::copyright().isEmpty()) {
        QLabel *copyright =
            PanelText::label(AppInfo::copyright(), PanelText::sized(font(), 10), Qt::AlignHCenter);
        PanelText::makeSecondary(copyright);
        stack->addWidget(copyright);
    }
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(content);
    // The dialog takes the size its layout asks for and cannot be resized. As the outer margins
    // are zero, its width is that of the content, 320.
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

void AboutPanel::showPanel() {
    static QPointer<AboutPanel> panel;
    if (panel == nullptr)
        panel = new AboutPanel;
    panel->show();
    panel->raise();
    panel->activateWindow();
}

} // namespace corvane
