/*
 * Holds the fixed table of apps and answers two questions about backup files on this computer. The
 * table is built once and shared by reference. chatBackupDate turns an app's table row into a
 * folder below the backup and keeps the latest date found there. isLeftOver goes by file names
 * first and opens the folder only for a name that fits, then compares two dates read through that
 * one open folder.
 */
#include "app/appbackup/BackupApp.h"

#include <QRegularExpression>
#include <QString>

#include "app/appbackup/RegularFiles.h"
#include "app/platform/Convert.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <optional>
#include <string>

namespace corvane {

namespace {

const QString incrementPrefix = QStringLiteral("msgstore-increment-");

// This searches for the pattern anywhere in the name, so a pattern that is to cover the whole name
// needs its own ^ and $.
bool matches(const std::string &name, const QRegularExpression &pattern) {
    return pattern.match(Convert::toQString(name)).hasMatch();
}

// When the entry `name` of the folder was last changed, without following a link.
std::optional<timespec> modified(int folder, const std::string &name) {
    struct stat facts {};
    if (::fstatat(folder, name.c_str(), &facts, AT_SYMLINK_NOFOLLOW) != 0)
        return std::nullopt;
    return facts.st_mtim;
}

// Nanoseconds count only within the same second: 100 s 5 ns is earlier than 100 s 9 ns, but 101 s
// 0 ns is not. Equal times are not earlier.
bool earlier(const timespec &a, const timespec &b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// Closing the stream also closes the descriptor it was made from, so nothing else may close that
// descriptor once a stream exists.
struct CloseFolder {
    void operator()(DIR *folder) const { ::closedir(folder); }
};

} // namespace

namespace {

using Steps = std::vector<QString>;

const QString whatsAppCopies =
    QStringLiteral("Chat backups, and the photos, videos, voice notes and documents from chats.");

// Rows are filled by position, so a member added to or moved within BackupApp must be matched in
// every row. Several phone paths in one folder are alternatives for the same content, while the
// recordings use three folders because a phone may have them all; their differing macName values
// keep the copies apart. An empty freeable list allows no clearing, as for Signal, whereas a list
// holding one empty string means the whole folder, as for Telegram.
std::vector<BackupApp> table() {
    return {
        {QStringLiteral("whatsapp"),
         QStringLiteral("WhatsApp"),
         QStringLiteral("message"),
         {{{QStringLiteral("Android/media/com.whatsapp/WhatsApp"), QStringLiteral("WhatsApp")},
           QStringLiteral("WhatsApp"),
           {QStringLiteral("Media")}}},
         whatsAppCopies,
         Steps{QStringLiteral("Install WhatsApp from the Play Store on this phone."),
               QStringLiteral("Don't open WhatsApp yet. If you already opened it and verified your number, "
                              "uninstall it and install it again.")},
         Steps{
             QStringLiteral("Open WhatsApp and verify the same phone number you used on the old phone."),
             QStringLiteral("If WhatsApp asks for permission to look for a backup, tap Allow."),
             QStringLiteral("When WhatsApp finds the backup, tap Restore and wait until it has finished. If "
                            "the backup is end-to-end encrypted, enter its password or 64-digit key first."),
             QStringLiteral("Tap Next. Your chats are back; photos and videos appear as WhatsApp finishes "
                            "restoring them.")},
         QStringLiteral("Chats come back when you verify the same number in WhatsApp."),
         QStringLiteral("Databases"),
         QStringLiteral("In WhatsApp: Settings \u2192 Chats \u2192 Chat backup \u2192 Back up. It's saved on "
                        "the phone even without the internet.")},
        {QStringLiteral("whatsapp-business"),
         QStringLiteral("WhatsApp Business"),
         QStringLiteral("briefcase"),
         {{{QStringLiteral("Android/media/com.whatsapp.w4b/WhatsApp Business"),
            QStringLiteral("WhatsApp Business")},
           QStringLiteral("WhatsApp Business"),
           {QStringLiteral("Media")}}},
         whatsAppCopies,
         Steps{QStringLiteral("Install WhatsApp Business from the Play Store on this phone."),
               QStringLiteral("Don't open WhatsApp Business yet. If you already opened it and verified your "
                              "number, uninstall it and install it again.")},
         Steps{QStringLiteral("Open WhatsApp Business and verify the same phone number you used on the old "
                              "phone."),
               QStringLiteral("If it asks for permission to look for a backup, tap Allow."),
               QStringLiteral("When it finds the backup, tap Restore and wait until it has finished. If the "
                              "backup is end-to-end encrypted, enter its password or 64-digit key first.")},
         QStringLiteral("Chats come back when you verify the same number in WhatsApp Business."),
         QStringLiteral("Databases"),
         QStringLiteral("In WhatsApp Business: Settings \u2192 Chats \u2192 Chat backup \u2192 Back up. It's "
                        "saved on the phone even without the internet.")},
        {QStringLiteral("signal"),
         QStringLiteral("Signal"),
         QStringLiteral("lock.shield"),
         {{{QStringLiteral("Signal/Backups"), QStringLiteral("Signal")}, QStringLiteral("Signal"), {}}},
         QStringLiteral("The chat backup Signal makes when Chat backups are on in its settings."),
         Steps{QStringLiteral("Install Signal from the Play Store on this phone, but don't set it up yet."),
               QStringLiteral("Have the backup's 30-digit passphrase ready: Signal showed it when chat "
                              "backups were turned on.")},
         Steps{
             QStringLiteral("Open Signal and choose to restore or transfer your account, then restore from a "
                            "backup."),
             QStringLiteral("When Signal asks for the backup, choose the Signal folder on the phone's "
                            "internal storage."),
             QStringLiteral("Enter the 30-digit passphrase and wait until the restore has finished.")},
         QStringLiteral("Chats come back when you restore from a backup while setting up Signal."),
         QString(),
         QStringLiteral("In Signal: Settings \u2192 Chats \u2192 Chat backups \u2192 Create backup.")},
        {QStringLiteral("telegram"),
         QStringLiteral("Telegram"),
         QStringLiteral("paperplane"),
         {{{QStringLiteral("Android/media/org.telegram.messenger/Telegram"), QStringLiteral("Telegram")},
           QStringLiteral("Telegram"),
           {QString()}}},
         QStringLiteral("Photos, videos and files saved from chats. The chats themselves come back when you "
                        "sign in."),
         Steps{},
         Steps{
             QStringLiteral("Install Telegram and sign in with your phone number: your chats come back from "
                            "Telegram."),
             QStringLiteral("The files saved from chats are back in Telegram's folder.")},
         QStringLiteral("Chats come back when you sign in; saved files are copied back."),
         std::nullopt,
         std::nullopt},
        {QStringLiteral("recordings"),
         QStringLiteral("Voice and Call Recordings"),
         QStringLiteral("waveform"),
         {{{QStringLiteral("Recordings")}, QStringLiteral("Recordings"), {QString()}},
          {{QStringLiteral("Music/Recordings")}, QStringLiteral("Music Recordings"), {QString()}},
          {{QStringLiteral("MIUI/sound_recorder")}, QStringLiteral("Sound Recorder"), {QString()}}},
         QStringLiteral("Recordings from the phone's recorder and call recordings."),
         Steps{},
         Steps{QStringLiteral("Your recordings are back where the phone's recorder keeps them.")},
         QStringLiteral("Recordings are copied back to where the recorder keeps them."),
         std::nullopt,
         std::nullopt},
    };
}

} // namespace

const std::vector<BackupApp> &BackupApp::all() {
    // Built on the first call and kept until the program ends, so references to the rows stay
    // valid.
    static const std::vector<BackupApp> apps = table();
    return apps;
}

std::optional<mtpkit::Date> BackupApp::chatBackupDate(const std::filesystem::path &backup) const {
    // An empty string in chatBackups passes this test, since it still names a place; only an app
    // with no value at all, such as Telegram, stops here. The check on folders guards the front()
    // below.
    if (!chatBackups || folders.empty())
        return std::nullopt;
    // For WhatsApp this becomes WhatsApp/WhatsApp/Databases below the backup folder: app name,
    // macName, chat-backup subfolder. Signal's subfolder is empty, so its search starts at
    // Signal/Signal.
    std::vector<std::string> below{Convert::toStdString(name), Convert::toStdString(folders.front().macName)};
    if (!chatBackups->isEmpty())
        below.push_back(Convert::toStdString(*chatBackups));
    std::optional<mtpkit::Date> newest;
    forEachRegularFile(backup, below, [&](const LocalFile::Info &file) {
        // The first file sets the date whatever it is; without any file `newest` stays empty and
        // the caller gets none.
        if (!newest || file.modified > *newest)
            newest = file.modified;
    });
    return newest;
}

bool BackupApp::isLeftOver(const std::filesystem::path &file) {
    // The number after "increment-" must be followed directly by ".db.crypt" and digits to the
    // end: "msgstore-increment-1.db.crypt14" fits, "msgstore-increment-1.db.crypt14.tmp" does not.
    static const QRegularExpression increment(QStringLiteral("^msgstore-increment-\\d+\\.db\\.crypt\\d+$"));
    static const QRegularExpression full(QStringLiteral("^msgstore\\.db\\.crypt\\d+$"));
    const std::string name = file.filename().string();
    // The plain prefix test comes first, so that ordinary files cost neither a regular expression
    // match nor a folder listing.
    if (!Convert::toQString(name).startsWith(incrementPrefix) || !matches(name, increment))
        return false;
    // A bare file name has no parent path, and opening an empty path would fail, so the current
    // folder stands in for it.
    const std::filesystem::path parent = file.has_parent_path() ? file.parent_path() : ".";
    const int descriptor = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return false;
    const std::unique_ptr<DIR, CloseFolder> folder(::fdopendir(descriptor));
    // On failure fdopendir has not taken the descriptor over, so it has to be closed by hand here;
    // on success `folder` closes it.
    if (!folder) {
        ::close(descriptor);
        return false;
    }
    std::optional<std::string> sibling;
    // Listing order is not sorted, so with both "msgstore.db.crypt14" and "msgstore.db.crypt15"
    // present either may be the one compared. An error while reading ends the loop just as the end
    // of the folder does.
    while (const dirent *entry = ::readdir(folder.get())) {
        if (matches(entry->d_name, full)) {
            sibling = entry->d_name;
            break;
        }
    }
    if (!sibling)
        return false;
    // Both dates are looked up by name in the folder already open, so they come from the same
    // folder even if its path is renamed meanwhile. The descriptor is still valid here because
    // `folder` lives until the return.
    const std::optional<timespec> siblingDate = modified(descriptor, *sibling);
    const std::optional<timespec> ownDate = modified(descriptor, name);
    // A date that could not be read, or two equal dates, gives false, so the file counts as left
    // over only when it is provably older.
    return siblingDate && ownDate && earlier(*ownDate, *siblingDate);
}

} // namespace corvane
