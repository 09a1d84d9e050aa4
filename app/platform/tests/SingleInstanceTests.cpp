/*
 * Checks that one copy of the program runs at a time, decided by a lock file in the temporary
 * folder. claim() either takes the lock or asks its holder to show itself and returns false. Both
 * sides live in one process here, so the event loop has to turn before the first hears the second.
 */
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSignalSpy>

#include "app/platform/Convert.h"
#include "app/platform/Folders.h"
#include "app/platform/SingleInstance.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

using namespace corvane;

TEST(SingleInstance, ALaterStartAsksTheFirstToShowItselfAndDoesNotRun) {
    TemporaryXdg xdg;
    SingleInstance first(Folders::temporary());
    ASSERT_TRUE(first.claim());
    QSignalSpy showRequested(&first, &SingleInstance::showRequested);

    SingleInstance second(Folders::temporary());
    EXPECT_FALSE(second.claim());
    // wait() counts signals that arrive while it runs, so the request must still be undelivered
    // when claim() returns.
    EXPECT_TRUE(showRequested.wait(5000));
    EXPECT_EQ(showRequested.size(), 1);
}

TEST(SingleInstance, TheNextStartRunsAfterTheFirstHasEnded) {
    TemporaryXdg xdg;
    {
        // The inner block destroys the holder, which has to release the lock without a further
        // call.
        SingleInstance first(Folders::temporary());
        ASSERT_TRUE(first.claim());
    }
    SingleInstance next(Folders::temporary());
    EXPECT_TRUE(next.claim());
}

TEST(SingleInstance, ALockLeftByACopyThatCrashedDoesNotStopTheNextStart) {
    TemporaryXdg xdg;
    const QString lockPath = Convert::fromPath(Folders::temporary() / "corvane.lock");
    // A lock file naming a process that has ended, as a crash leaves it.
    QProcess ended;
    ended.start("true");
    ASSERT_TRUE(ended.waitForStarted());
    // Read before waitForFinished(), since QProcess gives 0 once the process has ended.
    const qint64 endedPid = ended.processId();
    ASSERT_TRUE(ended.waitForFinished());
    {
        // A real QLockFile writes the contents, so just the first line, the process number, has to
        // be changed. The result goes to a second file because the lock removes its own when the
        // block ends.
        QLockFile lock(lockPath);
        ASSERT_TRUE(lock.tryLock(0));
        QFile file(lockPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QByteArray contents = file.readAll();
        file.close();
        contents.replace(0, contents.indexOf('\n'), QByteArray::number(endedPid));
        QFile copy(lockPath + ".crashed");
        ASSERT_TRUE(copy.open(QIODevice::WriteOnly));
        copy.write(contents);
    }
    // QFile::rename() does not overwrite, so this has to come after the lock has removed its file.
    ASSERT_TRUE(QFile::rename(lockPath + ".crashed", lockPath));

    SingleInstance next(Folders::temporary());
    EXPECT_TRUE(next.claim());
}
