/*
 * Attaches a phone served by the virtual phone tool to a real app model, which finds it through a
 * folder named in the environment. Real time passes here, so the test runs the event loop until
 * the phone is ready or a deadline expires. The settings, log, notices and history are installed
 * before the model is made and stay until after it is destroyed.
 */
#include <QCoreApplication>
#include <QDeadlineTimer>

#include "app/appmodel/AppModel.h"
#include "app/phones/VirtualPhoneDiscovery.h"
#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "app/platform/Notice.h"
#include "app/transfers/TransferHistory.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/phone/VirtualPhoneProcess.h"

#include <gtest/gtest.h>

#include <filesystem>

using namespace corvane;

namespace {

// The environment variable naming the virtual phones' folder, for one test.
class VirtualPhonesFolder {
public:
    // The variable holds for the whole process, so it lasts only as long as this object and later
    // tests do not look in this folder.
    explicit VirtualPhonesFolder(const std::filesystem::path &folder) {
        qputenv(VirtualPhoneDiscovery::environmentVariable, QByteArray::fromStdString(folder.string()));
    }
    ~VirtualPhonesFolder() { qunsetenv(VirtualPhoneDiscovery::environmentVariable); }
};

TEST(ApplicationDiscovery, AttachesAPhoneServedByTheVirtualPhoneToolWithoutNeedingUSB) {
    // Declared first and so destroyed last, after everything that uses its home folder.
    TemporaryXdg xdg;
    auto defaults = std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults(defaults);
    EventLog::Scope log;
    Notice::PresenterScope notices(std::make_shared<RecordingNoticePresenter>());
    TransferHistory::Scope history(std::make_shared<TransferHistory>());
    const std::filesystem::path phones = xdg.home() / "phones";
    std::filesystem::create_directories(phones / "one");
    mtpkit::sim::VirtualPhoneProcess served(phones / "one", {"--serial", "VIRTUAL-1"});
    VirtualPhonesFolder environment(phones);

    auto model = std::make_unique<AppModel>();
    model->start();
    // Ten seconds, in milliseconds; the loop below ends sooner once the phone is ready.
    QDeadlineTimer deadline(10'000);
    auto ready = [&] {
        return model->devices().size() == 1 &&
               model->devices()[0]->state().kind == ConnectedDevice::State::Kind::ready;
    };
    while (!ready() && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    ASSERT_TRUE(ready());
    const ConnectedDevice &phone = *model->devices()[0];
    EXPECT_EQ(phone.historyKey(), "VIRTUAL-1");
    // Bit 63, the highest of the ID, is set for a virtual phone.
    EXPECT_NE(phone.id() & (std::uint64_t{1} << 63), 0u) << "a virtual phone's ID";
    // Nothing was selected by hand: the model chose the phone's first storage itself.
    EXPECT_EQ(model->selection(), (StorageRef{phone.id(), phone.storages().front().id}));
    // Ends the model while the scopes above still exist, then lets events it left behind run. The
    // phone reference is invalid from here on.
    model.reset();
    QCoreApplication::processEvents();
}

} // namespace
