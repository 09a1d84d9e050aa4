#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace corvane {

// The self-updater. It stays idle until the update issue gives it downloads and installs;
// the views already follow its phase.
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

    static Updater &shared();

    // Once per run, at launch.
    void start();
    bool isStarted() const { return started; }

    const Phase &phase() const { return phase_; }
    void setPhase(Phase phase);
    // Installs a ready update by quitting and relaunching; nothing while no update is ready.
    void restartNow();
    // Looks again at what the status check offers and whether automatic updates are on.
    void consider();
    // Why this copy cannot update itself; none when it can.
    static std::optional<QString> unavailableReason();

signals:
    void phaseChanged();

private:
    Updater() = default;

    Phase phase_;
    bool started = false;
};

} // namespace corvane
