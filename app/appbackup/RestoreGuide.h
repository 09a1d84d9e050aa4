#pragma once

#include <QString>

#include "app/appbackup/BackupApp.h"

#include "MTPKit/codec/Date.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace corvane {

// What a person goes through on the phones before a restore: for chat apps, whether the
// backup on this computer was made just now (and how to make a fresh one), then one card
// per step each app needs on the new phone first, each confirmed, and last the button that
// starts the copy. A plain state machine: its view shows the screen and texts it gives and
// passes on the presses; it reports only through `onBack` and `onStart`. Made afresh each
// time it is shown.
class RestoreGuide {
public:
    enum class Screen { question, howTo, steps };

    // One step to take before copying.
    struct Card {
        BackupApp app;
        int number = 1; // its place among its app's steps, from 1
        int count = 1;  // how many steps its app has
        QString text;
    };

    RestoreGuide(std::vector<BackupApp> apps, std::filesystem::path backupRoot, QString deviceName,
                 std::function<void()> onBack, std::function<void()> onStart);

    // Whether the guide has anything to show for these apps: a chat backup to ask about or a
    // step before copying.
    static bool hasSteps(const std::vector<BackupApp> &apps);

    // What the copy brings when it is more than the apps (a move's folders too), for the
    // ready card to name all of it.
    void setCopied(std::vector<QString> names) { copied = std::move(names); }

    Screen screen() const;
    // The apps whose chat backups the question is about.
    std::vector<BackupApp> freshApps() const;
    const std::vector<Card> &cards() const { return cards_; }
    int index() const { return index_; }
    // Every card confirmed: the copy may start.
    bool isReady() const { return index_ >= static_cast<int>(cards_.size()); }
    bool isDone() const { return done.contains(index_); }
    bool canGoNext() const { return !isReady() && isDone(); }

    // The presses of the view.
    void back();
    void escape();
    // Return, or the screen's own forward button.
    void forward();
    void makeFreshBackupFirst();
    void setDone(bool on);

    // Texts of the question screen.
    QString questionText() const;
    // An app's chat backup line, and whether it is fresh (at most an hour old).
    QString ageLine(const BackupApp &app) const;
    bool isFresh(const BackupApp &app) const;
    // The how-to screen's steps, in order.
    std::vector<QString> howToSteps() const;
    // The steps screen's header, its current card's title and the ready card's text.
    QString header() const;
    QString cardTitle() const;
    QString readyText() const;

    // "backed up <date> (<how long ago>)", or that the backup holds none.
    static QString age(std::optional<mtpkit::Date> date, mtpkit::Date now);

private:
    std::vector<BackupApp> apps;
    std::filesystem::path backupRoot;
    QString deviceName;
    std::function<void()> onBack;
    std::function<void()> onStart;
    std::vector<QString> copied; // the apps' names unless set
    std::vector<Card> cards_;
    int index_ = 0;
    std::set<int> done;
    bool confirmedFresh = false;
    bool showingHowTo = false;
};

} // namespace corvane
