#include "app/services/Diagnostics.h"

#include <QDateTime>
#include <QPointer>
#include <QStringDecoder>
#include <QUuid>

#include "app/appmodel/AppModel.h"
#include "app/browser/FilePanels.h"
#include "app/platform/AtomicFile.h"
#include "app/platform/Clock.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/Folders.h"
#include "app/platform/NoticePresenter.h"
#include "app/services/Redactor.h"
#include "app/services/ZipArchive.h"
#include "app/transfers/LocalFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace corvane::Diagnostics {

namespace {

namespace fs = std::filesystem;

const QString lastSeenKey = QStringLiteral("lastCrashReportSeen");
constexpr std::chrono::seconds crashReportMaxAge{2'592'000};
constexpr std::size_t crashReportsKept = 5;

Reveal &reveal() {
    static Reveal shown;
    return shown;
}

// Where no file manager shows the archive, the user still learns where it went.
void sayWhereItWent(const fs::path &archive) {
    Notice::presenter().post(QStringLiteral("Diagnostics exported"),
                             QStringLiteral("The diagnostics package was saved as “") +
                                 Convert::fromPath(archive) + QStringLiteral("”."),
                             {}, {QStringLiteral("OK")}, Notice::Style::info, {});
}

bool isCrashReportName(const fs::path &file) {
    static const std::array<std::string, 4> extensions = {".ips", ".crash", ".hang", ".diag"};
    return file.filename().string().starts_with("Corvane") &&
           std::ranges::find(extensions, file.extension().string()) != extensions.end();
}

// The bytes of a regular file. Opened without following a link and without waiting for
// a writer, so a link or a FIFO named like a crash report reads nothing from elsewhere
// and never holds the export up.
std::optional<QByteArray> bytesOf(const fs::path &file) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::optional<QByteArray> bytes;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        bytes.emplace();
        char buffer[65536];
        ssize_t read = 0;
        while ((read = ::read(fd, buffer, sizeof buffer)) != 0) {
            if (read > 0)
                bytes->append(buffer, read);
            else if (errno != EINTR) {
                bytes.reset();
                break;
            }
        }
    }
    ::close(fd);
    return bytes;
}

// A crash report's text, when it is UTF-8.
std::optional<QString> textOf(const fs::path &file) {
    const std::optional<QByteArray> bytes = bytesOf(file);
    if (!bytes)
        return std::nullopt;
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder(*bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Takes the folder away on every way out of the package's writing.
class WorkFolder {
public:
    WorkFolder()
        : path(Folders::temporary() / QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString()) {
        Folders::makePrivateFolder(path);
    }
    ~WorkFolder() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    WorkFolder(const WorkFolder &) = delete;
    WorkFolder &operator=(const WorkFolder &) = delete;

    const fs::path path;
};

// A folder in the archive's place would be lost with everything in it, and the rename
// could not replace it anyway: refused before anything is written.
void refuseFolder(const fs::path &destination) {
    struct stat info {};
    if (::lstat(destination.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw std::runtime_error("“" + destination.filename().string() +
                                 "” is a folder. Choose a name for the archive that no folder has.");
}

// The archive's top folder: its name without ".zip". A name that leaves nothing, or only
// "." or "..", would put the package beside the work folder, where nothing removes it, and
// the archive's entries under "../": it gets the default name instead.
fs::path topFolderOf(const fs::path &destination) {
    const fs::path stem = destination.stem();
    if (stem.empty() || stem == "." || stem == "..")
        return Convert::toPath(packageName());
    return stem;
}

// Reads the package folder back into an archive whose top folder is the package's.
std::string archiveOf(const fs::path &package) {
    ZipArchive zip(Clock::shared().now());
    const std::string top = package.filename().string() + "/";
    zip.addFolder(top);
    const auto addFile = [&](const fs::path &file, const std::string &name) {
        const std::optional<QByteArray> bytes = bytesOf(file);
        if (!bytes)
            throw std::system_error(EIO, std::generic_category(), "read " + file.string());
        zip.addFile(name, std::string_view(bytes->constData(), std::size_t(bytes->size())));
    };
    addFile(package / "Report.txt", top + "Report.txt");
    const fs::path crashes = package / "Crash Reports";
    if (fs::is_directory(crashes)) {
        zip.addFolder(top + "Crash Reports/");
        std::vector<fs::path> copies;
        for (const fs::directory_entry &entry : fs::directory_iterator(crashes))
            copies.push_back(entry.path());
        std::ranges::sort(copies);
        for (const fs::path &copy : copies)
            addFile(copy, top + "Crash Reports/" + copy.filename().string());
    }
    return zip.finish();
}

// Starts the offer's question without holding up the window that triggered it.
QCoro::Task<> askToExport(QPointer<const AppModel> model) {
    try {
        const int answer = co_await Notice::ask(
            QStringLiteral("Corvane quit unexpectedly"),
            QStringLiteral("You can export a diagnostics package to send to support. It includes "
                           "the crash report, with your user name, serial numbers and file "
                           "names left out."),
            {}, {QStringLiteral("Export Diagnostics…"), QStringLiteral("Not Now")}, Notice::Style::info);
        if (answer == 0 && model != nullptr)
            exportPackage(*model);
    } catch (...) {
        qCWarning(logShell).noquote()
            << "The crash offer failed:" << corvane::describe(std::current_exception());
    }
}

QCoro::Task<> exportTo(fs::path destination, QPointer<const AppModel> model) {
    try {
        if (model == nullptr)
            co_return;
        co_await writePackage(destination, *model);
        if (reveal())
            reveal()(destination, [destination] { sayWhereItWent(destination); });
        else
            sayWhereItWent(destination);
    } catch (...) {
        Notice::presenter().show(QStringLiteral("Couldn't export diagnostics"),
                                 corvane::describe(std::current_exception()), {}, {QStringLiteral("OK")},
                                 Notice::Style::warning, nullptr);
    }
}

} // namespace

QString packageName() {
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::shared().now().time_since_epoch());
    return QStringLiteral("Corvane Diagnostics ") +
           QDateTime::fromMSecsSinceEpoch(milliseconds.count()).toString(QStringLiteral("yyyy-MM-dd"));
}

fs::path crashReportsFolder() { return Folders::applicationSupport() / "Corvane" / "Crash Reports"; }

std::vector<fs::path> recentCrashReports() {
    struct Found {
        fs::path file;
        mtpkit::Date modified;
    };
    std::vector<Found> found;
    std::error_code error;
    const mtpkit::Date oldest = Clock::shared().now() - crashReportMaxAge;
    for (fs::directory_iterator entries(crashReportsFolder(), error), end; !error && entries != end;
         entries.increment(error)) {
        const fs::path &file = entries->path();
        if (!isCrashReportName(file))
            continue;
        // A regular file only: a link, a folder or a FIFO named like a report is left out.
        const std::optional<LocalFile::Info> info = LocalFile::stat(file);
        if (info && info->modified > oldest)
            found.push_back({file, info->modified});
    }
    // The folder's order is the file system's own; names make it one order for every run.
    std::ranges::sort(found, {}, &Found::file);
    std::ranges::stable_sort(found, std::ranges::greater(), &Found::modified);
    std::vector<fs::path> newest;
    for (std::size_t at = 0; at < found.size() && at < crashReportsKept; ++at)
        newest.push_back(found[at].file);
    return newest;
}

QCoro::Task<> writePackage(fs::path destination, const AppModel &model) {
    refuseFolder(destination);
    const WorkFolder work;
    const fs::path package = work.path / topFolderOf(destination);
    fs::create_directory(package);
    const Redactor redactor(model);
    const std::vector<fs::path> crashReports = recentCrashReports();
    const QString text = co_await report(model, crashReports);
    writeFileAtomically(package / "Report.txt", redactor.apply(text).toStdString());
    if (!crashReports.empty()) {
        fs::create_directory(package / "Crash Reports");
        for (const fs::path &crashReport : crashReports)
            if (const std::optional<QString> crash = textOf(crashReport))
                writeFileAtomically(package / "Crash Reports" / crashReport.filename(),
                                    redactor.apply(*crash).toStdString());
    }
    // Written beside the destination and renamed over it once whole: a failure leaves
    // an earlier archive there as it was, and a link there is replaced, not followed.
    writeFileAtomically(destination, archiveOf(package));
    if (!crashReports.empty())
        if (const std::optional<LocalFile::Info> newest = LocalFile::stat(crashReports.front()))
            Defaults::shared().setDate(lastSeenKey, newest->modified);
}

void exportPackage(const AppModel &model) {
    const QString name = packageName() + QStringLiteral(".zip");
    const PanelRunner::Result chosen = FilePanels::run(OpenPanel::save(
        QStringLiteral("Export Diagnostics"), name, QStringLiteral("zip"),
        QStringLiteral(
            "Includes versions, phone model, connection state, recent errors and transfer states, and "
            "recent crash reports. Serial numbers, your user name and file names are left out.")));
    if (chosen.response != PanelRunner::ok || chosen.urls.empty())
        return;
    exportTo(chosen.urls.front(), QPointer<const AppModel>(&model));
}

void offerAfterCrash(const AppModel &model) {
    const std::vector<fs::path> reports = recentCrashReports();
    if (reports.empty())
        return;
    const std::optional<LocalFile::Info> newest = LocalFile::stat(reports.front());
    if (!newest)
        return;
    Defaults &defaults = Defaults::shared();
    const std::optional<mtpkit::Date> seen = defaults.date(lastSeenKey);
    // Reports older than the first look are never offered.
    if (!seen) {
        defaults.setDate(lastSeenKey, newest->modified);
        return;
    }
    if (newest->modified <= *seen)
        return;
    defaults.setDate(lastSeenKey, newest->modified);
    askToExport(QPointer<const AppModel>(&model));
}

void setReveal(Reveal shown) { reveal() = std::move(shown); }

} // namespace corvane::Diagnostics
