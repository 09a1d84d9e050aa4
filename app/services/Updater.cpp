/*
 * Carries an update from a version name to a replaced app folder, with phase_ as the shared record
 * of how far it got. consider() picks a target and starts a numbered fetch(), which obtains the
 * update file, unpacks it on the worker queue and reports to finished(). That accepts only the
 * latest fetch, keeps its tree in staged_ and arranges the restart notice. The swap waits for the
 * application to quit, whether or not a restart was asked for. start() has to run before the first
 * consider(), because it empties the folder the fetches work in.
 */
#include "app/services/Updater.h"

#include <QCoreApplication>
#include <QFile>
#include <QPointer>
#include <QRegularExpression>

#include "app/platform/AppInfo.h"
#include "app/platform/Caught.h"
#include "app/platform/Completion.h"
#include "app/platform/Convert.h"
#include "app/platform/Defaults.h"
#include "app/platform/Describe.h"
#include "app/platform/DeveloperLog.h"
#include "app/platform/EventLog.h"
#include "app/platform/Folders.h"
#include "app/platform/MainActor.h"
#include "app/platform/Notice.h"
#include "app/platform/NoticePresenter.h"
#include "app/services/AppFolder.h"
#include "app/services/CalmMoment.h"
#include "app/services/Relauncher.h"
#include "app/services/SignedEnvelope.h"
#include "app/services/StatusCheck.h"
#include "app/services/UpdateError.h"
#include "app/services/UpdatePackage.h"
#include "app/services/WebFetch.h"

#include <fstream>
#include <system_error>

namespace corvane {

namespace {

namespace fs = std::filesystem;

// The system refused a change for want of rights, not for any other failure.
bool refusedByRights(const std::exception_ptr &error) {
    // File system failures are found too, as filesystem_error derives from system_error.
    const std::system_error *refused = caught<std::system_error>(error);
    return refused && (refused->code() == std::errc::permission_denied ||
                       refused->code() == std::errc::operation_not_permitted);
}

const QString autoUpdateKey = QStringLiteral("autoUpdate");
// The version an install at quit failed to put in place, and why: {"version", "reason"}.
const QString notInstalledKey = QStringLiteral("updateNotInstalled");

// A version names a file and an address only when it is digits and dots.
bool isPlainVersion(const QString &version) {
    // "1.4.2" matches; "1..4", "1.4-beta" and "../1" do not.
    static const QRegularExpression plain(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    return plain.match(version).hasMatch();
}

// Runs a job on a worker queue; the awaiting coroutine resumes on the main thread with its
// value or its error.
template <class T> struct WorkerJob {
    std::function<T()> job;
    Completion<T> done;
    void operator()() {
        // A throw becomes done.fail() instead of escaping into the queue. Both outcomes are
        // posted, so the coroutine is not resumed on the worker thread.
        try {
            auto value = std::make_shared<T>(job());
            MainActor::post([done = done, value]() mutable { done.complete(std::move(*value)); });
        } catch (...) {
            MainActor::post([done = done, error = std::current_exception()]() mutable { done.fail(error); });
        }
    }
};

template <class T> QCoro::Task<T> onWorker(mtpkit::SerialQueue &queue, std::function<T()> job) {
    Completion<T> done;
    queue.post(WorkerJob<T>{std::move(job), done});
    co_return co_await done;
}

QByteArray readAll(const fs::path &file) {
    QFile read(Convert::fromPath(file));
    if (!read.open(QIODevice::ReadOnly))
        throw UpdateError::uncheckable();
    return read.readAll();
}

// Takes the download into a file: its first line, the signed manifest, at most 1 MiB,
// then the archive of the size the manifest names; anything past that ends the transfer.
struct UpdateFileSink {
    // The sink gets copied, so all that changes sits behind shared pointers: each copy counts the
    // same file, and download() can read overran afterwards.
    std::shared_ptr<QFile> file;
    QByteArray key;
    std::shared_ptr<QByteArray> head = std::make_shared<QByteArray>();
    std::shared_ptr<std::optional<qint64>> limit = std::make_shared<std::optional<qint64>>();
    std::shared_ptr<bool> overran = std::make_shared<bool>(false);

    bool operator()(QByteArrayView piece) {
        if (!*limit)
            learnLimit(piece);
        // Tested before the write, so a piece that would cross the limit is refused whole and the
        // file does not grow past it.
        if ((*limit && file->size() + piece.size() > **limit) ||
            (!*limit && head->size() > UpdatePackage::largestManifest)) {
            *overran = true;
            return false;
        }
        return file->write(piece.data(), piece.size()) == piece.size();
    }

    void learnLimit(QByteArrayView piece) {
        head->append(piece);
        // end is also the line's length without its newline. With end at 300 and an archiveSize of
        // 5000, the limit becomes 300 + 1 + 5000 = 5301 bytes for the whole file.
        const qsizetype end = head->indexOf('\n');
        if (end < 0 || end > UpdatePackage::largestManifest)
            return;
        const std::optional<QByteArray> payload = SignedEnvelope::open(head->left(end), key);
        const std::optional<UpdateManifest> manifest =
            payload ? UpdateManifest::decode(*payload) : std::nullopt;
        // An unreadable manifest is refused when the file is checked; its line is all it may hold.
        *limit = end + 1 + (manifest ? static_cast<qint64>(manifest->archiveSize) : 0);
    }
};

} // namespace

const QString Updater::waitTitle = QStringLiteral("Corvane will restart when copying has finished");

Updater::Config Updater::Config::builtIn() {
    const AppInfo::Facts &facts = AppInfo::facts();
    return Config{AppFolder::ofRunningProgram(facts.identifier),
                  facts.updateKey,
                  AppInfo::site(),
                  Folders::caches() / "Updates",
                  facts.identifier,
                  UpdatePackage::machine()};
}

Updater::Updater(Config config) : config(std::move(config)) {}

// Only asks, and does not wait: a suspended coroutine may resume after this object is gone, so
// fetch() and when() test a QPointer before they touch a member again.
Updater::~Updater() {
    waits.request_stop();
    for (auto &[number, fetch] : fetches)
        fetch.request_stop();
}

Updater &Updater::shared() {
    if (Installed<Updater>::get() == nullptr)
        Installed<Updater>::set(std::make_shared<Updater>());
    return *Installed<Updater>::get();
}

QString Updater::readyTitle(const QString &version) {
    return QStringLiteral("Corvane ") + version + QStringLiteral(" is ready to install");
}

QString Updater::notInstalledTitle(const QString &version) {
    return QStringLiteral("Corvane ") + version + QStringLiteral(" wasn't installed");
}

void Updater::start() {
    // A second pass would delete the folder of a running fetch and connect the quit signal twice.
    if (started)
        return;
    started = true;
    std::error_code ignored;
    fs::remove_all(config.updates, ignored);
    if (config.appFolder)
        AppFolder::removeLeftovers(*config.appFolder);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &Updater::installOnQuit);
    if (Defaults::shared().value(notInstalledKey))
        tellInstallFailed();
}

void Updater::tellInstallFailed() {
    whenCalm([] {
        Defaults &defaults = Defaults::shared();
        // Read when it is told: an install that worked since has removed it.
        const std::optional<nlohmann::json> note = defaults.value(notInstalledKey);
        // Removed before its content is looked at, so a note is told once and a malformed one is
        // dropped instead of coming back at the next launch.
        defaults.remove(notInstalledKey);
        if (!note || !note->is_object())
            return;
        const auto version = note->find("version");
        const auto reason = note->find("reason");
        if (version == note->end() || !version->is_string() || reason == note->end() || !reason->is_string())
            return;
        Notice::presenter().post(
            notInstalledTitle(version->get<QString>()),
            QStringLiteral("Corvane couldn't install the update: ") + reason->get<QString>() +
                QStringLiteral(". You're still using Corvane ") + AppInfo::version() + u'.',
            {}, {QStringLiteral("OK")}, Notice::Style::info, {});
    });
}

void Updater::setPhase(Phase phase) {
    if (phase == phase_)
        return;
    phase_ = std::move(phase);
    emit phaseChanged();
}

bool Updater::isEnabled() { return Defaults::shared().boolean(autoUpdateKey).value_or(true); }

std::optional<QString> Updater::unavailableReason() const {
    std::optional<fs::path> temporary;
    try {
        temporary = Folders::temporary();
    } catch (const std::exception &) {
        temporary = fs::path("/tmp");
    }
    // fetch() and download() dereference the decoded key without testing it, and rely on
    // consider() having asked here first.
    return AppFolder::unavailableReason(
        config.appFolder, SignedEnvelope::publicKey(config.updateKey).has_value(), VolumeRoots{}, *temporary);
}

// The two test settings count only together and only with a version newer than the running one;
// otherwise the status check's latest version has to pass the same comparison.
std::optional<Updater::Target> Updater::target() const {
    const Defaults &defaults = Defaults::shared();
    const std::optional<QString> testVersion = defaults.string(QStringLiteral("updateTestVersion"));
    if (defaults.string(QStringLiteral("updateTestImage")) && testVersion &&
        StatusCheck::isNewer(*testVersion, AppInfo::version()))
        return Target{*testVersion};
    const std::optional<QString> &latest = StatusCheck::shared().latestVersion();
    if (latest && StatusCheck::isNewer(*latest, AppInfo::version()))
        return Target{*latest};
    return std::nullopt;
}

// May be called repeatedly: a target already downloading or ready is left alone, while a failed
// fetch has set the phase back to idle and is tried anew.
void Updater::consider() {
    // Nothing is fetched for someone who has not agreed to the terms in force; a download
    // under way when they were raised stops. A copy already staged stays, uninstalled.
    if (!termsAccepted()) {
        if (phase_.kind == Phase::Kind::downloading) {
            // The idle phase is what makes finished() discard this fetch, since its number is
            // still the latest.
            fetches[latestFetch].request_stop();
            setPhase(Phase::idle());
        }
        return;
    }
    const std::optional<Target> wanted = target();
    if (!isEnabled() || unavailableReason() || !wanted)
        return;
    if (phase_.kind != Phase::Kind::idle && phase_.target == *wanted)
        return;
    // A newer target replaces the older one: its fetch stops, its staged copy goes.
    if (phase_.kind == Phase::Kind::downloading) {
        fetches[latestFetch].request_stop();
    } else if (phase_.kind == Phase::Kind::ready && staged_) {
        // <fetch folder>/New/Corvane
        removeFolder(staged_->parent_path().parent_path());
        staged_.reset();
    }
    // The phase and latestFetch are set before fetch() is called. A QCoro task runs at once up to
    // its first suspension, so an early failure reaches finished(), which compares both, before
    // the call returns.
    setPhase(Phase::downloading(*wanted));
    EventLog::add(QStringLiteral("Update: downloading ") + wanted->version);
    std::stop_source stop;
    fetches[++latestFetch] = stop;
    fetch(*wanted, latestFetch, stop.get_token());
}

QCoro::Task<> Updater::fetch(Target target, std::uint64_t number, std::stop_token stop) {
    const QPointer<Updater> self(this);
    const fs::path folder = folderOf(target.version, number);
    std::optional<fs::path> staged;
    QString error;
    try {
        if (!isPlainVersion(target.version))
            throw UpdateError::notVersion(target.version);
        // Numbers start at 1 again in each run, so a folder such as 1.4.2-1 may remain from an
        // earlier one if start() could not remove it.
        fs::remove_all(folder);
        fs::create_directories(folder / "New");
        // For version 1.4.2 and arch x86_64 this gives Corvane-1.4.2-linux-x86_64.update.
        const QString name = QStringLiteral("Corvane-%1-linux-%2.update").arg(target.version, config.arch);
        const fs::path file = folder / Convert::toPath(name);
        if (const std::optional<QString> image =
                Defaults::shared().string(QStringLiteral("updateTestImage"))) {
            fs::copy_file(Convert::toPath(*image), file);
        } else {
            if (!config.site)
                throw UpdateError::notFound();
            QUrl address = *config.site;
            address.setPath(QStringLiteral("/download/") + name);
            address.setQuery(QStringLiteral("via=update"));
            co_await download(address, file, stop);
        }
        if (self == nullptr)
            co_return;
        const UpdatePackage package(
            {*SignedEnvelope::publicKey(config.updateKey), config.identifier, config.arch, target.version});
        // A stopped download returns without an error and may leave a partial file, hence the test
        // before unpacking. The job captures copies, so it does not depend on the updater while it
        // runs.
        if (!stop.stop_requested())
            staged = co_await onWorker<fs::path>(*worker, [package, file, folder] {
                const fs::path tree = package.unpack(file, folder / "New");
                fs::remove(file);
                return tree;
            });
    } catch (...) {
        error = describe(std::current_exception());
    }
    if (self == nullptr)
        co_return;
    fetches.erase(number);
    finished(target, number, staged, error);
}

// Members are used only before the wait, because the updater may be gone after it.
QCoro::Task<> Updater::download(QUrl url, fs::path file, std::stop_token stop) {
    const auto output = std::make_shared<QFile>(Convert::fromPath(file));
    if (!output->open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::system_error(std::make_error_code(std::errc::io_error),
                                output->errorString().toStdString());
    UpdateFileSink sink{output, *SignedEnvelope::publicKey(config.updateKey)};
    const std::shared_ptr<bool> overran = sink.overran;
    const WebFetch::Result answer = co_await WebFetch::get(
        url, [sink, stop](QByteArrayView piece) mutable { return !stop.stop_requested() && sink(piece); });
    output->close();
    // The order decides what is reported. An error page passes through the sink like a file and
    // may overrun it, so the status is judged first: a 404 ends as notFound(), not as signature().
    if (answer.error)
        throw std::runtime_error(answer.error->toStdString());
    if (answer.status != 200)
        throw UpdateError::notFound();
    if (*overran)
        throw UpdateError::signature(2);
}

void Updater::finished(const Target &target, std::uint64_t number, std::optional<fs::path> staged,
                       const QString &error) {
    // Both tests are needed: the number differs when a newer fetch has begun, the phase when
    // consider() stopped this one over the terms and began no other.
    if (number != latestFetch || phase_ != Phase::downloading(target)) {
        // Superseded: what it made is its own folder only.
        removeFolder(folderOf(target.version, number));
        return;
    }
    if (!staged) {
        removeFolder(folderOf(target.version, number));
        setPhase(Phase::idle());
        EventLog::add(QStringLiteral("Update: ") + target.version + QStringLiteral(" not installed: ") +
                      error);
        return;
    }
    // Set before the phase, so a slot on phaseChanged() already finds the tree of the ready
    // version.
    staged_ = std::move(staged);
    setPhase(Phase::ready(target));
    EventLog::add(QStringLiteral("Update: ") + target.version + QStringLiteral(" is ready to install"));
    // One wait is enough: if a newer version becomes ready while it is pending, the notice names
    // that one, as the version is read when the notice is posted.
    if (!waitingToAsk) {
        waitingToAsk = true;
        askWhenCalm();
    }
}

void Updater::removeFolder(const fs::path &folder) const {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    // Only an empty folder goes: another fetch may still be working in it.
    fs::remove(config.updates, ignored);
}

void Updater::whenCalm(std::function<void()> action) {
    when([] { return CalmMoment::isCalm(); }, std::move(action));
}

// The lambda is a coroutine whose closure dies at the end of this statement, so it captures
// nothing and takes parameters, which are kept in the coroutine's frame.
void Updater::when(std::function<bool()> ready, std::function<void()> action) {
    [](QPointer<Updater> self, std::function<bool()> ready, std::function<void()> action,
       std::stop_token stop) -> QCoro::Task<> {
        try {
            // A vanished updater ends the wait and is tested first, since ready may use it, as the
            // terms check in restartNow() does. The second test then keeps action from running.
            const auto readyOrGone = [self, ready] { return self == nullptr || ready(); };
            if (co_await CalmMoment::waitUntil(readyOrGone, stop) && self != nullptr)
                action();
        } catch (...) {
            qCWarning(logServices).noquote() << "A wait ended:" << describe(std::current_exception());
        }
    }(this, std::move(ready), std::move(action), waits.get_token());
}

void Updater::askWhenCalm() {
    whenCalm([this] {
        // Cleared before the phase is tested: if a newer download has replaced the ready copy, its
        // finished() must be able to ask again.
        waitingToAsk = false;
        if (phase_.kind != Phase::Kind::ready)
            return;
        Notice::presenter().post(
            readyTitle(phase_.target.version),
            QStringLiteral("Corvane needs to restart to finish updating. It only takes a few "
                           "seconds. If you choose Later, the update is installed the next "
                           "time you quit Corvane."),
            {}, {QStringLiteral("Restart Now"), QStringLiteral("Later")}, Notice::Style::info,
            [self = QPointer<Updater>(this)](int index) {
                // The index follows the order of the buttons. Later needs no code: the phase stays
                // ready and installOnQuit() acts on it.
                if (index == 0 && self != nullptr)
                    self->restartNow();
            });
    });
}

void Updater::restartNow() {
    // The notice may be answered late, when a newer version is already downloading; that one asks
    // for itself once it is ready.
    if (phase_.kind != Phase::Kind::ready)
        return;
    // Installed only once the terms are agreed to: the restart waits for the prompt's Agree.
    if (!termsAccepted()) {
        when([this] { return termsAccepted(); }, [this] { restartNow(); });
        return;
    }
    if (CalmMoment::noCopyRuns()) {
        // Set before quitting, because installOnQuit() runs during the quit and reads it to decide
        // on reopening the program.
        restartRequested = true;
        if (quit_)
            quit_();
        return;
    }
    Notice::presenter().post(
        waitTitle,
        QStringLiteral("Your copies carry on. Corvane restarts to install the update as soon "
                       "as they're done."),
        {}, {QStringLiteral("OK")}, Notice::Style::info, {});
    whenCalm([this] { restartNow(); });
}

void Updater::installOnQuit() {
    // Quitting on the terms prompt leaves the program as it was.
    if (phase_.kind != Phase::Kind::ready || !staged_ || !config.appFolder || !termsAccepted())
        return;
    // The test above lets install() dereference staged_ and the app folder. A failed install is
    // caught in there, so a requested restart still goes ahead and opens the version in place.
    install(phase_.target.version);
    if (!restartRequested)
        return;
    // This runs in a slot, and Qt does not support exceptions leaving one.
    try {
        // The write end stays open until this process ends.
        Relauncher::start(*config.appFolder);
    } catch (...) {
        qCWarning(logServices).noquote()
            << "Corvane could not be opened again:" << describe(std::current_exception());
    }
}

void Updater::install(const QString &version) {
    const UpdatePackage package({SignedEnvelope::publicKey(config.updateKey).value_or(QByteArray()),
                                 config.identifier, config.arch, version});
    std::optional<fs::path> copy;
    std::optional<QString> oldTreeLeft;
    try {
        // The unpacked tree sits beside its manifest: New/Corvane and New/manifest.
        const QByteArray manifest = readAll(staged_->parent_path() / "manifest");
        package.check(*staged_, manifest);
        // The check before this covers changes to the staged tree since it was unpacked; the one
        // after covers the copy, which is what goes into place.
        copy = AppFolder::copyBeside(*staged_, *config.appFolder);
        package.check(*copy, manifest);
        // Looked at again just before the swap: whatever came into the folder since would
        // be lost with the old tree.
        if (!AppFolder::holdsOnlyCorvane(*config.appFolder))
            throw UpdateError::notOwnFolder(Convert::fromPath(*config.appFolder));
        // If this throws, copy still has its value and the handler removes that tree; after
        // success the reset leaves the handler nothing to delete.
        oldTreeLeft = AppFolder::replace(*config.appFolder, *copy);
        copy.reset();
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        const QString reason = describe(error);
        EventLog::add(QStringLiteral("Update: couldn't install ") + version + QStringLiteral(": ") + reason);
        // "Permission denied" alone names no folder and no way out: the person is told both.
        const QString told = refusedByRights(error) ? AppFolder::refusal(*config.appFolder) : reason;
        Defaults::shared().set(notInstalledKey, nlohmann::json{{"version", version}, {"reason", told}});
        std::error_code ignored;
        if (copy)
            fs::remove_all(*copy, ignored);
        return;
    }
    EventLog::add(QStringLiteral("Update: installed ") + version);
    // Clears a note from an earlier run that has not been told yet, or the next launch would
    // report a failure that is over.
    Defaults::shared().remove(notInstalledKey);
    if (oldTreeLeft)
        EventLog::add(QStringLiteral("Update: the earlier version couldn't be removed: ") + *oldTreeLeft);
    std::error_code ignored;
    fs::remove_all(config.updates, ignored);
}

} // namespace corvane
