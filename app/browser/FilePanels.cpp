#include "app/browser/FilePanels.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "app/browser/BrowserModel.h"
#include "app/phones/ConnectedDevice.h"
#include "app/phones/Prefs.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Notice.h"
#include "app/platform/NoticePresenter.h"
#include "app/platform/RememberedFolders.h"
#include "app/transfers/LocalName.h"

namespace corvane {

namespace {

// Dialogs (notices) and tool windows (the preview window) are panels: a sheet never
// hangs from them.
bool isPanel(const QWindow &window) { return window.type() != Qt::Window; }

bool isOn(const QString &key) { return Defaults::shared().boolean(key).value_or(false); }

bool hasDownloadFolder() {
    return !Defaults::shared().string(QStringLiteral("downloadFolder")).value_or(QString()).isEmpty();
}

const QString noticeHiddenKey = QStringLiteral("downloadFolderNoticeHidden");

} // namespace

PanelRunner::Result FilePanels::run(const OpenPanel &panel) {
    PanelRunner &runner = PanelRunner::shared();
    QWindow *window = QGuiApplication::focusWindow();
    if (window == nullptr)
        window = runner.mainWindow();
    return runner.run(panel, window != nullptr && !isPanel(*window) ? window : nullptr);
}

void FilePanels::upload(BrowserModel &browser) {
    // The panel runs a loop of its own, in which the phone may leave with its browser.
    QPointer<BrowserModel> alive(&browser);
    OpenPanel panel;
    panel.title = QStringLiteral("Upload to ") + browser.currentTitle();
    panel.prompt = QStringLiteral("Upload");
    panel.canChooseFiles = true;
    panel.canChooseDirectories = true;
    panel.allowsMultipleSelection = true;
    const PanelRunner::Result result = run(panel);
    if (alive && result.response == PanelRunner::ok)
        browser.upload(result.urls);
}

void FilePanels::download(const std::vector<mtpkit::MTPObject> &objects, BrowserModel &browser,
                          bool askForLocation) {
    if (objects.empty())
        return;
    const bool asks = askForLocation || isOn(QStringLiteral("askDownloadLocation"));
    if (!asks && !hasDownloadFolder() && !isOn(noticeHiddenKey)) {
        // After the menu or button action has returned: the notice runs a loop of its own.
        QTimer::singleShot(0, &browser, [objects, browser = QPointer<BrowserModel>(&browser)] {
            if (browser)
                showDownloadFolderNotice(objects, *browser);
        });
        return;
    }
    if (asks)
        askForFolder(objects, browser);
    else
        browser.download(objects, Prefs::downloadFolderURL());
}

OpenPanel FilePanels::downloadPanel(const std::vector<mtpkit::MTPObject> &objects) {
    const QString title =
        QStringLiteral("Download ") +
        (objects.size() == 1
             ? QStringLiteral("“") + LocalName::shown(Convert::toQString(objects.front().name)) +
                   QStringLiteral("”")
             : QString::number(objects.size()) + QStringLiteral(" items"));
    return OpenPanel::folder(title, QStringLiteral("Download"), Prefs::downloadFolderURL());
}

void FilePanels::askForFolder(const std::vector<mtpkit::MTPObject> &objects, BrowserModel &browser) {
    QPointer<BrowserModel> alive(&browser);
    const PanelRunner::Result result = run(downloadPanel(objects));
    if (alive && result.response == PanelRunner::ok && !result.urls.empty()) {
        // A folder chosen anew is taken on the file system it is on now.
        RememberedFolders::chosen(result.urls.front());
        browser.download(objects, result.urls.front());
    }
}

void FilePanels::showDownloadFolderNotice(const std::vector<mtpkit::MTPObject> &objects,
                                          BrowserModel &browser) {
    QPointer<BrowserModel> alive(&browser);
    Notice::Checkbox checkbox(QStringLiteral("Don't show this again"));
    // Over the window the download was asked from, when its phone has one of its own.
    const Notice::AboutPhone about(browser.device().historyKey());
    const int pressed = Notice::presenter().show(
        QStringLiteral("Downloads go to your Downloads folder"),
        QStringLiteral("You can choose another folder, or have Corvane ask each time, in Corvane Settings, "
                       "under Downloads."),
        {}, {QStringLiteral("Download"), QStringLiteral("Cancel")}, Notice::Style::info, &checkbox);
    if (checkbox.isOn)
        Defaults::shared().set(noticeHiddenKey, true);
    if (pressed == 0 && alive)
        browser.download(objects, Prefs::downloadFolderURL());
}

} // namespace corvane
