#include "app/ui/settings/AboutSettings.h"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/platform/AppInfo.h"
#include "app/platform/WebAddress.h"
#include "app/shell/LicenseAgreement.h"
#include "app/ui/kit/DoubleClickLabel.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/settings/UpdateStatusRow.h"
#include "app/ui/shell/AppIcon.h"

namespace corvane {

namespace {
constexpr int iconSize = 72;
} // namespace

AboutSettings::AboutSettings(QWidget *parent) : SettingsPane(parent), build(new DoubleClickLabel) {
    setObjectName(QStringLiteral("about"));
    auto *heading = new QWidget;
    auto *stack = new QVBoxLayout(heading);
    stack->setSpacing(4);
    stack->setContentsMargins(0, 4, 0, 4);
    auto *icon = new QLabel;
    icon->setPixmap(AppIcon::pixmap(iconSize, this));
    stack->addWidget(icon, 0, Qt::AlignHCenter);
    stack->addWidget(PanelText::label(QStringLiteral("Corvane"), PanelText::sized(font(), 17, QFont::Bold),
                                      Qt::AlignHCenter));
    QLabel *tagline = PanelText::label(QStringLiteral("Your Android. Your Computer. Perfectly Connected."),
                                       font(), Qt::AlignHCenter);
    PanelText::makeSecondary(tagline);
    stack->addWidget(tagline);
    addRow(heading);

    // The base class has already opened the section that holds the heading; the rows from here on
    // go into a new one.
    addSection();
    QLabel *version = SettingsPane::secondary(AppInfo::version());
    version->setObjectName(QStringLiteral("version"));
    version->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    version->setWordWrap(false);
    addRow(QStringLiteral("Version"), version);
    build->setObjectName(QStringLiteral("build"));
    build->onDoubleClick = [this] {
        showBuildDate = !showBuildDate;
        showBuild();
    };
    showBuild();
    addRow(QStringLiteral("Build"), build);
    addRow(new UpdateStatusRow);

    auto *terms = new QPushButton(QStringLiteral("License Agreement"));
    terms->setObjectName(QStringLiteral("license"));
    terms->setFlat(true);
    terms->setCursor(Qt::PointingHandCursor);
    QPalette link = terms->palette();
    // A button draws its caption in the ButtonText role, so giving that role the link colour makes
    // the flat button look like a link.
    link.setColor(QPalette::ButtonText, link.color(QPalette::Link));
    terms->setPalette(link);
    // The address may be absent, and the button is then disabled. The click handler keeps its own
    // copy, as it runs long after this constructor has returned.
    const std::optional<QUrl> license = LicenseAgreement::url(LicenseAgreement::Kind::license);
    terms->setEnabled(license.has_value());
    connect(terms, &QPushButton::clicked, this, [license] {
        if (license)
            WebAddress::browser(*license);
    });
    addRow(SettingsPane::secondary(QStringLiteral("The terms for using Corvane")), terms);

    if (!AppInfo::copyright().isEmpty()) {
        QLabel *copyright =
            PanelText::label(AppInfo::copyright(), PanelText::sized(font(), 10), Qt::AlignHCenter);
        copyright->setObjectName(QStringLiteral("copyright"));
        PanelText::makeSecondary(copyright);
        addFooter(copyright);
    }
}

// Each show starts again from the build number, so a date left on display is gone when the user
// comes back to the tab.
void AboutSettings::showEvent(QShowEvent *event) {
    showBuildDate = false;
    showBuild();
    SettingsPane::showEvent(event);
}

void AboutSettings::showBuild() {
    // Without a build date, a double click still flips the flag but the build number stays on
    // display. The label is then resized, as the two texts can differ in length.
    const std::optional<QString> date = AppInfo::buildDate();
    build->setText(showBuildDate && date ? *date : AppInfo::build());
    build->adjustSize();
}

} // namespace corvane
