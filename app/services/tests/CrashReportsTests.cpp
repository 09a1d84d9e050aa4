// Our own crash reports: the handler that writes them, which of them the package carries,
// and the offer made once for each new one.
#include "app/appmodel/tests/AppModelFixture.h"
#include "app/browser/tests/ScriptedPanelRunner.h"
#include "app/services/CrashReporter.h"
#include "app/services/Diagnostics.h"
#include "app/transfers/LocalFile.h"
#include "testsupport/app/Finish.h"

#include "MTPKit/runtime/SerialQueue.h"

#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string_view>

// Tests crash reports from both ends. The first half puts files with chosen names and dates into
// the reports folder and checks which are picked, and how the date kept under lastSeen decides
// whether a notice is shown. The second half lets real processes die: a forked child for a raised
// signal and an uncaught exception, and a newly executed copy of the program for a stack overflow
// on a queue's thread. The parent then reads the wait status and the report left behind.
extern char **environ;

namespace corvane::test {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The key under which the modification date of the newest report already noted is kept.
const QString lastSeen = QStringLiteral("lastCrashReportSeen");

class CrashReportsTest : public AppModelTest {
protected:
    CrashReportsTest() { fs::create_directories(folder); }

    // A report modified `age` before now, to the nanosecond.
    fs::path report(const std::string &name, std::chrono::nanoseconds age,
                    const std::string &text = "report") {
        const fs::path file = folder / name;
        // The temporary stream is closed when this statement ends, so the date set next is not
        // overwritten by a late write.
        std::ofstream(file) << text;
        touch(file, clock->now() - age);
        return file;
    }
    static void touch(const fs::path &file, mtpkit::Date when) {
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch());
        // The first entry leaves the access time as it is; the second splits the nanoseconds since
        // the epoch. 1'500'000'000 ns, for example, become 1 s and 500'000'000 ns.
        const struct timespec times[2] = {
            {0, UTIME_OMIT},
            {std::time_t(since.count() / 1'000'000'000), long(since.count() % 1'000'000'000)}};
        // A failed ASSERT returns from touch() alone, and it needs a function returning void,
        // which is why this is not written inside report().
        ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << file;
    }
    static std::vector<std::string> names(const std::vector<fs::path> &files) {
        std::vector<std::string> found;
        for (const fs::path &file : files)
            found.push_back(file.filename().string());
        return found;
    }
    std::vector<QString> askedTitles() const {
        std::vector<QString> titles;
        for (const RecordingNoticePresenter::Record &notice : notices->notices())
            titles.push_back(notice.title);
        return titles;
    }

    const fs::path folder = Diagnostics::crashReportsFolder();
    // Declared before the scope below, which is initialised from it.
    std::shared_ptr<ScriptedPanelRunner> panels = std::make_shared<ScriptedPanelRunner>();
    PanelRunner::Scope installedPanels{panels};
};

} // namespace

TEST_F(CrashReportsTest, TheFolderIsOursInTheDataFolder) {
    EXPECT_EQ(folder, xdg.home() / "data" / "Corvane" / "Crash Reports");
}

TEST_F(CrashReportsTest, TheFiveNewestOfOurReportsFromTheLast30DaysAreTaken) {
    report("Corvane-2026-01-01-000000-1.crash", 1h);
    report("Corvane_a.ips", 2h);
    report("Corvane.hang", 3h);
    report("Corvane x.diag", 4h);
    report("Corvane-5.crash", 5h);
    report("Corvane-6.crash", 6h); // the sixth
    // Exactly 30 days old is already too old; the next test shows that one nanosecond less still
    // counts.
    report("Corvane-old.crash", 24h * 30);
    // These four are newer than the reports above, so if a name were wrongly accepted it would
    // head the list and push out an expected one.
    report("Other-1.ips", 1min);
    report("corvane-lower.crash", 1min);
    report("Corvane.txt", 1min);
    report("Corvane.crash.bak", 1min);
    // Named like the newest reports, but none of them a regular file.
    fs::create_symlink(folder / "Corvane_a.ips", folder / "Corvane-link.crash");
    fs::create_directory(folder / "Corvane-folder.crash");
    ASSERT_EQ(::mkfifo((folder / "Corvane-fifo.crash").c_str(), 0600), 0);

    EXPECT_EQ(names(Diagnostics::recentCrashReports()),
              (std::vector<std::string>{"Corvane-2026-01-01-000000-1.crash", "Corvane_a.ips", "Corvane.hang",
                                        "Corvane x.diag", "Corvane-5.crash"}));
}

TEST_F(CrashReportsTest, ReportsOfOneDateComeByNameAndTheOldestDayIsLeftOut) {
    // Written in the opposite order to the one expected, so the order of creation cannot produce
    // the result by chance. Both have the same date, which leaves the name to decide.
    report("Corvane-b.crash", 1h);
    report("Corvane-a.crash", 1h);
    report("Corvane-edge.crash", 24h * 30 - 1ns);

    EXPECT_EQ(names(Diagnostics::recentCrashReports()),
              (std::vector<std::string>{"Corvane-a.crash", "Corvane-b.crash", "Corvane-edge.crash"}));
    // A missing folder counts as one without reports and raises no error.
    fs::remove_all(folder);
    EXPECT_TRUE(Diagnostics::recentCrashReports().empty());
}

TEST_F(CrashReportsTest, TheFirstLookOnlyNotesTheNewestReport) {
    Diagnostics::offerAfterCrash(*model);
    ManualClock::settle();
    EXPECT_EQ(defaults->date(lastSeen), std::nullopt) << "no report, nothing noted";

    // The odd 123 ns make the comparison below fail if the date loses its nanoseconds on the way
    // through the defaults.
    const fs::path first = report("Corvane-1.crash", 10min + 123ns);
    Diagnostics::offerAfterCrash(*model);
    ManualClock::settle();

    EXPECT_EQ(defaults->date(lastSeen), LocalFile::stat(first)->modified);
    EXPECT_TRUE(notices->notices().empty());
}

TEST_F(CrashReportsTest, ANewerReportIsOfferedOnceAndExportingAsksWhereToSave) {
    // Notes the older report as seen, which puts the model past its first look; from here on a
    // newer report leads to an offer.
    defaults->setDate(lastSeen, LocalFile::stat(report("Corvane-1.crash", 2h))->modified);
    const fs::path newer = report("Corvane-2.crash", 1h + 1ns);

    Diagnostics::offerAfterCrash(*model);
    ManualClock::settle();
    ASSERT_EQ(notices->openTitles(), QStringList{"Corvane quit unexpectedly"});
    const RecordingNoticePresenter::Record &offer = notices->notices().front();
    EXPECT_EQ(offer.message, "You can export a diagnostics package to send to support. It includes the crash "
                             "report, with your user name, serial numbers and file names left out.");
    EXPECT_EQ(offer.buttons, (QStringList{"Export Diagnostics…", "Not Now"}));
    EXPECT_EQ(offer.style, Notice::Style::info);
    // The date is noted as soon as the offer is shown, before any button is pressed, so an offer
    // left unanswered is not repeated either.
    EXPECT_EQ(defaults->date(lastSeen), LocalFile::stat(newer)->modified);

    notices->answer("Corvane quit unexpectedly", 0);
    ManualClock::settle();
    ASSERT_EQ(panels->shown.size(), 1u);
    EXPECT_TRUE(panels->shown[0].panel.saves);

    // The next start: the same report is not offered again.
    Diagnostics::offerAfterCrash(*model);
    // Answered notices stay in the record, so a count of 1 means that no second offer was posted.
    ManualClock::settle();
    EXPECT_EQ(notices->notices().size(), 1u);
}

TEST_F(CrashReportsTest, NotNowEndsTheOfferAndAnExportCarryingTheReportNotesIt) {
    defaults->setDate(lastSeen, clock->now() - 3h);
    report("Corvane-1.crash", 2h);
    Diagnostics::offerAfterCrash(*model);
    ManualClock::settle();
    notices->answer("Corvane quit unexpectedly", 1);
    ManualClock::settle();
    EXPECT_TRUE(panels->shown.empty());

    // A crash exported before its offer came is not offered afterwards.
    const fs::path newest = report("Corvane-2.crash", 1h + 7ns);
    // The package carries the newest report and moves the noted date up to it, which is why the
    // next look finds nothing newer.
    finish(Diagnostics::writePackage(xdg.home() / "package.zip", *model));
    EXPECT_EQ(defaults->date(lastSeen), LocalFile::stat(newest)->modified);
    Diagnostics::offerAfterCrash(*model);
    ManualClock::settle();
    EXPECT_EQ(notices->notices().size(), 1u);
}

// --- The handler, in a child process: the test process never installs it for itself ---

namespace {

// One way to die and what it must leave behind. `what` also becomes part of the test's name, so it
// may hold only letters, digits and underscores.
struct Crash {
    const char *what;
    void (*crash)();
    int signal;
    const char *line; // a line the report holds
};

// GoogleTest finds this through the namespace of Crash and would otherwise print the bytes of the
// struct.
void PrintTo(const Crash &crash, std::ostream *out) { *out << crash.what; }

// Leaving escapeNoexcept() ends in std::terminate, which aborts; hence SIGABRT is expected, with
// the exception's type named in the report.
[[noreturn]] void throwUncaught() { throw std::length_error("too long"); }
// Nothing above catches what leaves a function that may not throw.
void escapeNoexcept() noexcept { throwUncaught(); }

// Does not create the folder: the child has to, and the test checks the permissions it gets.
class CrashWriterTest : public ::testing::TestWithParam<Crash> {
protected:
    TemporaryXdg xdg;
    const fs::path folder = xdg.home() / "data" / "Corvane" / "Crash Reports";
};

} // namespace

TEST_P(CrashWriterTest, AFatalSignalLeavesOneReportAndTheProcessDiesOfIt) {
    const Crash &crash = GetParam();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never return into the test runner. If the crash function came back, the exit
    // code 0 would fail the WIFSIGNALED check in the parent.
    if (child == 0) {
        CrashReporter::install(folder, QStringLiteral("2.1"), QStringLiteral("dev-ABCDE"));
        crash.crash();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Dying of the signal is required, not merely exiting after the report. For a raised signal
    // the handler must see to that itself, because raise() would simply return once the handler
    // did.
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), crash.signal);

    std::vector<fs::path> reports;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        reports.push_back(entry.path());
    ASSERT_EQ(reports.size(), 1u);
    const std::string name = reports[0].filename().string();
    EXPECT_TRUE(name.starts_with("Corvane-") && name.ends_with("-" + std::to_string(child) + ".crash"))
        << name;
    // Pins the length of the time stamp without knowing the time: the pattern has 32 characters,
    // so process 4242 must give a name of 36.
    EXPECT_EQ(name.size(),
              std::string("Corvane-2026-01-01-000000-.crash").size() + std::to_string(child).size());
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    QFile file(QString::fromStdString(reports[0].string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith("Corvane crash report\n")) << text.toStdString();
    EXPECT_TRUE(text.contains(QString::fromUtf8(crash.line))) << text.toStdString();
    EXPECT_TRUE(text.contains("\nVersion: 2.1\nBuild: dev-ABCDE\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("\nBacktrace:\n")) << text.toStdString();
    // Takes everything after the heading; more than two line ends means at least three lines of
    // backtrace.
    EXPECT_GT(text.section("\nBacktrace:\n", 1).count(u'\n'), 2) << text.toStdString();
}

// --- A crash on a thread of our own, in a fresh copy of this program ---

namespace {

// Set in the copy that crashes: the folder its reports go to.
const char *const crashingCopy = "CORVANE_CRASHING_COPY";

// Read on every call, so the compiler cannot see that the recursion never ends.
volatile bool goDeeper = true;

// Each call takes at least 16 KiB, so a stack of 8 MiB is used up after about 512 calls. Adding
// frame[0] after the inner call keeps it from being a tail call, which could be turned into a loop
// that needs no stack.
int overflowTheStack(int depth) {
    volatile char frame[16 * 1024];
    frame[0] = char(depth);
    return goDeeper ? overflowTheStack(depth + 1) + frame[0] : frame[0];
}

// Runs this test again in a copy of the program that crashes, and returns its wait status.
// A sanitizer gives each thread a signal stack of its own; the copy runs without them, as
// the program runs for its users.
int runCrashingCopy(const fs::path &folder) {
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    // Owns the texts that the two pointer lists below refer to, so it must not change or go away
    // before execve. The added sanitizer option comes after those already set.
    std::vector<std::string> strings{
        "/proc/self/exe", std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name(),
        std::string(crashingCopy) + "=" + folder.string(),
        "ASAN_OPTIONS=" + qEnvironmentVariable("ASAN_OPTIONS").toStdString() + ":use_sigaltstack=0"};
    std::vector<char *> arguments{strings[0].data(), strings[1].data(), nullptr};
    std::vector<char *> environment{strings[2].data(), strings[3].data()};
    // The old ASAN_OPTIONS is dropped, as the list already holds its replacement and a name should
    // occur once.
    for (char **variable = environ; *variable != nullptr; ++variable)
        if (!std::string_view(*variable).starts_with("ASAN_OPTIONS="))
            environment.push_back(*variable);
    environment.push_back(nullptr);
    const pid_t child = ::fork();
    // All lists were built before the fork, so the child makes nothing but system calls; another
    // thread might have held the allocator's lock at that moment. If execve fails, the exit code
    // 127 shows up in the parent as a process not ended by a signal.
    if (child == 0) {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, STDOUT_FILENO);
        ::execve(arguments[0], arguments.data(), environment.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

} // namespace

TEST(CrashOnOurThreads, AStackOverflowOnAQueueThreadLeavesAReport) {
    // The variable is set only in the copy, which takes this branch and never reaches the checks
    // below. The main thread sleeps while the queue's thread overflows; if nothing crashes within
    // 30 seconds, it exits with 0 and the parent's check fails.
    if (const char *folder = std::getenv(crashingCopy)) {
        CrashReporter::install(folder, QStringLiteral("2.1"), QStringLiteral("ABCDE"));
        mtpkit::SerialQueue writer("Corvane.Writer");
        writer.post([] { overflowTheStack(0); });
        ::sleep(30);
        ::_exit(0);
    }
    TemporaryXdg xdg;
    const fs::path folder = xdg.home() / "Crash Reports";

    const int status = runCrashingCopy(folder);

    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::vector<fs::path> reports;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        reports.push_back(entry.path());
    // With the thread's stack used up, a handler can run only on an alternate signal stack, and
    // each thread needs one of its own. A report here shows that the queue's thread had one.
    ASSERT_EQ(reports.size(), 1u) << "the handler ran on the queue's thread";
    QFile file(QString::fromStdString(reports[0].string()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().startsWith("Corvane crash report\nSignal: 11 (SIGSEGV)\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashWriterTest,
    ::testing::Values(Crash{"raised", [] { ::raise(SIGSEGV); }, SIGSEGV, "Signal: 11 (SIGSEGV)\n"},
                      Crash{"uncaught", escapeNoexcept, SIGABRT, "Uncaught exception: std::length_error\n"}),
    [](const ::testing::TestParamInfo<Crash> &info) { return std::string(info.param.what); });

} // namespace corvane::test
