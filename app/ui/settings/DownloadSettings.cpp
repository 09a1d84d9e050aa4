/*
 * Shows the download folder beside a button that picks another one, and a switch for being asked
 * each time. Choosing a folder doesn't touch the label: the choice goes to the preferences, and
 * the label is read again when the settings store reports a change of the folder's key. A change
 * made elsewhere reaches the label by the same path.
 */
#include "app/ui/settings/DownloadSettings.h"

#include <QHBoxLayout>
#include <QPushButton>

#include "app/browser/FilePanels.h"
#include "app/phones/Prefs.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Notice.h"
#include "app/platform/NoticePresenter.h"
#include "app/platform/RememberedFolders.h"
#include "app/ui/kit/ElidedLabel.h"
#include "app/ui/kit/PanelText.h"

namespace corvane {

namespace {
// The path label has this width whatever it shows, so a long path can't widen the tab. It is
// shortened at the left, which keeps the end of the path, the folder's own name, in sight.
constexpr int widestPath = 240;
} // namespace

DownloadSettings::DownloadSettings(QWidget *parent)
    : SettingsPane(parent), folder(new ElidedLabel(Qt::ElideLeft)) {
    setObjectName(QStringLiteral("downloads"));
    folder->setObjectName(QStringLiteral("downloadFolder"));
    folder->setFixedWidth(widestPath);
    folder->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    PanelText::makeSecondary(folder);
    auto *content = new QWidget;
    auto *line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->addWidget(folder, 1, Qt::AlignVCenter);
    auto *change = new QPushButton(QStringLiteral("Change…"));
    change->setObjectName(QStringLiteral("change"));
    line->addWidget(change, 0, Qt::AlignVCenter);
    addRow(QStringLiteral("Save downloads to"), content);
    addToggle(QStringLiteral("askDownloadLocation"), false,
              QStringLiteral("Ask where to save each download"));

    // The signal below reports only later changes, so the first value has to be shown by hand.
    showFolder();
    connect(change, &QPushButton::clicked, this, &DownloadSettings::chooseFolder);
    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString &key) {
        if (key == folderKey)
            showFolder();
    });
}

void DownloadSettings::showFolder() { folder->setFullText(Convert::fromPath(Prefs::downloadFolderURL())); }

// Asks for a folder, starting from the current one. The setting changes only at the very end, so
// each early return leaves the old folder in force.
void DownloadSettings::chooseFolder() {
    OpenPanel panel;
    panel.title = QStringLiteral("Save downloads to");
    panel.prompt = QStringLiteral("Choose");
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.canCreateDirectories = true;
    panel.directory = Prefs::downloadFolderURL();
    const PanelRunner::Result result = FilePanels::run(panel);
    // The response alone is not enough: front() below needs at least one entry.
    if (result.response != PanelRunner::ok || result.urls.empty())
        return;
    // The empty place of a disk that is away is no download folder: what went there would
    // land on the computer's own disk, hidden once the disk is back.
    if (const std::optional<FolderVolume> away = RememberedFolders::awayDisk(result.urls.front())) {
        // The disk is named by the last part of its mount point: one mounted at /mnt/Photos is
        // called “Photos”.
        Notice::presenter().show(QStringLiteral("“") + Convert::fromPath(away->mountPoint.filename()) +
                                     QStringLiteral("” isn't connected."),
                                 QStringLiteral("Connect it, then choose the folder again."), {},
                                 {QStringLiteral("OK")}, Notice::Style::warning, nullptr);
        return;
    }
    Prefs::setDownloadFolder(result.urls.front());
}

} // namespace corvane
