#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QUrl>

#include "app/platform/Installed.h"

#include "MTPKit/runtime/SerialQueue.h"

#include <qcoro/qcorotask.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>

namespace corvane {

// Keeps Corvane up to date by itself: when the status check names a newer version, it
// downloads that version's signed update file in the background, checks it and unpacks it
// into a staging folder of that version; at a calm moment it offers to restart, and when
// Corvane quits it puts the checked copy in place of its app folder, whole or not at all.
// Main thread only; the checks and the unpacking run on a queue of their own.
class Updater : public QObject {
    Q_OBJECT

public:
    struct Target {
        QString version;
        bool operator==(const Target &) const = default;
    };
    struct Phase {
        enum class Kind { downloading, ready, idle };
        Kind kind = Kind::idle;
        Target target; // downloading, ready
        bool operator==(const Phase &) const = default;

        static Phase downloading(Target target) { return {Kind::downloading, std::move(target)}; }
        static Phase ready(Target target) { return {Kind::ready, std::move(target)}; }
        static Phase idle() { return {}; }
    };
    // What the build trusts, where it fetches from and what it replaces.
    struct Config {
        std::optional<std::filesystem::path> appFolder;
        QString updateKey;             // Ed25519, base64
        std::optional<QUrl> site;      // update files are at <site>/download/…
        std::filesystem::path updates; // one folder per version in it
        QString identifier;
        QString arch;
        static Config builtIn();
    };

    explicit Updater(Config config = Config::builtIn());
    ~Updater() override;

    // Made on first use unless one was installed.
    static Updater &shared();
    using Scope = Installed<Updater>::Scope;

    // Once per run, at launch: removes what an earlier run staged or left beside the app
    // folder, and installs a ready update when the application quits.
    void start();
    bool isStarted() const { return started; }

    const Phase &phase() const { return phase_; }
    void setPhase(Phase phase);
    // The checked copy of the ready version.
    const std::optional<std::filesystem::path> &staged() const { return staged_; }

    // Starts downloading the version that should be installed, when there is one and this
    // copy can update itself.
    void consider();
    // Restarts into the ready version as soon as no copy runs.
    void restartNow();
    // Installs the ready version over the app folder: called while the application quits.
    void installOnQuit();

    // "autoUpdate", on unless set to false.
    static bool isEnabled();
    // Why this copy cannot update itself; none when it can.
    std::optional<QString> unavailableReason() const;

    // How the shell, above this tier, quits the application in its orderly way.
    void setQuit(std::function<void()> quit) { quit_ = std::move(quit); }
    // How the shell tells whether the user has agreed to the terms in force: until then
    // nothing is downloaded or installed, and a restart asked for waits. Without one there
    // are no terms to wait for.
    void setTermsCheck(std::function<bool()> accepted) { termsAccepted_ = std::move(accepted); }

    // The notices' titles.
    static QString readyTitle(const QString &version);
    static const QString waitTitle;
    static QString notInstalledTitle(const QString &version);

signals:
    void phaseChanged();

private:
    std::optional<Target> target() const;
    QCoro::Task<> fetch(Target target, std::uint64_t number, std::stop_token stop);
    QCoro::Task<> download(QUrl url, std::filesystem::path file, std::stop_token stop);
    void finished(const Target &target, std::uint64_t number, std::optional<std::filesystem::path> staged,
                  const QString &error);
    void whenCalm(std::function<void()> action);
    // Runs `action` once `ready` holds, looking every 30 s; nothing once the updater is gone.
    void when(std::function<bool()> ready, std::function<void()> action);
    void askWhenCalm();
    bool termsAccepted() const { return !termsAccepted_ || termsAccepted_(); }
    void install(const QString &version);
    // An install that failed at the last quit is told at a calm moment of this run: it may
    // have been the restart the user asked for, which then opened the old version.
    void tellInstallFailed();
    // Each fetch works in a folder of its own, so a superseded one, still ending, never
    // touches the files of a later fetch, even one of the same version.
    std::filesystem::path folderOf(const QString &version, std::uint64_t number) const {
        return config.updates / (version + u'-' + QString::number(number)).toStdString();
    }
    // Removes a fetch's folder, and the "Updates" folder once nothing else is in it.
    void removeFolder(const std::filesystem::path &folder) const;

    const Config config;
    std::shared_ptr<mtpkit::SerialQueue> worker = std::make_shared<mtpkit::SerialQueue>("Corvane.Updates");
    Phase phase_;
    std::optional<std::filesystem::path> staged_;
    bool restartRequested = false;
    bool started = false;
    bool waitingToAsk = false;
    std::function<void()> quit_;
    std::function<bool()> termsAccepted_;
    // One per running fetch, by number: a newer target stops the older one.
    std::map<std::uint64_t, std::stop_source> fetches;
    // The number of the latest fetch; only its result may change the phase.
    std::uint64_t latestFetch = 0;
    // Ends the waits for a calm moment when the updater goes.
    std::stop_source waits;
};

} // namespace corvane
