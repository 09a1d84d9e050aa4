#pragma once

#include <QString>
#include <QWidget>

#include <array>
#include <functional>

class QTabWidget;

namespace corvane {

// The Settings window: one tab per group of settings, each bound straight to the
// settings, with no OK or Apply step. The selected tab is kept under "settingsTab", so a
// caller chooses the tab by storing it before opening the window. One window at a time.
class SettingsView : public QWidget {
    Q_OBJECT

public:
    enum class Tab { general, downloads, transfers, sync, browsing, about };
    static constexpr std::array<Tab, 6> allTabs{Tab::general, Tab::downloads, Tab::transfers,
                                                Tab::sync,    Tab::browsing,  Tab::about};
    static inline const QString tabKey = QStringLiteral("settingsTab");
    static constexpr int fixedWidth = 520;

    static QString rawValue(Tab tab);
    static QString title(Tab tab);
    // The stored tab; general when none is stored or the value names no tab.
    static Tab storedTab();

    // `folderCopy` makes the Folder Copy tab's pane; without it the tab stays empty.
    explicit SettingsView(std::function<QWidget *()> folderCopy = {}, QWidget *parent = nullptr);

    Tab tab() const;

    // Opens the one Settings window, or brings it forward, centred over the main window.
    static SettingsView *showSettings();
    // Opens it on the Folder Copy tab, showing the phone with this history key.
    static void showFolderCopy(const QString &deviceKey);
    // Makes the Folder Copy tab of windows opened from now on.
    static void setFolderCopyPane(std::function<QWidget *()> folderCopy);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void select(Tab tab);
    void fitToTab();

    QTabWidget *tabs;
    bool selecting = false;
};

} // namespace corvane
