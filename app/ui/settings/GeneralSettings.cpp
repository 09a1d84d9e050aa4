/*
 * Builds the General tab and keeps its controls in step with what they control. The theme buttons
 * and most switches write to the settings store, and the store's change signal brings them up to
 * date wherever the change came from. The login switch follows a LaunchAtLogin object instead,
 * whose status and error signals refresh its rows. Code that shows a value blocks the control's
 * signals first, so that showing it isn't taken for the user choosing it.
 */
#include "app/ui/settings/GeneralSettings.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/services/Updater.h"
#include "app/shell/LaunchAtLogin.h"
#include "app/ui/shell/AppTheme.h"

namespace corvane {

namespace {
const QString autoUpdateKey = QStringLiteral("autoUpdate");
} // namespace

GeneralSettings::GeneralSettings(QWidget *parent)
    : SettingsPane(parent), launchAtLogin(new LaunchAtLogin(LaunchAtLogin::runningProgram(), this)) {
    setObjectName(QStringLiteral("general"));
    addRow(QStringLiteral("Appearance"), themePicker());
    addToggle(QStringLiteral("phoneWindows"), false, QStringLiteral("Open phones in separate windows"),
              QStringLiteral("Phones you connect open in their own window instead of the main window."));
    addToggle(
        QStringLiteral("openWhenReady"), true, QStringLiteral("Open Corvane when a phone is ready"),
        QStringLiteral("Once each time you connect a phone, when it's unlocked and set to File transfer."));
    addLoginRows();

    // The reason is read once, when the tab is built. If there is one, it takes the place of the
    // description, and the switch is disabled and shown as off whatever is stored. The keyed
    // addToggle would show the stored value even then, so this switch is bound by hand.
    const std::optional<QString> unavailable = Updater::shared().unavailableReason();
    QCheckBox *autoUpdate =
        addToggle(QStringLiteral("Download and install updates automatically"),
                  unavailable.value_or(
                      QStringLiteral("Corvane downloads new versions by itself and asks before restarting.")),
                  [](bool on) { Defaults::shared().set(autoUpdateKey, on); });
    autoUpdate->setObjectName(QStringLiteral("autoUpdate"));
    autoUpdate->setEnabled(!unavailable);
    const auto showAutoUpdate = [autoUpdate, unavailable] {
        // Unblocked, showing the default of true would emit toggled and store it as though the
        // user had chosen it.
        const QSignalBlocker quiet(autoUpdate);
        autoUpdate->setChecked(!unavailable && Defaults::shared().boolean(autoUpdateKey).value_or(true));
    };
    showAutoUpdate();
    connect(&Defaults::shared(), &Defaults::changed, this, [showAutoUpdate](const QString &key) {
        if (key != autoUpdateKey)
            return;
        showAutoUpdate();
        // Called from the change signal and not from the switch, so the updater also hears of a
        // change made elsewhere.
        Updater::shared().consider();
    });
}

QWidget *GeneralSettings::themePicker() {
    auto *picker = new QWidget;
    picker->setObjectName(QStringLiteral("theme"));
    auto *line = new QHBoxLayout(picker);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(0);
    auto *choices = new QButtonGroup(picker);
    for (const AppTheme::Value value : AppTheme::all) {
        const AppTheme theme{value};
        auto *choice = new QPushButton(theme.title());
        choice->setCheckable(true);
        // The theme's enum value is the button's ID, which lets the click handler turn the ID
        // straight back into a theme.
        choices->addButton(choice, static_cast<int>(value));
        line->addWidget(choice);
    }
    const auto show = [choices] {
        const QSignalBlocker quiet(choices);
        // The group is exclusive by default, so checking one button unchecks the others.
        // AppTheme::all has to contain whatever current() returns, as button() gives null for an
        // ID it doesn't know.
        choices->button(static_cast<int>(AppTheme::current().value))->setChecked(true);
    };
    show();
    // idClicked comes from clicks and not from setChecked, so showing the current theme doesn't
    // store or apply it again.
    connect(choices, &QButtonGroup::idClicked, picker, [](int id) {
        const AppTheme chosen{static_cast<AppTheme::Value>(id)};
        Defaults::shared().set(AppTheme::key, chosen.rawValue());
        chosen.apply();
    });
    connect(&Defaults::shared(), &Defaults::changed, picker, [show](const QString &key) {
        if (key == AppTheme::key)
            show();
    });
    return picker;
}

// Adds the login switch and, under it, a row for the error in red, hidden while there is none.
// Both are drawn from launchAtLogin, which therefore has to exist before this is called.
void GeneralSettings::addLoginRows() {
    QCheckBox *login = addToggle(QStringLiteral("Open Corvane when you log in"), {},
                                 [this](bool on) { launchAtLogin->setEnabled(on); });
    login->setObjectName(QStringLiteral("launchAtLogin"));
    QLabel *error = SettingsPane::secondary({});
    error->setObjectName(QStringLiteral("loginError"));
    QPalette red = error->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    error->setPalette(red);
    addRow(error);
    const auto show = [this, login, error] {
        const QSignalBlocker quiet(login);
        // The switch takes its position from the reported status and not from the last click, so
        // after a refused request it shows the state that is really in force.
        login->setChecked(launchAtLogin->status() == LaunchAtLogin::Status::enabled);
        error->setText(launchAtLogin->error().value_or(QString()));
        error->setVisible(launchAtLogin->error().has_value());
    };
    show();
    connect(launchAtLogin, &LaunchAtLogin::statusChanged, this, show);
    connect(launchAtLogin, &LaunchAtLogin::errorChanged, this, show);
    // The entry may have been changed outside Corvane meanwhile.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            launchAtLogin->refresh();
    });
}

} // namespace corvane
