#pragma once

#include <QString>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>

namespace corvane {

class AppModelLink;

// A stop action that the phone's loss and Cancel All run, and the scan's line in the
// transfer progress when given one, for as long as the work runs, however it ends. The
// model is looked up again at the end: it may be gone by then.
class ScanRegistration {
public:
    using ModelLookup = std::function<AppModelLink *()>;

    // Registers nothing when `model` finds no model.
    ScanRegistration(ModelLookup model, std::uint64_t deviceID, std::function<void()> stop,
                     std::optional<QString> line = std::nullopt);
    // For work with no stop of its own: the phone's loss and Cancel All pull `stopToken()`.
    ScanRegistration(ModelLookup model, std::uint64_t deviceID);
    ScanRegistration(const ScanRegistration &) = delete;
    ScanRegistration &operator=(const ScanRegistration &) = delete;
    ~ScanRegistration();

    // Never pulled when the registration was given a stop action of its own.
    std::stop_token stopToken() const { return stopping.get_token(); }

private:
    void start(std::function<void()> stop);

    ModelLookup model;
    std::uint64_t deviceID;
    std::optional<QString> line;
    std::stop_source stopping{std::nostopstate};
    std::optional<QUuid> id;
};

} // namespace corvane
