#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QPointer>

#include "app/phones/DeviceDiscovery.h"
#include "app/platform/StoredTask.h"

#include "MTPKit/codec/Date.h"
#include "MTPKit/runtime/SerialQueue.h"
#include "MTPKit/usb/MTPInterfaceDescriptor.h"

#include <filesystem>
#include <map>
#include <memory>
#include <stop_token>

namespace corvane {

// Phones reached over local sockets instead of USB: each subfolder of one folder that
// holds a bulk.sock socket is a phone, counted as attached while its ctrl.sock accepts a
// connection (a phone that was killed leaves its socket files behind). Each is described
// from its own USB descriptors, as a phone on USB is. This is how the whole application
// runs against simulated phones. The folder is watched for changes and looked at again
// at most once a second, and every two seconds when nothing changed.
//
// The folder is outside input: a phone may be slow to answer or never answer, entries may
// vanish while they are looked at, and there may be thousands of them. Every look runs on
// the scanner's queue, the first one too, so none of this ever holds up the main thread;
// what cannot be described is skipped.
class VirtualPhoneDiscovery final : public QObject, public DeviceDiscovery {
    Q_OBJECT

public:
    static constexpr const char *environmentVariable = "CORVANE_VIRTUAL_PHONES";
    static constexpr mtpkit::Seconds shortestScanInterval{1.0};
    static constexpr mtpkit::Seconds quietScanInterval{2.0};

    // The discovery of the folder the environment variable names; none when it is unset
    // or empty.
    static std::unique_ptr<VirtualPhoneDiscovery> fromEnvironment();

    explicit VirtualPhoneDiscovery(std::filesystem::path folder, QObject *parent = nullptr);
    ~VirtualPhoneDiscovery() override;

    // Starts watching. Unlike USB phones, the phones present now are not reported during
    // the call but once the first look at the folder has ended, a moment later.
    void start() override;
    // The phones reported so far that are still there.
    void forEachCurrentInterface(const AttachHandler &body) override;

private:
    // The phones of the folder by their subfolder.
    using Phones = std::map<std::filesystem::path, mtpkit::MTPInterfaceDescriptor>;

    // The phones in `folder` now: those of `known` still there keep their descriptor,
    // new ones are described and given a fresh ID. Runs on the scanner's queue and ends
    // early, with the cancellation error, when its job is stopped.
    static Phones scan(const std::filesystem::path &folder, const Phones &known);
    static DeviceFactory factory(const std::filesystem::path &phone, std::uint64_t registryID);
    // Reports what changed since the last scan: departures first, then arrivals.
    void apply(Phones found);
    void watchFolder();
    QCoro::Task<> watch(std::stop_token stop);
    QCoro::Task<bool> waitForNextScan(QPointer<VirtualPhoneDiscovery> self, std::stop_token stop);

    const std::filesystem::path folder;
    Phones known;
    bool started = false;
    // Set when the folder changed since the last scan; `wake` cuts the quiet wait short.
    bool changed = false;
    std::stop_source wake;
    QFileSystemWatcher watcher;
    // Where scans run, so that a phone that is slow to answer never holds up the main thread.
    const std::shared_ptr<mtpkit::SerialQueue> scanner =
        std::make_shared<mtpkit::SerialQueue>("Corvane.VirtualPhones");
    StoredTask watching;
};

} // namespace corvane
