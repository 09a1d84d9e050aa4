#pragma once

#include <QApplication>
#include <QMenu>

#include "app/browser/BrowserModel.h"
#include "app/transfers/TransferManager.h"
#include "app/ui/tests/PhoneScene.h"
#include "testsupport/transfers/TestTransferHost.h"

#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPRootHandle.h"

#include <algorithm>
#include <memory>

namespace corvane::test {

constexpr std::uint32_t internal = mtpkit::sim::PhoneStorage::internalID;
using mtpkit::MTPRootHandle;

// A browser of the internal storage of the simulated phone, with the real transfer
// manager, for the windows that show phone files. A test may put objects on the phone
// before SetUp and list them with load(), or add them later with addFile().
class BrowserScene : public PhoneScene {
protected:
    void SetUp() override {
        connect();
        ASSERT_EQ(device->storages().size(), 1u);
        transfers.setHost(&transferHost);
        transferHost.phones = [this](std::uint64_t id) {
            return id == device->id() ? device.get() : nullptr;
        };
        browser = std::make_unique<BrowserModel>(*device, device->storages().front(), transfers);
    }

    void TearDown() override {
        closePopups();
        phone->faults().stopHolding();
        settle();
        browser.reset();
        PhoneScene::TearDown();
    }

    // Runs the main thread's work, phone answers included, until nothing is left.
    static void settle() {
        ManualClock::settle();
        QApplication::processEvents();
        ManualClock::settle();
    }
    static void settle(QCoro::Task<> task) {
        [](QCoro::Task<> running) -> QCoro::Task<> { co_await std::move(running); }(std::move(task));
        settle();
    }

    void load() {
        browser->reload();
        settle();
    }

    std::uint32_t addFile(std::string name, std::string_view content) {
        const std::uint32_t handle = phone->addFile(internal, MTPRootHandle, std::move(name), content);
        load();
        return handle;
    }

    std::uint32_t handleOf(std::string_view path) const { return *phone->find(internal, path); }

    mtpkit::MTPObject listed(std::uint32_t handle) const {
        const std::vector<mtpkit::MTPObject> &shown = browser->items();
        const auto found = std::ranges::find(shown, handle, &mtpkit::MTPObject::handle);
        EXPECT_NE(found, shown.end()) << "handle " << handle << " is not listed";
        return found == shown.end() ? mtpkit::MTPObject{} : *found;
    }

    // How often the phone was asked for the bytes of an object, whole or in part.
    int reads() const {
        return static_cast<int>(std::ranges::count_if(phone->commands(), [](const auto &command) {
            return command.operation == mtpkit::MTPOp::getObject ||
                   command.operation == mtpkit::MTPOp::getPartialObject ||
                   command.operation == mtpkit::MTPOp::getPartialObject64;
        }));
    }
    // The objects whose thumbnail the phone was asked for, in the order asked.
    std::vector<std::uint32_t> thumbnailsAsked() const {
        std::vector<std::uint32_t> handles;
        for (const mtpkit::sim::ReceivedCommand &command : phone->commands())
            if (command.operation == mtpkit::MTPOp::getThumb && !command.parameters.empty())
                handles.push_back(command.parameters.front());
        return handles;
    }

    // The menu on show, if any.
    static QMenu *popup() { return qobject_cast<QMenu *>(QApplication::activePopupWidget()); }
    static QStringList titlesOf(const QMenu &menu) {
        QStringList titles;
        for (const QAction *action : menu.actions())
            titles << (action->isSeparator() ? QStringLiteral("-") : action->text());
        return titles;
    }
    static void closePopups() {
        while (QWidget *open = QApplication::activePopupWidget())
            open->close();
    }

    corvane::test::TestTransferHost transferHost;
    TransferManager transfers;
    std::unique_ptr<BrowserModel> browser;
};

} // namespace corvane::test
