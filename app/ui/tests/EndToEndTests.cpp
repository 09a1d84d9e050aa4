// The whole application, as main() builds it, against a phone served by the virtual phone
// tool in a process of its own, driven through its window's widgets.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QTreeView>

#include "app/appmodel/AppModel.h"
#include "app/phones/VirtualPhoneDiscovery.h"
#include "app/platform/Defaults.h"
#include "app/platform/DeviceCall.h"
#include "app/platform/Folders.h"
#include "app/services/StatusCheck.h"
#include "app/services/Updater.h"
#include "app/shell/LicenseAgreement.h"
#include "app/shell/tests/AgreedTerms.h"
#include "app/transfers/TransferItem.h"
#include "app/ui/browser/BrowserView.h"
#include "app/ui/browser/BrowserWindow.h"
#include "app/ui/browser/ContentView.h"
#include "app/ui/browser/SidebarView.h"
#include "app/ui/browser/StorageRow.h"
#include "app/ui/files/FileListModel.h"
#include "app/ui/files/FileTableView.h"
#include "app/ui/shell/CorvaneApp.h"
#include "testsupport/app/RunUntil.h"
#include "testsupport/app/TemporaryXdg.h"
#include "testsupport/phone/GeneratedContent.h"
#include "testsupport/phone/VirtualPhoneProcess.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>

using namespace corvane;
using corvane::test::runUntil;
namespace fs = std::filesystem;

namespace {

// How long anything may take: a sanitized build on a busy machine is slow, and every wait
// ends as soon as what it waits for has happened.
constexpr int patience = 30'000;

constexpr std::uint64_t mebibyte = 1024 * 1024;
// The phone dies once this much has gone to the computer: the folder's large file is
// well under way then, far beyond the few kilobytes of browsing.
constexpr std::uint64_t deathAt = 6 * mebibyte;

std::string generated(std::uint64_t size, std::uint64_t seed) {
    std::string bytes(size, '\0');
    mtpkit::sim::GeneratedContent(size, seed)
        .read(0, std::span(reinterpret_cast<std::uint8_t *>(bytes.data()), bytes.size()));
    return bytes;
}

void write(const fs::path &file, const std::string &bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

std::string contents(const fs::path &file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Everything under `folder`, as paths relative to it.
std::set<fs::path> tree(const fs::path &folder) {
    std::set<fs::path> found;
    for (const fs::directory_entry &entry : fs::recursive_directory_iterator(folder))
        found.insert(fs::relative(entry.path(), folder));
    return found;
}

// A short folder of its own in /tmp: the phone's socket paths stop at 108 bytes.
class Scratch {
public:
    Scratch() {
        char name[] = "/tmp/cve2eXXXXXX";
        path = ::mkdtemp(name);
    }
    ~Scratch() { fs::remove_all(path); }
    Scratch(const Scratch &) = delete;
    Scratch &operator=(const Scratch &) = delete;

    fs::path path;
};

// Points the application's phone discovery at a folder for the test's life.
class VirtualPhonesFolder {
public:
    explicit VirtualPhonesFolder(const fs::path &folder) {
        qputenv(VirtualPhoneDiscovery::environmentVariable, QByteArray::fromStdString(folder.string()));
    }
    ~VirtualPhonesFolder() { qunsetenv(VirtualPhoneDiscovery::environmentVariable); }
    VirtualPhonesFolder(const VirtualPhonesFolder &) = delete;
    VirtualPhonesFolder &operator=(const VirtualPhonesFolder &) = delete;
};

class EndToEnd : public ::testing::Test {
protected:
    EndToEnd() {
        write(storage / "Documents" / "Trips" / "Packing list.txt", "passport\ncharger\n");
        write(storage / "Documents" / "Trips" / "clip.bin", clip);
        write(storage / "Documents" / "Readme.txt", "A phone of the test\n");
        fs::create_directories(storage / "Music");
        fs::create_directories(downloads);
        fs::create_directories(phones);
        write(postcard, "Greetings from the computer\n");
    }
    // The phone goes while the application still runs, and the model sees it go: the first
    // model a process makes is kept for the rest of it, and one with a phone still to report
    // would report it in a later test. The application's model then ends after the
    // application, and what it stopped ends at the next turns of the event loop.
    ~EndToEnd() override {
        if (app) {
            phone.reset();
            EXPECT_TRUE(runUntil([&] { return app->model().devices().empty(); }, patience));
        }
        app.reset();
        installedModel.reset();
        EXPECT_TRUE(runUntil([] { return deviceCallsInFlight() == 0; }, patience));
    }

    // Starts the phone, always with the same folders and identity; with `dieAt` it kills
    // itself once that many bytes have gone to the computer.
    void startPhone(std::optional<std::uint64_t> dieAt = std::nullopt) {
        std::vector<std::string> arguments{"--storage",      "Internal shared storage=" + storage.string(),
                                           "--manufacturer", "Corvane",
                                           "--product",      "Test Phone",
                                           "--serial",       "ENDTOEND1"};
        if (dieAt) {
            arguments.push_back("--die-at");
            arguments.push_back(std::to_string(*dieAt));
        }
        phone.reset();
        phone.emplace(phones / "one", arguments);
    }

    static BrowserWindow *mainWindow() {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *window = qobject_cast<BrowserWindow *>(widget);
                window != nullptr && window->role().kind == WindowRole::Kind::main)
                return window;
        return nullptr;
    }

    static FileTableView *table(ContentView &content) {
        BrowserView *browser = content.browserView();
        return browser != nullptr && browser->isVisible() ? browser->tableView() : nullptr;
    }

    // The row of the shown folder's object called `name`, once the list shows it.
    static QModelIndex row(ContentView &content, const std::string &name) {
        FileTableView *list = table(content);
        if (list == nullptr || !list->isVisible())
            return {};
        const FileListModel &rows = list->rows();
        for (int at = 0; at < rows.rowCount(); ++at) {
            const QModelIndex index = rows.index(at, 0);
            if (const mtpkit::MTPObject *object = rows.object(index);
                object != nullptr && object->name == name)
                return list->visualRect(index).isEmpty() ? QModelIndex() : index;
        }
        return {};
    }

    // Clicks the phone's storage in the sidebar, then opens each folder of `path` in the list
    // with a double click, from the storage's top.
    static void browseTo(ContentView &content, const std::vector<std::string> &path) {
        ASSERT_TRUE(runUntil([&] { return !content.sidebar()->storageRows().empty(); }, patience));
        StorageRow *storageRow = content.sidebar()->storageRows().front();
        QTest::mouseClick(storageRow, Qt::LeftButton);
        open(content, path);
    }

    // Opens each folder of `path` in the list with a double click, from the folder shown.
    static void open(ContentView &content, const std::vector<std::string> &path) {
        for (const std::string &folder : path) {
            ASSERT_TRUE(runUntil([&] { return row(content, folder).isValid(); }, patience)) << folder;
            FileTableView *list = table(content);
            const QPoint at = list->visualRect(row(content, folder)).center();
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
            ASSERT_TRUE(runUntil(
                [&] {
                    const BrowserModel::Path &shown = content.browserView()->browser().path();
                    return !shown.empty() &&
                           content.browserView()->browser().currentTitle() == QString::fromStdString(folder);
                },
                patience))
                << folder;
        }
    }

    // Answers the next file dialog with `file` and a click on its accept button.
    static void answerFileDialog(const fs::path &file) {
        auto *poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, file] {
            auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
            if (dialog == nullptr || !dialog->isVisible())
                return;
            poll->deleteLater();
            dialog->selectFile(QString::fromStdString(file.string()));
            QPushButton *accept = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open);
            QTest::mouseClick(accept, Qt::LeftButton);
        });
        poll->start(20);
    }

    const std::vector<std::shared_ptr<TransferItem>> &items() const {
        return app->model().transfers().items();
    }

    TemporaryXdg xdg;
    Scratch scratch;
    const fs::path phones = scratch.path / "p";
    const fs::path storage = scratch.path / "s";
    const fs::path downloads = scratch.path / "d";
    const fs::path postcard = scratch.path / "u" / "Postcard.txt";
    const std::string clip = generated(12 * mebibyte + 777, 5);
    VirtualPhonesFolder phonesFolder{phones};
    std::optional<mtpkit::sim::VirtualPhoneProcess> phone;
    // The application takes the process's model, made once and never ended: one an earlier
    // test made would look for phones where that test had them. The slot is emptied so the
    // application makes its own, once the phones' folder is named.
    std::optional<AppModel::Scope> installedModel{std::in_place, nullptr};
    std::optional<CorvaneApp> app;
};

TEST_F(EndToEnd, AFolderDownloadCutByThePhoneDyingResumesWhenItReturnsAndAFileUploadsToIt) {
    startPhone(deathAt);
    app.emplace(QStringList{QStringLiteral("corvane")});
    ASSERT_TRUE(app->isFirstCopy());
    test::agreeToTerms();
    Defaults::shared().set(QStringLiteral("downloadFolder"), downloads.string());
    ASSERT_TRUE(LicenseAgreement::isAccepted());
    app->launch();
    EXPECT_TRUE(Updater::shared().isStarted());
    EXPECT_TRUE(StatusCheck::shared().isStarted());

    BrowserWindow *window = mainWindow();
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    auto *content = qobject_cast<ContentView *>(window->centralWidget());
    ASSERT_NE(content, nullptr);

    // To Documents, then the Trips folder selected and downloaded from the toolbar.
    browseTo(*content, {"Documents"});
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(runUntil([&] { return row(*content, "Trips").isValid(); }, patience));
    FileTableView *list = table(*content);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(row(*content, "Trips")).center());
    QToolBar *toolbar = content->browserView()->toolbar();
    const QList<QAction *> actions = toolbar->actions();
    const auto download = std::ranges::find(actions, QStringLiteral("Download"), &QAction::text);
    ASSERT_NE(download, actions.end());
    ASSERT_TRUE(runUntil([&] { return (*download)->isEnabled(); }, patience));
    QTest::mouseClick(toolbar->widgetForAction(*download), Qt::LeftButton);

    // The phone dies in the middle of the large file, which is not there yet.
    const auto cut = [&] {
        return std::ranges::any_of(items(), [](const std::shared_ptr<TransferItem> &item) {
            return item->interruptedByDisconnect() && !item->state().isActive();
        });
    };
    ASSERT_TRUE(runUntil(cut, patience));
    EXPECT_FALSE(fs::exists(downloads / "Trips" / "clip.bin"));

    // Plugged in again as it was: the download carries on where it was cut.
    startPhone();
    const auto finished = [&] {
        return !items().empty() &&
               std::ranges::all_of(items(), [](const std::shared_ptr<TransferItem> &item) {
                   return item->state() == TransferItem::State::completed();
               });
    };
    ASSERT_TRUE(runUntil(finished, patience)) << items().size();
    EXPECT_TRUE(std::ranges::any_of(items(), [](const std::shared_ptr<TransferItem> &item) {
        return item->resumedFrom() > 0;
    })) << "carried on rather than started again";
    EXPECT_TRUE(contents(downloads / "Trips" / "clip.bin") == clip);
    EXPECT_EQ(contents(downloads / "Trips" / "Packing list.txt"), "passport\ncharger\n");
    EXPECT_EQ(tree(downloads), (std::set<fs::path>{"Trips", "Trips/Packing list.txt", "Trips/clip.bin"}))
        << "no partial file is left";
    // Nor any entry in the journal of partial downloads, once it has been written.
    const fs::path journal = Folders::applicationSupport() / "Corvane" / "Partial Downloads.json";
    EXPECT_TRUE(runUntil(
        [&] {
            const nlohmann::json written = nlohmann::json::parse(contents(journal), nullptr, false);
            return written.is_object() &&
                   written.value("entries", nlohmann::json()) == nlohmann::json::array();
        },
        patience));

    // The window came back to the folder it showed; a file of this computer is uploaded
    // through the menu's Upload into a folder below it.
    ASSERT_TRUE(runUntil(
        [&] {
            return content->browserView() != nullptr &&
                   content->browserView()->browser().currentTitle() == QStringLiteral("Documents");
        },
        patience));
    open(*content, {"Trips"});
    if (HasFatalFailure())
        return;
    const std::size_t before = items().size();
    answerFileDialog(postcard);
    QTest::keyClick(window, Qt::Key_U, Qt::ControlModifier);
    ASSERT_TRUE(runUntil(
        [&] {
            return items().size() > before && items().back()->state() == TransferItem::State::completed();
        },
        patience));
    EXPECT_EQ(contents(storage / "Documents" / "Trips" / "Postcard.txt"), contents(postcard));
    // The folder shown learns of the file from the upload itself, a moment after it ends.
    EXPECT_TRUE(runUntil([&] { return row(*content, "Postcard.txt").isValid(); }, patience));

    // Quit from the menu: the event loop ends as the application's does, and the model
    // quits with it.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    QTimer::singleShot(0, window, [window] { QTest::keyClick(window, Qt::Key_Q, Qt::ControlModifier); });
    QTimer tooLong;
    tooLong.callOnTimeout([] { QCoreApplication::exit(1); });
    tooLong.start(patience);
    EXPECT_EQ(QApplication::exec(), 0);
}

} // namespace
