/*
 * Checks FileReader and FileWriter against the real file system: the FileOpenError a failed open
 * throws, emptying and appending, closing, and calls cut short by a signal. The signal tests use
 * pipes: pathOf() lets a handle open a pipe end by name, and SignalInterruption sends the signal
 * from a helper thread, then supplies what the call waits for. Tests that need a mount or an
 * ordinary user skip themselves where they can't have it.
 */
#include "app/transfers/FileOpenError.h"
#include "app/transfers/FileReader.h"
#include "app/transfers/FileWriter.h"

#include "testsupport/app/PrivateMountNamespace.h"
#include "testsupport/app/QtPrinting.h"

#include "MTPKit/tests/TemporaryFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <pthread.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace corvane;
using mtpkit::test::TemporaryFolder;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytesOf(const std::string &text) { return {text.begin(), text.end()}; }

// Sets the process's file-creation mask for one scope.
class UmaskScope {
public:
    // umask() returns the mask it replaces. The mask belongs to the whole process, so files
    // created by other threads are affected too until the scope ends.
    explicit UmaskScope(mode_t mask) : saved(::umask(mask)) {}
    ~UmaskScope() { ::umask(saved); }

private:
    mode_t saved;
};

// Interrupts one blocking system call of the test's thread with a signal whose handler
// is installed without SA_RESTART, so the call fails with EINTR unless the code under
// test repeats it. `whileInterrupted` runs on a helper thread once the handler has run,
// to give the blocked call what it waits for.
class SignalInterruption {
public:
    SignalInterruption() {
        struct sigaction action {};
        // Without captures the lambda converts to the plain function pointer sigaction wants,
        // which is why the counter is static. It is atomic because the handler and the helper
        // thread both use it.
        action.sa_handler = [](int) { ++handled; };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        ::sigaction(SIGUSR1, &action, &saved);
    }
    // SIGUSR1's default action ends the process, so the object has to outlive the signal it sends.
    ~SignalInterruption() { ::sigaction(SIGUSR1, &saved, nullptr); }

    // Runs `blockingCall` on this thread; once it is blocked in `syscallNumber`, a signal
    // interrupts it and then `whileInterrupted` runs. Returns whether the signal arrived.
    bool interrupt(long syscallNumber, const std::function<void()> &blockingCall,
                   const std::function<void()> &whileInterrupted) {
        handled = 0;
        const pthread_t caller = ::pthread_self();
        // /proc names threads by their kernel ID, while pthread_kill() takes a pthread_t, so both
        // are needed.
        const pid_t callerID = static_cast<pid_t>(::syscall(SYS_gettid));
        bool signalled = false;
        std::thread helper([&] {
            // If the wait gives up after 30 s, neither the signal nor `whileInterrupted` follows,
            // and `signalled` stays false.
            if (!waitUntilBlocked(callerID, syscallNumber))
                return;
            ::pthread_kill(caller, SIGUSR1);
            // The handler must have run before `whileInterrupted` supplies anything; otherwise the
            // call could end normally and the test would show nothing.
            signalled = waitFor([] { return handled > 0; });
            whileInterrupted();
        });
        // An exception is kept until the helper is joined: destroying a joinable std::thread would
        // terminate the process.
        std::exception_ptr failure;
        try {
            blockingCall();
        } catch (...) {
            failure = std::current_exception();
        }
        helper.join();
        if (failure)
            std::rethrow_exception(failure);
        // Read after the join, so the helper's write to `signalled` is complete and there is no
        // race.
        return signalled && handled == 1;
    }

private:
    static bool waitFor(const std::function<bool()> &condition) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::yield();
        }
        return true;
    }

    // The kernel shows the system call a thread is blocked in as the first number of its
    // "syscall" file.
    static bool waitUntilBlocked(pid_t thread, long syscallNumber) {
        const std::string file = "/proc/self/task/" + std::to_string(thread) + "/syscall";
        return waitFor([&] {
            long number = -1;
            std::ifstream(file) >> number;
            return number == syscallNumber;
        });
    }

    static inline std::atomic<int> handled = 0;
    struct sigaction saved {};
};

// A path that opens the given end of a pipe anew, so the handles open it by name.
fs::path pathOf(int pipeEnd) { return "/proc/self/fd/" + std::to_string(pipeEnd); }

} // namespace

TEST(FileHandleOpen, AFailureKeepsItsCodeAndPathAndTellsTheRealCause) {
    TemporaryFolder folder;
    // A plain file used as a folder gives ENOTDIR, a link to itself ELOOP, and 300 characters
    // exceed the 255 bytes Linux usually allows in a file name.
    TemporaryFolder::write(folder / "file", "x");
    fs::create_symlink("loop", folder / "loop");
    const std::string tooLong(300, 'n');
    struct Case {
        fs::path path;
        bool writing;
        int cause;
        QString description;
    };
    const Case cases[] = {
        {folder / "missing/new.jpg", true, ENOENT,
         "“new.jpg” couldn't be opened for writing: No such file or directory"},
        {folder / "file/new.jpg", true, ENOTDIR, "“new.jpg” couldn't be opened for writing: Not a directory"},
        {folder.path(), true, EISDIR,
         QString("“%1” couldn't be opened for writing: Is a directory")
             .arg(QString::fromStdString(folder.path().filename()))},
        {folder / tooLong, true, ENAMETOOLONG,
         QString("“%1” couldn't be opened for writing: File name too long")
             .arg(QString::fromStdString(tooLong))},
        {folder / "missing.jpg", false, ENOENT,
         "“missing.jpg” couldn't be opened: No such file or directory"},
        {folder / "loop", false, ELOOP, "“loop” couldn't be opened: Too many levels of symbolic links"},
        {folder / "file/x", false, ENOTDIR, "“x” couldn't be opened: Not a directory"},
        // A name's line break shows as what it is, not as a second line of the message.
        {folder / "two\nlines.jpg", false, ENOENT,
         "“two‹U+000A›lines.jpg” couldn't be opened: No such file or directory"},
    };
    for (const Case &c : cases) {
        try {
            if (c.writing)
                FileWriter(c.path, false);
            else
                FileReader{c.path};
            ADD_FAILURE() << c.path << " opened";
        } catch (const FileOpenError &error) {
            // The code tells only whether reading or writing was wanted: a missing folder and an
            // overlong name both give fileWriteNoPermission. The real reason is in cause().
            EXPECT_EQ(error.code(), c.writing ? FileOpenError::Code::fileWriteNoPermission
                                              : FileOpenError::Code::fileReadNoPermission)
                << c.path;
            EXPECT_EQ(static_cast<int>(error.code()), c.writing ? 513 : 257);
            EXPECT_EQ(error.path(), c.path);
            EXPECT_EQ(error.cause(), std::error_code(c.cause, std::generic_category())) << c.path;
            EXPECT_EQ(error.description(), c.description);
            EXPECT_EQ(QString::fromUtf8(error.what()), c.description);
        }
    }
}

TEST(FileHandleOpen, AReadOnlyFileReportsItsCause) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "permissions do not stop root";
    TemporaryFolder folder;
    TemporaryFolder::write(folder / "locked", "x");
    fs::permissions(folder / "locked", fs::perms::owner_read);
    try {
        FileWriter(folder / "locked", false);
        ADD_FAILURE() << "opened";
    } catch (const FileOpenError &error) {
        EXPECT_EQ(error.description(), "“locked” couldn't be opened for writing: Permission denied");
    }
}

TEST(FileHandleOpenLive, AReadOnlyDriveIsNamedAsTheCause) {
    RUN_IN_PRIVATE_MOUNT_NAMESPACE();
    TemporaryFolder folder;
    // Lays an empty read-only file system over the temporary folder, so creating a file there
    // fails with EROFS. In the private namespace the rest of the system does not see the mount.
    if (::mount("corvane-test", folder.path().c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0)
        GTEST_SKIP() << "mounting is refused here";
    try {
        FileWriter(folder / "copy.jpg", false);
        ADD_FAILURE() << "opened";
    } catch (const FileOpenError &error) {
        EXPECT_EQ(error.code(), FileOpenError::Code::fileWriteNoPermission);
        EXPECT_EQ(error.cause(), std::error_code(EROFS, std::generic_category()));
        EXPECT_EQ(error.description(), "“copy.jpg” couldn't be opened for writing: Read-only file system");
    }
    ::umount(folder.path().c_str());
}

TEST(FileWriter, EmptiesOrAppendsAndCreatesWithTheUsualMode) {
    TemporaryFolder folder;
    const fs::path file = folder / "file";
    TemporaryFolder::write(file, "0123456789");
    {
        FileWriter writer(file, false);
        EXPECT_EQ(fs::file_size(file), 0u) << "emptied before the first write";
        writer.write(bytesOf("new"));
        // Writing nothing must neither fail nor change the file.
        writer.write({});
        writer.close();
    }
    EXPECT_EQ(TemporaryFolder::read(file), "new");
    {
        // There is no close() here: leaving the scope has to be enough for the text to be in the
        // file.
        FileWriter writer(file, true);
        writer.write(bytesOf(" and more"));
    }
    EXPECT_EQ(TemporaryFolder::read(file), "new and more");

    // The mask's bits are taken off the usual 0666: less 022 it is 0644, less 077 it is 0600.
    for (const auto &[mask, mode] :
         {std::pair{mode_t(022), mode_t(0644)}, std::pair{mode_t(077), mode_t(0600)}}) {
        const fs::path made = folder / ("made-" + std::to_string(mask));
        {
            // The mask matters only when the file is created, so it is put back before the mode is
            // read.
            const UmaskScope scope(mask);
            FileWriter writer(made, false);
        }
        struct stat facts;
        ASSERT_EQ(::stat(made.c_str(), &facts), 0);
        EXPECT_EQ(facts.st_mode & 0777, mode) << "umask " << std::oct << mask;
    }
}

TEST(FileWriter, AFailedWriteThrowsItsSystemError) {
    // Linux's /dev/full opens normally and refuses writes with ENOSPC, so the constructor can
    // stand outside the try.
    FileWriter writer("/dev/full", false);
    try {
        writer.write(bytesOf("x"));
        ADD_FAILURE() << "wrote to a full device";
    } catch (const std::system_error &error) {
        EXPECT_EQ(error.code(), std::error_code(ENOSPC, std::generic_category()));
    }
}

TEST(FileHandleClose, ClosesOnceWhetherClosedOrReleased) {
    TemporaryFolder folder;
    TemporaryFolder::write(folder / "file", "");
    int released = -1;
    {
        FileWriter writer(folder / "file", false);
        writer.close();
        EXPECT_EQ(writer.fd(), -1);
        // A second close() must do nothing: the old number could by then belong to another open
        // file.
        writer.close();
        FileReader reader(folder / "file");
        reader.close();
        reader.close();
        EXPECT_EQ(reader.fd(), -1);
    }
    {
        FileWriter writer(folder / "file", false);
        released = writer.fd();
        EXPECT_GE(released, 0);
    }
    // F_GETFD fails on a closed descriptor. It is asked straight after the scope ends, before
    // another file could be given the same number.
    EXPECT_EQ(::fcntl(released, F_GETFD), -1) << "the released writer left its descriptor open";
    {
        FileReader reader(folder / "file");
        released = reader.fd();
    }
    EXPECT_EQ(::fcntl(released, F_GETFD), -1) << "the released reader left its descriptor open";
}

TEST(FileReader, ReadsWhatIsThereAndZeroAtTheEnd) {
    TemporaryFolder folder;
    TemporaryFolder::write(folder / "empty", "");
    TemporaryFolder::write(folder / "file", "abcdef");
    std::vector<std::uint8_t> buffer(4);
    FileReader empty(folder / "empty");
    EXPECT_EQ(empty.read(buffer), 0u);

    FileReader reader(folder / "file");
    // Six bytes through a buffer of four: 4, then the 2 that are left, then 0 for the end, without
    // an error.
    EXPECT_EQ(reader.read(buffer), 4u);
    EXPECT_EQ(buffer, bytesOf("abcd"));
    EXPECT_EQ(reader.read(buffer), 2u);
    EXPECT_EQ(reader.read(buffer), 0u);

    // Linux lets a folder be opened for reading, so the failure comes from read() as a system
    // error and not from the constructor as a FileOpenError.
    FileReader folderReader(folder.path());
    try {
        folderReader.read(buffer);
        ADD_FAILURE() << "read a folder";
    } catch (const std::system_error &error) {
        EXPECT_EQ(error.code(), std::error_code(EISDIR, std::generic_category()));
    }
}

TEST(FileHandleSignals, AnInterruptedReadIsRepeated) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    FileReader reader(pathOf(ends[0]));
    std::vector<std::uint8_t> buffer(16);
    std::size_t count = 0;
    SignalInterruption interruption;
    // The pipe is empty, so the read has nothing to return until the helper writes 4 bytes after
    // the signal. It must then return those 4 and not wait to fill all 16.
    const bool interrupted = interruption.interrupt(
        SYS_read, [&] { count = reader.read(buffer); }, [&] { EXPECT_EQ(::write(ends[1], "data", 4), 4); });
    EXPECT_TRUE(interrupted);
    EXPECT_EQ(count, 4u);
    ::close(ends[0]);
    ::close(ends[1]);
}

TEST(FileHandleSignals, AnInterruptedWriteIsRepeated) {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    const int capacity = ::fcntl(ends[1], F_GETPIPE_SZ);
    // Fill the pipe through a non-blocking end, so the writer's own write blocks at once.
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::vector<std::uint8_t> filler(static_cast<std::size_t>(capacity), 'f');
    // Exactly the pipe's capacity, so not one more byte fits.
    ASSERT_EQ(::write(ends[1], filler.data(), filler.size()), capacity);
    // Opening by path makes a new open file description without O_NONBLOCK, so this write blocks
    // where one through ends[1] would fail.
    FileWriter writer(pathOf(ends[1]), false);
    // More than the 65536 bytes a pipe usually holds, so the write can finish only while the
    // helper keeps reading.
    const std::string payload(100'000, 'p');
    std::string received;
    SignalInterruption interruption;
    const bool interrupted = interruption.interrupt(
        SYS_write,
        [&] {
            // A read reports the end only when no write end is open, so a failure closes both;
            // otherwise the helper would keep reading and could not be joined. The -1 left in
            // ends[1] keeps the last close() from hitting a reused number.
            try {
                writer.write(bytesOf(payload));
            } catch (...) {
                // Lets the reading side see the end instead of waiting for the rest.
                writer.close();
                ::close(std::exchange(ends[1], -1));
                throw;
            }
        },
        [&] {
            std::vector<char> buffer(65536);
            while (received.size() < filler.size() + payload.size()) {
                const ssize_t count = ::read(ends[0], buffer.data(), buffer.size());
                if (count <= 0)
                    break;
                received.append(buffer.data(), static_cast<std::size_t>(count));
            }
        });
    EXPECT_TRUE(interrupted);
    // The filler comes first, then the payload: a repeated write must neither lose nor double a
    // byte. The helper that filled `received` has been joined by now.
    EXPECT_EQ(received, std::string(filler.begin(), filler.end()) + payload);
    ::close(ends[0]);
    ::close(ends[1]);
}
