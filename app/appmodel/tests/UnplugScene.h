#pragma once

// The running application and a phone served by the virtual phone tool, which a test
// kills at an exact byte and starts again on the same folders: the app model, the real
// transfer engine, the notices recorded. A test fixture derives from it beside gtest's
// own base.

#include "testsupport/app/RunUntil.h"
#include <QCoreApplication>

#include "app/appmodel/AppModel.h"
#include "app/phones/VirtualPhoneDiscovery.h"
#include "app/platform/Defaults.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/EventLog.h"
#include "app/platform/Notice.h"
#include "app/transfers/PartialJournal.h"
#include "app/transfers/TransferItem.h"
#include "app/transfers/TransferManager.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/phone/GeneratedContent.h"
#include "testsupport/phone/VirtualPhoneProcess.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace corvane::test {

class UnplugScene {
public:
    static constexpr int patience = 30'000;
    static constexpr std::uint64_t mebibyte = 1024 * 1024;

protected:
    static std::string generated(std::uint64_t size, std::uint64_t seed) {
        std::string text(size, '\0');
        mtpkit::sim::GeneratedContent(size, seed)
            .read(0, std::span(reinterpret_cast<std::uint8_t *>(text.data()), size));
        return text;
    }
    static void write(const std::filesystem::path &path, const std::string &bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string contents(const std::filesystem::path &path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static ino_t inodeOf(const std::filesystem::path &path) {
        struct stat facts {};
        return ::stat(path.c_str(), &facts) == 0 ? facts.st_ino : 0;
    }
    // Every path below `folder`, relative to it.
    static std::set<std::filesystem::path> tree(const std::filesystem::path &folder) {
        std::set<std::filesystem::path> found;
        for (const std::filesystem::directory_entry &entry :
             std::filesystem::recursive_directory_iterator(folder))
            found.insert(entry.path().lexically_relative(folder));
        return found;
    }
    // The phone tool's faults: it dies once `bytes` in all have gone to the host, or once the
    // first `offset` bytes of the file `name` have.
    static std::vector<std::string> dieAt(std::uint64_t bytes) { return {"--die-at", std::to_string(bytes)}; }
    static std::vector<std::string> dieInside(const std::string &name, std::uint64_t offset) {
        return {"--die-inside", name + ":" + std::to_string(offset)};
    }

    UnplugScene() { std::filesystem::create_directories(phones); }
    virtual ~UnplugScene() {
        closeNotices();
        // The application quits, as it does at its end, and what it stopped ends at the next
        // turns of the event loop.
        QMetaObject::invokeMethod(QCoreApplication::instance(), "aboutToQuit", Qt::DirectConnection);
        model.reset();
        EXPECT_TRUE(runUntil([] { return deviceCallsInFlight() == 0; }, patience));
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        phone.reset();
        std::filesystem::remove_all(scratch);
    }
    UnplugScene(const UnplugScene &) = delete;
    UnplugScene &operator=(const UnplugScene &) = delete;

    // A tool's fixture closes the notices before it lets its model go, and its model goes
    // before the application.
    void closeNotices() {
        notices->closeAllOpen([] { QCoreApplication::processEvents(); });
    }

    // Serves the storage folder as the phone `serial`, with the phone tool's `faults`.
    void startPhone(const std::string &serial, const std::vector<std::string> &faults = {}) {
        std::vector<std::string> arguments{"--storage", "Internal shared storage=" + storage.string(),
                                           "--serial", serial};
        arguments.insert(arguments.end(), faults.begin(), faults.end());
        phone.reset();
        phone.emplace(phones / "one", arguments);
    }
    // The application, with the journal of partial downloads written at each change, so that
    // no delayed write outlives the test.
    void startApplication() {
        model =
            std::make_unique<AppModel>(std::make_unique<VirtualPhoneDiscovery>(phones),
                                       std::make_shared<PartialJournal>(std::nullopt, QUuid::createUuid(),
                                                                        std::nullopt, mtpkit::Seconds(0)));
        model->start();
    }
    ConnectedDevice *readyPhone() const {
        for (const AppModel::Device &device : model->devices())
            if (device->state().kind == ConnectedDevice::State::Kind::ready && !device->storages().empty())
                return device.get();
        return nullptr;
    }
    const std::vector<std::shared_ptr<TransferItem>> &items() const { return model->transfers().items(); }
    // The copies are cut: an item lost the phone and no item still runs.
    bool cut() const {
        return std::ranges::any_of(items(),
                                   [](const auto &item) { return item->interruptedByDisconnect(); }) &&
               std::ranges::none_of(items(), [](const auto &item) { return item->state().isActive(); });
    }
    // The items from `first` on exist and have all completed.
    bool completedFrom(std::size_t first) const {
        return items().size() > first &&
               std::ranges::all_of(
                   items().begin() + static_cast<std::ptrdiff_t>(first), items().end(),
                   [](const auto &item) { return item->state() == TransferItem::State::completed(); });
    }

    // Socket paths are short, so the phone lives in a short folder of its own.
    const std::filesystem::path scratch = [] {
        char name[] = "/tmp/cvpbXXXXXX";
        return std::filesystem::path(::mkdtemp(name));
    }();
    const std::filesystem::path phones = scratch / "p";
    const std::filesystem::path storage = scratch / "s";
    TemporaryXdg xdg;
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
    EventLog::Scope log;
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
    std::optional<mtpkit::sim::VirtualPhoneProcess> phone;
    std::unique_ptr<AppModel> model;
};

} // namespace corvane::test
