/*
 * Leads through what must be done before a restore: a question about how recent the chat backups
 * are, instructions for making a new one, and a card for each preparation step. The current screen
 * is not stored; screen() derives it from two flags and the apps, and back, escape and forward
 * change those flags or the card index. Going past the last card leads to the ready state, where
 * forward calls onStart. Leaving the guide goes through onBack.
 */
#include "app/appbackup/RestoreGuide.h"

#include "app/platform/Clock.h"
#include "app/platform/RelativeTime.h"

#include <QDateTime>
#include <QLocale>
#include <QStringList>

#include <algorithm>
#include <chrono>

namespace corvane {

namespace {

// How old a chat backup may be and still count as made just now.
constexpr std::chrono::seconds freshFor{3600};

// The date is turned into the computer's local time. The order of day, month and year is fixed,
// while the month's name and the time's form follow the locale.
QString dateText(mtpkit::Date date) {
    const QLocale locale;
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(
        std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch()).count());
    return locale.toString(local.date(), QStringLiteral("MMM d, yyyy")) + QStringLiteral(" at ") +
           locale.toString(local.time(), QLocale::ShortFormat);
}

} // namespace

RestoreGuide::RestoreGuide(std::vector<BackupApp> apps, std::filesystem::path backupRoot, QString deviceName,
                           std::function<void()> onBack, std::function<void()> onStart)
    : apps(std::move(apps)), backupRoot(std::move(backupRoot)), deviceName(std::move(deviceName)),
      onBack(std::move(onBack)), onStart(std::move(onStart)) {
    // `this->` is needed: the parameter of the same name has been moved from, and looping over it
    // would make no cards.
    for (const BackupApp &app : this->apps) {
        const int count = static_cast<int>(app.before.size());
        // An app with three steps gives cards 1 of 3 to 3 of 3, and an app without steps gives
        // none.
        for (int step = 0; step < count; ++step)
            cards_.push_back({app, step + 1, count, app.before[std::size_t(step)]});
    }
}

// An app needs the guide either for the question about its chat backup or for its cards; if no app
// does, there is nothing to show before copying.
bool RestoreGuide::hasSteps(const std::vector<BackupApp> &apps) {
    return std::ranges::any_of(apps,
                               [](const BackupApp &app) { return app.chatBackups || !app.before.empty(); });
}

std::vector<BackupApp> RestoreGuide::freshApps() const {
    std::vector<BackupApp> fresh;
    std::ranges::copy_if(apps, std::back_inserter(fresh),
                         [](const BackupApp &app) { return app.chatBackups.has_value(); });
    return fresh;
}

RestoreGuide::Screen RestoreGuide::screen() const {
    // Without an app that has chat backups the question is skipped and the cards come first,
    // whatever the flags say.
    if (!confirmedFresh && !freshApps().empty())
        return showingHowTo ? Screen::howTo : Screen::question;
    return Screen::steps;
}

void RestoreGuide::back() {
    switch (screen()) {
    case Screen::question:
        onBack();
        break;
    case Screen::howTo:
        showingHowTo = false;
        break;
    case Screen::steps:
        // From the first card the way back leads to the question, if there was one, by withdrawing
        // the confirmation. The ticks in `done` are kept.
        if (index_ > 0)
            --index_;
        else if (!freshApps().empty())
            confirmedFresh = false;
        else
            onBack();
        break;
    }
}

// Unlike back, this leaves the guide from any card at once; only the instructions return to the
// question.
void RestoreGuide::escape() {
    if (screen() == Screen::howTo)
        showingHowTo = false;
    else
        onBack();
}

void RestoreGuide::forward() {
    switch (screen()) {
    case Screen::question:
        confirmedFresh = true;
        break;
    case Screen::howTo:
        // The instructions end in leaving the guide, since the fresh backup has to be made and
        // copied before a restore makes sense.
        onBack();
        break;
    case Screen::steps:
        // A card that is not done holds the guide where it is. Readiness is asked first because
        // there is no card left to tick then.
        if (isReady())
            onStart();
        else if (isDone())
            ++index_;
        break;
    }
}

void RestoreGuide::makeFreshBackupFirst() { showingHowTo = true; }

void RestoreGuide::setDone(bool on) {
    // Ticks are kept by card index, and in the ready state the index belongs to no card.
    if (isReady())
        return;
    if (on)
        done.insert(index_);
    else
        done.erase(index_);
}

QString RestoreGuide::questionText() const {
    return QStringLiteral("Messages that reached the old phone after its last backup won't be on ") +
           deviceName +
           QStringLiteral(
               ". For nothing to be missed, the backup should be made just before you restore, with "
               "the old phone offline.");
}

QString RestoreGuide::ageLine(const BackupApp &app) const {
    return age(app.chatBackupDate(backupRoot), Clock::shared().now());
}

// The limit is inclusive: a backup 3600 seconds old is fresh, one of 3601 is not. A missing backup
// is never fresh, and one dated ahead of this computer's clock is.
bool RestoreGuide::isFresh(const BackupApp &app) const {
    const std::optional<mtpkit::Date> date = app.chatBackupDate(backupRoot);
    return date && Clock::shared().now() - *date <= freshFor;
}

// The order matters: the old phone goes offline before the backups are made, so no message can
// arrive after them. An app without a backUpNow text adds no step but is still named in the last
// one.
std::vector<QString> RestoreGuide::howToSteps() const {
    const std::vector<BackupApp> fresh = freshApps();
    std::vector<QString> steps{
        QStringLiteral("Turn on Airplane mode on the old phone, and make sure Wi-Fi is off "
                       "too. New messages then wait for ") +
        deviceName + QStringLiteral(" instead of arriving on the old phone.")};
    QStringList names;
    for (const BackupApp &app : fresh) {
        if (app.backUpNow)
            steps.push_back(*app.backUpNow);
        names.append(app.name);
    }
    steps.push_back(
        QStringLiteral("Connect the old phone to this computer and copy the fresh backup with Back Up Apps "
                       "(or Move to New Phone, step 1)."));
    steps.push_back(QStringLiteral("Keep the old phone offline until ") +
                    names.join(QStringLiteral(" and ")) + QStringLiteral(" is set up on ") + deviceName +
                    QStringLiteral(". Then come back here and restore."));
    return steps;
}

QString RestoreGuide::header() const {
    if (isReady())
        return QStringLiteral("Ready");
    // Counts through the cards of all apps: index 2 of 5 cards reads "step 3 of 5". cardTitle
    // instead counts within one app, and leaves the count out when the app has a single card.
    return QStringLiteral("Before copying: step %1 of %2").arg(index_ + 1).arg(cards_.size());
}

QString RestoreGuide::cardTitle() const {
    if (isReady())
        return QStringLiteral("Ready to copy");
    const Card &card = cards_[std::size_t(index_)];
    if (card.count < 2)
        return card.app.name;
    return card.app.name + QStringLiteral(": %1 of %2").arg(card.number).arg(card.count);
}

QString RestoreGuide::readyText() const {
    QStringList names;
    // Names every app being restored, also those that had no card.
    for (const BackupApp &app : apps)
        names.append(app.name);
    return deviceName + QStringLiteral(" is ready. Corvane now copies ") + names.join(QStringLiteral(", ")) +
           QStringLiteral(
               " into the folders the apps look in. Nothing on the phone is replaced. Keep the phone "
               "connected and unlocked until Transfers shows the copies have finished; then follow "
               "the steps shown for each app.");
}

QString RestoreGuide::age(std::optional<mtpkit::Date> date, mtpkit::Date now) {
    if (!date)
        return QStringLiteral("no chat backup found in this backup");
    return QStringLiteral("backed up ") + dateText(*date) + QStringLiteral(" (") +
           RelativeTime::named(*date, now) + QStringLiteral(")");
}

} // namespace corvane
