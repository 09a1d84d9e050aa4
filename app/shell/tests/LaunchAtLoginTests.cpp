/*
 * Tests how the program starts itself at login through one desktop entry, and how it offers to do
 * so. AutostartEntry turns a program path into the Exec value, writes the file and reads it back;
 * LaunchAtLogin takes its status from that file, keeps the last failure and serves the
 * command-line removal; LoginItemOffer asks once and passes a yes on. The file is the shared
 * state, so a new LaunchAtLogin sees what an earlier one did. The tests run in a temporary XDG
 * home, and the offer tests need settings, agreed terms and a notice presenter in place first.
 */
#include <QSignalSpy>

#include "app/platform/Defaults.h"
#include "app/platform/EventLog.h"
#include "app/shell/AutostartEntry.h"
#include "app/shell/LaunchAtLogin.h"
#include "app/shell/LicenseAgreement.h"
#include "app/shell/LoginItemOffer.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/QtPrinting.h"
#include "testsupport/app/RecordingNoticePresenter.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace corvane;
using Arguments = std::vector<std::string>;

namespace {

// Copies the stream buffer whole, so spaces and line ends come back unchanged. A file that cannot
// be opened gives an empty string, which makes a missing entry fail as a plain mismatch.
std::string contents(const std::filesystem::path &file) {
    std::ifstream in(file);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

class LaunchAtLoginTest : public ::testing::Test {
protected:
    TemporaryXdg xdg;
    // xdg must stay declared above this path: members are built in declaration order, and the path
    // asks xdg for its home folder.
    const std::filesystem::path entry = xdg.home() / "config" / "autostart" / "corvane.desktop";
};

} // namespace

TEST_F(LaunchAtLoginTest, TheEntryLivesInTheAutostartFolder) { EXPECT_EQ(AutostartEntry::file(), entry); }

TEST_F(LaunchAtLoginTest, AnyProgramPathReadsBackExactlyFromTheQuotedExecValue) {
    struct Case {
        const char *path;
        const char *exec; // the value as written; nullptr: not checked
    };
    // Two layers of escaping are at work. Inside the quotes a double quote, dollar sign, backtick
    // or backslash gets a backslash, and then the file's string layer doubles each backslash: a
    // quote ends up as two backslashes and a quote, a single backslash as four. A percent sign is
    // doubled, so %u cannot be taken for a field code. Tabs, line feeds and carriage returns are
    // real control characters in the path and become \t, \n and \r in the value.
    const Case cases[] = {
        {"/usr/bin/corvane", R"("/usr/bin/corvane" --background)"},
        {"/opt/My Apps/corvane", R"("/opt/My Apps/corvane" --background)"},
        {R"(/a"b$c\d%e`f)", R"("/a\\"b\\$c\\\\d%%e\\`f" --background)"},
        {"/tmp/it's here/corvane", R"("/tmp/it's here/corvane" --background)"},
        {"/tmp/%u %f %%/corvane", R"("/tmp/%%u %%f %%%%/corvane" --background)"},
        {"/tmp/tab\there\nline\rfeed/corvane", R"("/tmp/tab\there\nline\rfeed/corvane" --background)"},
        {"/tmp/ünïcødé ☃/corvane", nullptr},
        {"/tmp/\\\\/corvane", nullptr},
        {"/tmp/ ;&|<>*?#()~=/corvane", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const std::string value = AutostartEntry::execValue(c.path);
        if (c.exec)
            EXPECT_EQ(value, c.exec);
        // The round trip is checked even where the written form is not, so the reader has to undo
        // exactly what the writer did.
        EXPECT_EQ(AutostartEntry::arguments(value), (Arguments{c.path, "--background"}));

        AutostartEntry::write(c.path);
        EXPECT_TRUE(AutostartEntry::runs(c.path));
        // The first case's path is a prefix of this one, so a comparison that stopped early would
        // wrongly match.
        EXPECT_FALSE(AutostartEntry::runs("/usr/bin/corvane-other"));
    }
}

TEST_F(LaunchAtLoginTest, MalformedExecValuesStandForNothing) {
    // In order: no closing quote; a lone backslash at the end inside quotes; \q, which the string
    // layer does not know; \\q, which passes the string layer but is no valid escape inside
    // quotes; an argument joined to the closing quote without a space; a field code; a lone
    // percent sign; and a lone backslash at the end without quotes. A single bad spot voids the
    // whole value, so no partial argument list comes back.
    for (const char *value : {R"("/usr/bin/corvane)", R"("/usr/bin/corvane\)", R"("/usr/bin\q/corvane")",
                              R"("/usr/bin\\q/corvane")", R"("/usr/bin/corvane"--background)",
                              "/usr/bin/corvane %f", "/usr/bin/corvane 100%", R"(/usr/bin/corvane\)"}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(AutostartEntry::arguments(value), std::nullopt);
    }
    // The C++ literal holds \s, the string layer's escape for a space. It separates the two
    // arguments here because that layer is decoded before the value is split. Spaces at both ends
    // add no empty arguments.
    EXPECT_EQ(AutostartEntry::arguments("  /usr/bin/corvane\\s --background  "),
              (Arguments{"/usr/bin/corvane", "--background"}));
}

TEST_F(LaunchAtLoginTest, TheEntryIsWrittenWholeAndReadFromItsOwnGroupOnly) {
    AutostartEntry::write("/opt/Corvane/corvane");
    EXPECT_EQ(contents(entry), "[Desktop Entry]\nType=Application\nName=Corvane\n"
                               "Exec=\"/opt/Corvane/corvane\" --background\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(entry.parent_path()), {}), 1)
        << "no temporary file is left";

    // The other group comes first and holds the same Exec line, and the right group has spaces
    // around the equals sign; neither may hide the entry. The temporary stream closes at the end
    // of the statement, so the text is on disk before runs reads it.
    std::ofstream(entry) << "[Desktop Action Other]\nExec=\"/opt/Corvane/corvane\" --background\n"
                            "[Desktop Entry]\nExec = \"/opt/Corvane/corvane\" --background\n";
    EXPECT_TRUE(AutostartEntry::runs("/opt/Corvane/corvane"));
    // With the right group gone, the same Exec line no longer counts, which shows that the match
    // above did not come from the other group.
    std::ofstream(entry) << "[Desktop Action Other]\nExec=\"/opt/Corvane/corvane\" --background\n";
    EXPECT_FALSE(AutostartEntry::runs("/opt/Corvane/corvane"));
    // ExecX begins with Exec, so the key has to be compared whole.
    std::ofstream(entry) << "[Desktop Entry]\nExecX=\"/opt/Corvane/corvane\" --background\n";
    EXPECT_FALSE(AutostartEntry::runs("/opt/Corvane/corvane"));
    // The right program without --background is not the login item: the arguments must match as
    // well as the path.
    std::ofstream(entry) << "[Desktop Entry]\nExec=\"/opt/Corvane/corvane\"\n";
    EXPECT_FALSE(AutostartEntry::runs("/opt/Corvane/corvane"));
}

// Desktops turn an entry off without removing it; only an entry left on counts.
TEST_F(LaunchAtLoginTest, AnEntryHiddenOrSwitchedOffByTheDesktopIsOff) {
    const std::string head =
        "[Desktop Entry]\nType=Application\nExec=\"/opt/Corvane/corvane\" --background\n";
    struct Case {
        const char *extra;
        bool on;
    };
    // Either switch alone turns the entry off, so Hidden=false does not outweigh a disabled GNOME
    // key. The last two cases stay on because the keys stand in another group or in a comment
    // line.
    const Case cases[] = {
        {"", true},
        {"Hidden=true\n", false},
        {"Hidden = true\n", false},
        {"Hidden=false\n", true},
        {"X-GNOME-Autostart-enabled=false\n", false},
        {"X-GNOME-Autostart-enabled=true\n", true},
        {"Hidden=false\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Action Other]\nHidden=true\nX-GNOME-Autostart-enabled=false\n", true},
        {"#Hidden=true\n", true},
    };
    // An output stream creates the file but not its folder, and nothing in this test has written
    // an entry yet.
    std::filesystem::create_directories(entry.parent_path());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.extra);
        std::ofstream(entry) << head << c.extra;
        EXPECT_EQ(AutostartEntry::runs("/opt/Corvane/corvane"), c.on);
        // A new object for each case keeps a status held from the previous text out of the
        // comparison.
        EXPECT_EQ(LaunchAtLogin("/opt/Corvane/corvane").status(),
                  c.on ? LaunchAtLogin::Status::enabled : LaunchAtLogin::Status::notRegistered);
    }

    // Turning it on writes the entry afresh, switched on.
    std::ofstream(entry) << head << "X-GNOME-Autostart-enabled=false\n";
    LaunchAtLogin login("/opt/Corvane/corvane");
    login.setEnabled(true);
    EXPECT_EQ(login.status(), LaunchAtLogin::Status::enabled);
}

TEST_F(LaunchAtLoginTest, ThePathMustBeUtf8) {
    // The byte 0xFF cannot occur in UTF-8. The path is refused before anything reaches the disk,
    // so no half-written entry stays behind.
    EXPECT_THROW(AutostartEntry::write("/tmp/\xff/corvane"), std::invalid_argument);
    EXPECT_FALSE(std::filesystem::exists(entry));
}

TEST_F(LaunchAtLoginTest, TheSwitchTurnsTheEntryOnAndOffAndKeepsAFailure) {
    LaunchAtLogin login("/opt/Corvane/corvane");
    QSignalSpy statusChanges(&login, &LaunchAtLogin::statusChanged);
    QSignalSpy errorChanges(&login, &LaunchAtLogin::errorChanged);
    EXPECT_EQ(login.status(), LaunchAtLogin::Status::notRegistered);

    login.setEnabled(true);
    EXPECT_EQ(login.status(), LaunchAtLogin::Status::enabled);
    // The second object shares nothing with login but the file, so it proves that the state is
    // stored there.
    EXPECT_EQ(LaunchAtLogin("/opt/Corvane/corvane").status(), LaunchAtLogin::Status::enabled);
    EXPECT_EQ(LaunchAtLogin("/opt/Other/corvane").status(), LaunchAtLogin::Status::notRegistered)
        << "an entry for another copy is not this copy's login item";
    login.setEnabled(false);
    EXPECT_EQ(login.status(), LaunchAtLogin::Status::notRegistered);
    EXPECT_FALSE(std::filesystem::exists(entry));
    login.setEnabled(false);
    EXPECT_EQ(login.error(), std::nullopt) << "removing an absent entry is no failure";
    // One signal came from turning the item on and one from turning it off. The repeated
    // switch-off changed nothing and so added none.
    EXPECT_EQ(statusChanges.count(), 2);

    std::filesystem::remove_all(entry.parent_path());
    // A plain file now has the folder's name, so the folder cannot be created and writing the
    // entry fails, even for the super-user.
    std::ofstream(entry.parent_path()) << "not a folder";
    login.setEnabled(true);
    // This is an assertion that ends the test, because the next lines read the error's text.
    ASSERT_TRUE(login.error());
    EXPECT_TRUE(login.error()->startsWith("Couldn't change the login item: "))
        << login.error()->toStdString();
    EXPECT_EQ(login.status(), LaunchAtLogin::Status::notRegistered);
    EXPECT_EQ(errorChanges.count(), 1);
    std::filesystem::remove(entry.parent_path());
    login.setEnabled(true);
    EXPECT_EQ(login.error(), std::nullopt);
    // The success cleared the stored error, and going from an error to none counts as a change
    // too: one signal for the failure, one for the clearing.
    EXPECT_EQ(errorChanges.count(), 2);
}

TEST_F(LaunchAtLoginTest, UnregisteringFromTheCommandLineSucceedsOnlyWhenNoEntryIsLeft) {
    struct Case {
        const char *name;
        std::function<void()> prepare;
        int exitCode;
    };
    const std::filesystem::path autostart = entry.parent_path();
    // An entry that was not there counts as success, since the exit code tells whether one is left
    // and not whether one was removed. The case that cannot be removed puts a non-empty folder at
    // the entry's path, which a plain file removal refuses for every user.
    const Case cases[] = {
        {"no entry", [] {}, 0},
        {"no autostart folder", [&] { std::filesystem::remove_all(autostart); }, 0},
        {"an entry", [] { AutostartEntry::write("/opt/Corvane/corvane"); }, 0},
        {"an entry that cannot be removed", [&] { std::filesystem::create_directories(entry / "inside"); },
         1},
        {"a read-only autostart folder",
         [&] {
             // The entry is written first, because mode 0500 then takes away the right to create
             // or delete names in the folder while still letting it be listed and entered.
             AutostartEntry::write("/opt/Corvane/corvane");
             ::chmod(autostart.c_str(), 0500);
         },
         1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Permission bits do not hold back the super-user, so the removal would succeed there and
        // the expected exit code 1 would be wrong.
        if (std::string(c.name) == "a read-only autostart folder" && ::geteuid() == 0) {
            std::cerr << "Skipped the read-only case: the super-user may write anywhere\n";
            continue;
        }
        // The folder is made before prepare runs, so the case without a folder has to delete it
        // again.
        std::filesystem::create_directories(autostart);
        c.prepare();
        testing::internal::CaptureStderr();
        const int exitCode = LaunchAtLogin::unregisterFromCommandLine();
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(exitCode, c.exitCode);
        if (c.exitCode == 0) {
            EXPECT_EQ(said, "");
            // symlink_status does not follow links, so a link whose target is gone would still
            // count as an entry left behind.
            EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(entry)));
        } else {
            EXPECT_TRUE(said.starts_with("Corvane could not remove its login item " + entry.native() + ": "))
                << said;
            // The failure takes exactly one line, closed by its line feed.
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        }
        ::chmod(autostart.c_str(), 0700);
        // Deleting the entry needs write permission on its folder, which the chmod above has just
        // given back after the read-only case.
        std::filesystem::remove_all(autostart);
    }
}

TEST_F(LaunchAtLoginTest, TheUnregisterOptionCountsOnlyAsAWholeArgument) {
    struct Case {
        std::vector<const char *> arguments;
        bool expected;
    };
    // The search starts after the first argument and takes the option at a later position too, as
    // behind --background. A value after an equals sign or a single leading dash makes it a
    // different argument.
    const Case cases[] = {
        {{"corvane"}, false},
        {{"corvane", "--unregister-login-item"}, true},
        {{"corvane", "--background", "--unregister-login-item"}, true},
        {{"corvane", "--unregister-login-item=1"}, false},
        {{"--unregister-login-item"}, false}, // the program's own name
        {{"corvane", "-unregister-login-item"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.arguments.back());
        // The vector has no closing null pointer as a real argv has, so the count alone marks the
        // end.
        EXPECT_EQ(
            LaunchAtLogin::isUnregisterRequest(static_cast<int>(c.arguments.size()), c.arguments.data()),
            c.expected);
    }
}

namespace {

class LoginItemOfferTest : public LaunchAtLoginTest {
protected:
    // The members are built before this body runs, so defaults can be used here although it is
    // declared further down.
    LoginItemOfferTest() { agreeToTheTerms(); }

    void agreeToTheTerms() {
        // These are the versions in force while the status check brings no newer terms; a lower or
        // absent one holds the offer back.
        defaults->set("licenseAgreementVersion", 1);
        defaults->set("privacyPolicyVersion", 5);
    }
    // Titles come in the order of posting, and an answered notice stays in the list, so a repeated
    // offer would show as a second title.
    QStringList asked() const {
        QStringList titles;
        for (const RecordingNoticePresenter::Record &notice : notices->notices())
            titles.append(notice.title);
        return titles;
    }

    InstalledManualClock clock;
    EventLog::Scope eventLog;
    // The base class has already built xdg, so standardFile lies in the temporary home. The scopes
    // below follow the objects they install, and destruction in reverse order takes them down
    // first.
    std::shared_ptr<Defaults> defaults = std::make_shared<Defaults>(Defaults::standardFile(), &EventLog::add);
    Defaults::Scope installedDefaults{defaults};
    StatusCheck::Scope statusCheck{std::make_shared<StatusCheck>()};
    LicenseAgreement::Scope agreement;
    std::shared_ptr<RecordingNoticePresenter> notices = std::make_shared<RecordingNoticePresenter>();
    Notice::PresenterScope installedNotices{notices};
};

} // namespace

TEST_F(LoginItemOfferTest, TheOfferWaitsForTheTermsAndATrayAndIsMadeOnce) {
    defaults->remove("privacyPolicyVersion");
    LoginItemOffer::offerOnce(true);
    // An offer held back leaves no mark. Marking it here would use up the one chance before the
    // user had seen anything.
    EXPECT_EQ(defaults->value("loginItemOffered"), std::nullopt);

    agreeToTheTerms();
    LoginItemOffer::offerOnce(false);
    EXPECT_EQ(defaults->value("loginItemOffered"), std::nullopt) << "no tray to wait in";
    EXPECT_TRUE(asked().isEmpty());

    LoginItemOffer::offerOnce(true);
    EXPECT_EQ(defaults->boolean("loginItemOffered"), true);
    // The size is asserted first because the next line takes element 0.
    ASSERT_EQ(notices->notices().size(), 1u);
    const RecordingNoticePresenter::Record &offer = notices->notices()[0];
    EXPECT_EQ(offer.title, "Open Corvane when you log in?");
    EXPECT_EQ(offer.message,
              "Corvane waits in the tray and opens by itself when you connect a phone, unlock "
              "it and choose File transfer. For that, it needs to be running, so it can start "
              "quietly when you log in. It lets go of your phone whenever no Corvane window is "
              "open.");
    EXPECT_EQ(offer.buttons, (QStringList{"Open at Login", "Not Now"}));
    EXPECT_EQ(offer.style, Notice::Style::info);

    // The answer is the index of a button: 0 is Open at Login.
    notices->answer(offer.title, 0);
    EXPECT_EQ(LaunchAtLogin().status(), LaunchAtLogin::Status::enabled);
    // The path of the running test program must survive the quoting as well, because that is what
    // the default LaunchAtLogin registers.
    EXPECT_EQ(AutostartEntry::arguments(AutostartEntry::execValue(LaunchAtLogin::runningProgram())),
              (Arguments{LaunchAtLogin::runningProgram().native(), "--background"}));
    LoginItemOffer::offerOnce(true);
    // Some time passes before the last check, so an offer that came with a delay would be noticed
    // too.
    clock->advance(std::chrono::seconds(1));
    EXPECT_EQ(asked(), QStringList{"Open Corvane when you log in?"});
}

TEST_F(LoginItemOfferTest, DecliningOrClosingTheOfferSaysWhereToTurnItOnLater) {
    // 1 is the Not Now button and -1 is closing the notice without a button; both count as a no.
    for (int answer : {1, -1}) {
        SCOPED_TRACE(answer);
        // Without removing the mark the second round would make no offer. The notices of the first
        // round stay recorded, hence the count taken next.
        defaults->remove("loginItemOffered");
        const std::size_t before = notices->notices().size();
        LoginItemOffer::offerOnce(true);
        notices->answer("Open Corvane when you log in?", answer);
        // The offer and the follow-up notice make two: the list grows from 0 to 2, then from 2 to
        // 4.
        ASSERT_EQ(notices->notices().size(), before + 2);
        const RecordingNoticePresenter::Record &later = notices->notices().back();
        EXPECT_EQ(later.title, "You can turn this on later");
        EXPECT_EQ(later.message,
                  "Go to Corvane → Settings → General and turn on Open Corvane when you log in.");
        EXPECT_EQ(later.buttons, QStringList{"OK"});
        notices->answer(later.title, 0);
        EXPECT_EQ(LaunchAtLogin().status(), LaunchAtLogin::Status::notRegistered);
    }
}

TEST_F(LoginItemOfferTest, AnItemAlreadyOnIsNotOfferedAndAFailedOneIsOnlyLogged) {
    LaunchAtLogin().setEnabled(true);
    LoginItemOffer::offerOnce(true);
    // The mark is set although nothing was asked, so turning the item off later does not bring the
    // offer up.
    EXPECT_EQ(defaults->boolean("loginItemOffered"), true);
    EXPECT_TRUE(asked().isEmpty());

    // Puts a file where the folder belongs, so the yes below cannot be carried out.
    std::filesystem::remove_all(entry.parent_path());
    std::ofstream(entry.parent_path()) << "not a folder";
    defaults->remove("loginItemOffered");
    LoginItemOffer::offerOnce(true);
    notices->answer("Open Corvane when you log in?", 0);
    // The offer is still the only notice, so the failure was not shown to the user; its text is
    // the last event in the log.
    EXPECT_EQ(asked(), QStringList{"Open Corvane when you log in?"});
    ASSERT_FALSE(EventLog::events().empty());
    EXPECT_TRUE(EventLog::events().back().message.startsWith("Couldn't change the login item: "));
}
