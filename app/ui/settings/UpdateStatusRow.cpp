/*
 * Shows one line and one fitting action from two sources: the Updater's phase and what StatusCheck
 * has found. A change signal from either leads to refresh(), which reads both again, so the row
 * keeps no copy of their state. The wording comes from status(), which works from its arguments
 * and AppInfo alone. The text, the button's label and the click handler each test for a ready
 * update first and then for a download under way, so a change to one has to be made in the others.
 */
#include "app/ui/settings/UpdateStatusRow.h"
#include "app/ui/kit/BusyIndicator.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/platform/AppInfo.h"
#include "app/platform/Awaited.h"
#include "app/platform/Clock.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/RelativeTime.h"
#include "app/platform/WebAddress.h"
#include "app/ui/kit/PanelText.h"
#include "app/ui/kit/Symbol.h"

namespace corvane {

namespace {

constexpr int progressWidth = 28;

// Compares versions as well as the phase: while 2.1 downloads and the status check already names
// 2.2, this is false for 2.2, and the row offers 2.2 instead of showing it as downloading.
bool isDownloading(const Updater::Phase &phase, const QString &version) {
    return phase.kind == Updater::Phase::Kind::downloading && phase.target.version == version;
}

// Uses nothing of the row, so the row may be destroyed while the check is still running. A failure
// is only logged; the row learns of progress and results through the signals of StatusCheck.
QCoro::Task<> checkNowTask() {
    if ((co_await awaited(StatusCheck::shared().check())).failed())
        qCWarning(logShell) << "The status check ended early";
}

} // namespace

UpdateStatusRow::UpdateStatusRow(QWidget *parent)
    : QWidget(parent), statusLine(PanelText::label({}, QFont())), action(new QPushButton),
      checkNow(new QToolButton), checking(new BusyIndicator(BusyIndicator::Size::small)) {
    setObjectName(QStringLiteral("updates"));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(PanelText::label(QStringLiteral("Updates"), font()));
    statusLine->setObjectName(QStringLiteral("status"));
    texts->addWidget(statusLine);

    action->setObjectName(QStringLiteral("action"));
    checkNow->setObjectName(QStringLiteral("checkNow"));
    checkNow->setIcon(Symbol::icon(QStringLiteral("arrow.clockwise")));
    checkNow->setToolTip(QStringLiteral("Check for Updates"));
    checkNow->setAccessibleName(QStringLiteral("Check for Updates"));
    checking->setObjectName(QStringLiteral("checking"));
    checking->setFixedWidth(progressWidth);

    auto *line = new QHBoxLayout(this);
    line->setContentsMargins(0, 0, 0, 0);
    // The stretch gives spare width to the texts, which keeps the controls at the far edge.
    line->addLayout(texts, 1);
    auto *controls = new QHBoxLayout;
    controls->setSpacing(8);
    controls->addWidget(action, 0, Qt::AlignVCenter);
    controls->addWidget(checking, 0, Qt::AlignVCenter);
    controls->addWidget(checkNow, 0, Qt::AlignVCenter);
    line->addLayout(controls);

    connect(action, &QPushButton::clicked, this, [] {
        // Decided by the state at the moment of the click, as the row shows it.
        const Updater::Phase &phase = Updater::shared().phase();
        const std::optional<StatusCheck::Update> &update = StatusCheck::shared().update();
        if (phase.kind == Updater::Phase::Kind::ready)
            Updater::shared().restartNow();
        else if (update && !isDownloading(phase, update->version))
            // The status file names the address: only an https one goes to the browser.
            WebAddress::open(update->url);
    });
    // The returned task is dropped; the coroutine runs on without it, and the click handler
    // returns at the first suspension.
    connect(checkNow, &QToolButton::clicked, this, [] { checkNowTask(); });
    connect(&Updater::shared(), &Updater::phaseChanged, this, &UpdateStatusRow::refresh);
    StatusCheck &check = StatusCheck::shared();
    connect(&check, &StatusCheck::updateChanged, this, &UpdateStatusRow::refresh);
    connect(&check, &StatusCheck::lastCheckedChanged, this, &UpdateStatusRow::refresh);
    connect(&check, &StatusCheck::checkingChanged, this, &UpdateStatusRow::refresh);
    // The signals report changes only, so the starting state has to be read once here.
    refresh();
}

// The order of the cases matters. A ready update wins even when the status check has found
// nothing. Each later test also proves a value present for those after it: lastChecked is set once
// "Up to date" is reached, and update is set below that.
QString UpdateStatusRow::status(const Updater::Phase &phase, const std::optional<StatusCheck::Update> &update,
                                const std::optional<mtpkit::Date> &lastChecked, mtpkit::Date now,
                                bool checks) {
    if (phase.kind == Updater::Phase::Kind::ready)
        return QStringLiteral("Corvane %1 is ready to install.").arg(phase.target.version);
    // A past check outweighs `checks`: with a date stored and no update, the line says "Up to
    // date" even when checks is false.
    if (!update && !lastChecked && !checks)
        return QStringLiteral("This copy of Corvane doesn't check for new versions.");
    if (!update && !lastChecked)
        return QStringLiteral("Not checked yet. Corvane checks %1 when it starts and once a day.")
            .arg(AppInfo::siteName());
    if (!update)
        return QStringLiteral("Up to date. Last checked %1.").arg(RelativeTime::named(*lastChecked, now));
    if (isDownloading(phase, update->version))
        return QStringLiteral("Downloading Corvane %1…").arg(update->version);
    return QStringLiteral("Corvane %1 is available.").arg(update->version);
}

void UpdateStatusRow::refresh() {
    const Updater::Phase &phase = Updater::shared().phase();
    const StatusCheck &check = StatusCheck::shared();
    const std::optional<StatusCheck::Update> &update = check.update();
    statusLine->setText(status(phase, update, check.lastChecked(), Clock::shared().now(), check.canCheck()));
    // Starts from the row's own palette each time, so a highlight from an earlier update does not
    // linger once the update is gone.
    QPalette colours = palette();
    colours.setColor(QPalette::WindowText,
                     update ? colours.color(QPalette::Highlight) : colours.color(QPalette::PlaceholderText));
    statusLine->setPalette(colours);

    // No text is set when neither case applies; the button then keeps its old label but is hidden
    // below.
    if (phase.kind == Updater::Phase::Kind::ready)
        action->setText(QStringLiteral("Restart to Update"));
    else if (update && !isDownloading(phase, update->version))
        action->setText(QStringLiteral("Download…"));
    action->setVisible(phase.kind == Updater::Phase::Kind::ready ||
                       (update && !isDownloading(phase, update->version)));
    // The indicator and the button take turns, so a second check cannot be started from here
    // during the first.
    checking->setVisible(check.isChecking());
    checkNow->setVisible(!check.isChecking());
    checkNow->setEnabled(check.hasVerificationKey());
}

} // namespace corvane
