#include "app/services/Updater.h"

namespace corvane {

Updater &Updater::shared() {
    static Updater updater;
    return updater;
}

void Updater::start() {
    // Nothing is downloaded yet, so there is no cache folder to prepare and nothing to
    // install at quit.
    started = true;
}

void Updater::setPhase(Phase phase) {
    if (phase == phase_)
        return;
    phase_ = std::move(phase);
    emit phaseChanged();
}

void Updater::restartNow() {
    // No update is ever made ready yet, so there is nothing to install.
}

void Updater::consider() {
    // Nothing is downloaded yet, so there is no download to start.
}

std::optional<QString> Updater::unavailableReason() { return std::nullopt; }

} // namespace corvane
