#include "app/services/Diagnostics.h"

#include "app/appmodel/AppModel.h"
#include "app/browser/FilePanels.h"
#include "app/platform/AppInfo.h"
#include "app/platform/AtomicFile.h"
#include "app/platform/Clock.h"
#include "app/platform/Describe.h"
#include "app/platform/EventLog.h"
#include "app/platform/NoticePresenter.h"

#include <QDateTime>
#include <QStringList>

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace corvane::Diagnostics {

namespace {

QString day(mtpkit::Date date) {
    const auto milliseconds = std::chrono::duration_cast<std::chrono::milliseconds>(date.time_since_epoch());
    return QDateTime::fromMSecsSinceEpoch(milliseconds.count()).toString(QStringLiteral("yyyy-MM-dd"));
}

// Makes the package folder, or takes the real folder already there; a link is refused
// before anything is written, so the report never lands where the link points.
void makePackageFolder(const std::filesystem::path &package) {
    if (::mkdir(package.c_str(), 0755) == 0)
        return;
    const int made = errno;
    struct stat info {};
    if (made != EEXIST)
        throw std::filesystem::filesystem_error("Couldn't make the folder", package,
                                                std::error_code(made, std::generic_category()));
    if (::lstat(package.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw std::filesystem::filesystem_error("Something that is not a folder has the name", package,
                                                std::make_error_code(std::errc::file_exists));
}

} // namespace

QString packageName() { return QStringLiteral("Corvane Diagnostics ") + day(Clock::shared().now()); }

QString report(const AppModel &model) {
    QStringList lines;
    lines << QStringLiteral("Corvane %1 (build %2)").arg(AppInfo::version(), AppInfo::build());
    lines << QStringLiteral("Exported %1").arg(EventLog::displayTime(Clock::shared().now()));
    lines << QString() << QStringLiteral("Phones:");
    if (model.devices().empty())
        lines << QStringLiteral("none");
    for (const AppModel::Device &phone : model.devices())
        lines << QStringLiteral("%1 %2: %3")
                     .arg(phone->manufacturer(), phone->name(), phone->stateDescription());
    lines << QString() << QStringLiteral("Event log:");
    for (const EventLog::Event &event : EventLog::events())
        lines << EventLog::displayTime(event.date) + u' ' + event.message;
    return lines.join(u'\n') + u'\n';
}

std::filesystem::path writePackage(const std::filesystem::path &folder, const AppModel &model) {
    const std::filesystem::path package = folder / packageName().toStdString();
    makePackageFolder(package);
    // Written beside and renamed into place: a link that holds the name is replaced, not
    // followed.
    writeFileAtomically(package / "Report.txt", report(model).toStdString());
    return package;
}

void exportPackage(const AppModel &model) {
    const PanelRunner::Result chosen = FilePanels::run(
        OpenPanel::folder(QStringLiteral("Export Diagnostics"), QStringLiteral("Export"), std::nullopt));
    if (chosen.response != PanelRunner::ok || chosen.urls.empty())
        return;
    try {
        writePackage(chosen.urls.front(), model);
    } catch (...) {
        Notice::presenter().show(QStringLiteral("Couldn't export diagnostics"),
                                 describe(std::current_exception()), {}, {QStringLiteral("OK")},
                                 Notice::Style::warning, nullptr);
    }
}

} // namespace corvane::Diagnostics
