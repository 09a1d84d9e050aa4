/*
 * Builds the Settings window and keeps its selected tab in step with the value stored under
 * tabKey. A tab the user picks travels from the tab widget to Defaults; a stored value changed
 * elsewhere comes back through Defaults::changed and select(), where the selecting flag stops it
 * from being written again. Both paths end in fitToTab(), which sets the title and height for the
 * page shown. The pages are made once, in the constructor, so a factory for the Folder Copy pane
 * has to be set before showSettings() builds the window.
 */
#include "app/ui/settings/SettingsView.h"

#include <QKeyEvent>
#include <QPointer>
#include <QStyle>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/ui/settings/AboutSettings.h"
#include "app/ui/settings/BrowsingSettings.h"
#include "app/ui/settings/DownloadSettings.h"
#include "app/ui/settings/GeneralSettings.h"
#include "app/ui/settings/TransferSettings.h"
#include "app/ui/shell/AppPresence.h"
#include "app/ui/tools/FolderSyncSettings.h"

namespace corvane {

namespace {

constexpr std::chrono::milliseconds secondPlacing{250};

// A static inside the function is built on first use, so the factory can be set at any point of
// start-up. The setter and showSettings() share it by reference; it is empty until set.
std::function<QWidget *()> &folderCopyPane() {
    static std::function<QWidget *()> make;
    return make;
}

// The page comes back without a parent; addTab() hands it to the tab widget, which then owns it.
// With no default label, compilers can warn when a new tab lacks a case.
QWidget *contentOf(SettingsView::Tab tab, const std::function<QWidget *()> &folderCopy) {
    switch (tab) {
    case SettingsView::Tab::general:
        return new GeneralSettings;
    case SettingsView::Tab::downloads:
        return new DownloadSettings;
    case SettingsView::Tab::transfers:
        return new TransferSettings;
    case SettingsView::Tab::sync:
        // Calling an empty std::function throws, so a blank page takes its place and the tabs
        // after it keep their indexes.
        return folderCopy ? folderCopy() : new QWidget;
    case SettingsView::Tab::browsing:
        return new BrowsingSettings;
    case SettingsView::Tab::about:
        break;
    }
    return new AboutSettings;
}

} // namespace

// These names are what is saved, apart from the titles: the tab titled "Folder Copy" is stored as
// "sync". Renaming one makes storedTab() fall back to general for users who had saved it.
QString SettingsView::rawValue(Tab tab) {
    switch (tab) {
    case Tab::general:
        return QStringLiteral("general");
    case Tab::downloads:
        return QStringLiteral("downloads");
    case Tab::transfers:
        return QStringLiteral("transfers");
    case Tab::sync:
        return QStringLiteral("sync");
    case Tab::browsing:
        return QStringLiteral("browsing");
    case Tab::about:
        break;
    }
    return QStringLiteral("about");
}

QString SettingsView::title(Tab tab) {
    switch (tab) {
    case Tab::general:
        return QStringLiteral("General");
    case Tab::downloads:
        return QStringLiteral("Downloads");
    case Tab::transfers:
        return QStringLiteral("Transfers");
    case Tab::sync:
        return QStringLiteral("Folder Copy");
    case Tab::browsing:
        return QStringLiteral("Browsing");
    case Tab::about:
        break;
    }
    return QStringLiteral("About");
}

SettingsView::Tab SettingsView::storedTab() {
    const QString stored = Defaults::shared().string(tabKey).value_or(QString());
    for (const Tab tab : allTabs)
        if (rawValue(tab) == stored)
            return tab;
    return Tab::general;
}

SettingsView::SettingsView(std::function<QWidget *()> folderCopy, QWidget *parent)
    : QWidget(parent, Qt::Window), tabs(new QTabWidget) {
    setObjectName(QStringLiteral("settings"));
    // Closing destroys the window, which clears the pointer in showSettings(); the next opening
    // builds new pages.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedWidth(fixedWidth);
    // Titles only: with their symbols, six tabs would not fit the window's width.
    for (const Tab tab : allTabs)
        tabs->addTab(contentOf(tab, folderCopy), title(tab));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(tabs);
    // Runs before currentChanged is connected and after all pages are added in the order of
    // allTabs, so an index equals its enum value.
    select(storedTab());
    connect(tabs, &QTabWidget::currentChanged, this, [this] {
        fitToTab();
        // Only a choice of the user's is stored: opening the window writes nothing.
        if (!selecting)
            Defaults::shared().set(tabKey, rawValue(tab()));
    });
    // Lets an open window follow a tab stored elsewhere. If the write above comes back here, that
    // tab is already current and setCurrentIndex() emits nothing, so the two connections do not
    // chase each other.
    connect(&Defaults::shared(), &Defaults::changed, this, [this](const QString &key) {
        if (key == tabKey)
            select(storedTab());
    });
}

SettingsView::Tab SettingsView::tab() const {
    return allTabs[static_cast<std::size_t>(tabs->currentIndex())];
}

void SettingsView::select(Tab tab) {
    // currentChanged is emitted inside setCurrentIndex(), so the flag needs to be set only around
    // that call. It is not emitted when the index stays the same, hence the separate fitToTab()
    // below.
    selecting = true;
    tabs->setCurrentIndex(static_cast<int>(tab));
    selecting = false;
    fitToTab();
}

bool SettingsView::event(QEvent *event) {
    const bool handled = QWidget::event(event);
    // A row that comes or goes, such as the login item's error, changes the page's height.
    if (event->type() == QEvent::LayoutRequest)
        fitToTab();
    return handled;
}

void SettingsView::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

// With a frame width of 2, frame is 4 and the page gets 520 - 4 = 516; a tab bar of 30 and a page
// of 400 then make a height of 434. Pages with wrapped text are measured at that real width,
// because their size hint may assume another.
void SettingsView::fitToTab() {
    setWindowTitle(title(tab()));
    // The window's height follows the rows of the tab shown.
    QWidget *page = tabs->currentWidget();
    const int frame = 2 * tabs->style()->pixelMetric(QStyle::PM_DefaultFrameWidth);
    const int pageWidth = fixedWidth - frame;
    const int pageHeight =
        page->hasHeightForWidth() ? page->heightForWidth(pageWidth) : page->sizeHint().height();
    setFixedHeight(tabs->tabBar()->sizeHint().height() + pageHeight + frame);
}

SettingsView *SettingsView::showSettings() {
    static QPointer<SettingsView> window;
    // Noted before the window is made, since the pointer no longer tells a new window from an old
    // one afterwards. Only a new one is centred; one already open stays where the user put it.
    const bool opening = window == nullptr;
    if (opening)
        window = new SettingsView(folderCopyPane());
    window->show();
    if (opening) {
        AppPresence::centre(window);
        // Once more when the window manager has had its say.
        QTimer::singleShot(secondPlacing, window, [placed = QPointer<SettingsView>(window)] {
            if (placed != nullptr && placed->isVisible())
                AppPresence::centre(placed);
        });
    }
    window->raise();
    window->activateWindow();
    return window;
}

// Both settings are written before the window is shown: a new window reads the tab in its
// constructor, and an open one moves to it through Defaults::changed.
void SettingsView::showFolderCopy(const QString &deviceKey) {
    Defaults::shared().set(tabKey, rawValue(Tab::sync).toStdString());
    Defaults::shared().set(FolderSyncSettings::phoneKey, deviceKey.toStdString());
    showSettings();
}

void SettingsView::setFolderCopyPane(std::function<QWidget *()> folderCopy) {
    folderCopyPane() = std::move(folderCopy);
}

} // namespace corvane
