#pragma once

#include "app/appbackup/tests/AppBackupScene.h"
#include "app/move/MoveModel.h"
#include "app/platform/Clock.h"
#include "app/platform/Notice.h"
#include "testsupport/app/RecordingNoticePresenter.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPRootHandle.h"

#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>

namespace corvane::test {

// Move to New Phone as the sheet meets it: simulated phones, the real transfers and copy
// runs, and models made the way the sidebar makes them.
class MoveScene : public AppBackupScene {
public:
    std::shared_ptr<MoveModel> model(ConnectedDevice &phone) {
        return std::make_shared<MoveModel>(phone, phone.storages().front());
    }
    // A model of the phone that has looked at it.
    std::shared_ptr<MoveModel> looked(ConnectedDevice &phone) {
        auto made = model(phone);
        made->lookAtPhone();
        ManualClock::settle();
        return made;
    }
    // Runs the model's step to its end, and the copies it queued.
    void finish(MoveModel &) {
        ManualClock::settle();
        finishTransfers();
    }
    // The phone leaves as the application sees a detach: it is off the list of attached
    // phones at once, its transfers and scans stop, and it is dropped once its calls ended.
    // `whileGoing` runs after it was told, before anything waits for its calls.
    void unplugNow(const ConnectedDevice &device, const std::function<void()> &whileGoing = {}) {
        const std::uint64_t id = device.id();
        gone.insert(id);
        transfers_.deviceDisconnected(id, "Phone disconnected");
        phones.at(id).device->disconnect();
        if (whileGoing)
            whileGoing();
        ManualClock::settle();
        phones.erase(id);
    }
    ConnectedDevice *device(std::uint64_t id) const override {
        return gone.contains(id) ? nullptr : AppBackupScene::device(id);
    }
    ConnectedDevice *readyDevice(const QString &historyKey) const override {
        for (const auto &[id, phone] : phones)
            if (!gone.contains(id) && phone.device->historyKey() == historyKey &&
                phone.device->state().kind == ConnectedDevice::State::Kind::ready)
                return phone.device.get();
        return nullptr;
    }
    // Starts `step` and runs the main thread until the phone holds its answer to the first
    // listing of `path`; false when it never came to that.
    bool heldAtListing(ConnectedDevice &phone, std::string_view path, const std::function<void()> &step) {
        mtpkit::sim::SimulatedPhone &simulated = this->simulated(phone);
        auto asked = std::make_shared<std::atomic<bool>>(false);
        simulated.onCommand([&simulated,
                             folder = *simulated.find(mtpkit::sim::PhoneStorage::internalID, path),
                             asked](const mtpkit::sim::ReceivedCommand &command) {
            if (command.operation == mtpkit::MTPOp::getObjectPropList &&
                command.parameters.front() == folder && !asked->exchange(true))
                simulated.faults().hold(command.operation);
        });
        step();
        // The walk reaches the folder through the main thread.
        const bool held =
            QTest::qWaitFor([&] { return asked->load(); }, 30'000) && simulated.faults().waitUntilHeld();
        simulated.onCommand({});
        return held;
    }
    std::uint32_t root(ConnectedDevice &phone, const std::string &name) {
        return simulated(phone).addFolder(mtpkit::sim::PhoneStorage::internalID, mtpkit::MTPRootHandle, name);
    }
    // A file's modification time, to the nanosecond.
    static void touch(const std::filesystem::path &file, mtpkit::Date when) {
        const auto since = when.time_since_epoch();
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
        const timespec times[2]{{seconds.count(), long((since - seconds).count())},
                                {seconds.count(), long((since - seconds).count())}};
        ::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW);
    }

    std::set<std::uint64_t> gone;
};

} // namespace corvane::test
