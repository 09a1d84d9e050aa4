#include "MTPKit/files/BackgroundWriter.h"
#include "MTPKit/files/PartialFile.h"
#include "MTPKit/runtime/CancellationError.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/runtime/StopScope.h"
#include "MTPKit/tests/AllocationPeak.h"
#include "MTPKit/tests/ChunkWatch.h"
#include "MTPKit/tests/FileIdentity.h"
#include "MTPKit/tests/FileSizeLimit.h"
#include "MTPKit/tests/TemporaryFolder.h"
#include "MTPKit/tests/UnwrittenPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace mtpkit;
using mtpkit::test::AllocationPeak;
using mtpkit::test::ChunkWatch;
using mtpkit::test::FileSizeLimit;
using mtpkit::test::identityOf;
using mtpkit::test::TemporaryFolder;
using mtpkit::test::unwrittenPages;
namespace fs = std::filesystem;
using OpenMode = BackgroundWriter::OpenMode;

namespace {

constexpr std::uint64_t MiB = 1 << 20;

// Bytes that differ with their position, so a piece written twice, lost or out of order
// shows.
std::string pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 7 + i / 4093) & 0xFF);
    return bytes;
}

void feed(BackgroundWriter &writer, std::string_view bytes) {
    writer.write({reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size()});
}

std::string outcomeText(std::exception_ptr outcome) {
    if (!outcome)
        return "placed";
    try {
        std::rethrow_exception(outcome);
    } catch (const MTPError &error) {
        if (error.kind() == MTPError::Kind::incomplete)
            return "incomplete(" + std::to_string(error.received()) + " of " +
                   std::to_string(error.expected()) + ")";
        if (error.kind() == MTPError::Kind::partialChanged)
            return "partial changed";
        return error.description();
    } catch (const std::system_error &error) {
        return error.code().message();
    } catch (const CancellationError &error) {
        return error.what();
    }
}

std::string errorOf(const std::function<void()> &action) {
    try {
        action();
    } catch (...) {
        return outcomeText(std::current_exception());
    }
    return "none";
}

std::exception_ptr placement(BackgroundWriter &writer) {
    std::promise<std::exception_ptr> outcome;
    writer.completed([&](std::exception_ptr error) { outcome.set_value(error); });
    return outcome.get_future().get();
}

const Date modified = Date(std::chrono::seconds(1614852000)) + std::chrono::milliseconds(250);

Date modificationDate(const fs::path &path) {
    struct stat status;
    if (::stat(path.c_str(), &status) != 0)
        return {};
    return Date(std::chrono::duration_cast<Date::duration>(std::chrono::seconds(status.st_mtim.tv_sec) +
                                                           std::chrono::nanoseconds(status.st_mtim.tv_nsec)));
}

} // namespace

TEST(BackgroundWriterOpening, RefusesAnythingButANewFileOrTheExpectedOne) {
    struct Scene {
        fs::path partial;
        OpenMode mode = OpenMode::create();
    };
    struct Case {
        const char *name;
        std::function<void(Scene &)> arrange;
        std::string error;
    };
    // The mode a resume would use for the file now under the name, before `change`.
    const auto expectingFile = [](std::function<void(const fs::path &)> change) {
        return [change](Scene &s) {
            TemporaryFolder::write(s.partial, "abc");
            s.mode = OpenMode::append(identityOf(s.partial));
            change(s.partial);
        };
    };
    const auto moveAside = [](const fs::path &partial) {
        fs::rename(partial, partial.parent_path() / "aside");
    };
    const Case cases[] = {
        {"a new file over a file", [](Scene &s) { TemporaryFolder::write(s.partial, "abc"); }, "File exists"},
        {"a new file over a link to nowhere", [](Scene &s) { fs::create_symlink("target", s.partial); },
         "File exists"},
        {"a new file over a link to a file",
         [](Scene &s) {
             TemporaryFolder::write(s.partial.parent_path() / "target", "abc");
             fs::create_symlink("target", s.partial);
         },
         "File exists"},
        {"a new file in a missing folder",
         [](Scene &s) { s.partial = s.partial.parent_path() / "missing" / "p"; },
         "No such file or directory"},
        {"a link", expectingFile([=](const fs::path &p) {
             moveAside(p);
             fs::create_symlink("aside", p);
         }),
         "partial changed"},
        {"a missing file", expectingFile([](const fs::path &p) { fs::remove(p); }), "partial changed"},
        {"the same file grown",
         expectingFile([](const fs::path &p) { std::ofstream(p, std::ios::app) << "d"; }), "partial changed"},
        {"another file", expectingFile([=](const fs::path &p) {
             moveAside(p);
             TemporaryFolder::write(p, "abc");
         }),
         "partial changed"},
        {"a folder", expectingFile([=](const fs::path &p) {
             moveAside(p);
             fs::create_directory(p);
         }),
         "partial changed"},
        {"a fifo", expectingFile([=](const fs::path &p) {
             moveAside(p);
             ::mkfifo(p.c_str(), 0600);
         }),
         "partial changed"},
        {"a file for its folder",
         [=](Scene &s) {
             s.partial = s.partial.parent_path() / "sub" / "p";
             fs::create_directory(s.partial.parent_path());
             TemporaryFolder::write(s.partial, "abc");
             s.mode = OpenMode::append(identityOf(s.partial));
             fs::remove_all(s.partial.parent_path());
             TemporaryFolder::write(s.partial.parent_path(), "");
         },
         "partial changed"},
    };
    for (const Case &c : cases) {
        TemporaryFolder folder;
        Scene scene{folder / ".photo.jpg.part"};
        c.arrange(scene);
        const auto before = folder.snapshot();
        auto record = std::make_shared<PartialRecord>();

        try {
            BackgroundWriter(scene.partial, scene.mode, record);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const std::filesystem::filesystem_error &error) {
            EXPECT_EQ(error.code().message(), c.error) << c.name;
            EXPECT_EQ(error.path1(), scene.partial) << c.name;
        } catch (...) {
            EXPECT_EQ(outcomeText(std::current_exception()), c.error) << c.name;
        }
        EXPECT_EQ(folder.snapshot(), before) << c.name;
        EXPECT_EQ(record->identity(), std::nullopt) << c.name;
    }
}

TEST(BackgroundWriter, WritesEveryPieceInOrderAndPlacesTheVeryFile) {
    TemporaryFolder folder;
    const std::string data = pattern(3 * MiB + MiB / 2 + 7);
    auto record = std::make_shared<PartialRecord>();
    auto writer = std::make_shared<BackgroundWriter>(folder / ".photo.jpg.part", OpenMode::create(), record);
    std::size_t at = 0;
    for (std::size_t piece : {std::size_t(1), std::size_t(4095), std::size_t(300000), MiB + 3, 2 * MiB}) {
        feed(*writer, std::string_view(data).substr(at, piece));
        at += piece;
    }
    feed(*writer, std::string_view(data).substr(at));
    writer->flush();
    writer->thenRename(folder / ".photo.jpg.part", folder / "photo.jpg", false, modified, data.size());

    EXPECT_EQ(outcomeText(placement(*writer)), "placed");
    EXPECT_EQ(TemporaryFolder::read(folder / "photo.jpg"), data);
    EXPECT_EQ(modificationDate(folder / "photo.jpg"), modified);
    EXPECT_FALSE(fs::exists(folder / ".photo.jpg.part"));
    EXPECT_EQ(record->identity(), identityOf(folder / "photo.jpg"));
}

// A file that never fills a chunk is written and placed on the caller's thread: the
// outcome is there when thenRename() returns, and a disk that refuses its bytes still
// keeps it from being placed.
TEST(BackgroundWriter, PlacesAFileSmallerThanAChunkBeforeThenRenameReturns) {
    struct Case {
        const char *name;
        std::optional<rlim_t> diskSpace;
        const char *outcome;
    };
    for (const Case &c : {Case{"room", std::nullopt, "placed"}, Case{"disk full", 1000, "File too large"}}) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const fs::path partial = folder / ".note.txt.part";
        const std::string data = pattern(4096);
        auto record = std::make_shared<PartialRecord>();
        auto writer = std::make_shared<BackgroundWriter>(partial, OpenMode::create(), record);
        feed(*writer, data);
        {
            std::optional<FileSizeLimit> diskSpace;
            if (c.diskSpace)
                diskSpace.emplace(*c.diskSpace);
            writer->thenRename(partial, folder / "note.txt", false, modified, data.size());
        }

        std::optional<std::thread::id> calledOn;
        std::exception_ptr outcome;
        writer->completed([&](std::exception_ptr error) {
            calledOn = std::this_thread::get_id();
            outcome = error;
        });
        EXPECT_EQ(calledOn, std::this_thread::get_id());
        EXPECT_EQ(outcomeText(outcome), c.outcome);
        if (c.diskSpace) {
            EXPECT_FALSE(fs::exists(folder / "note.txt"));
            EXPECT_EQ(TemporaryFolder::read(partial), data.substr(0, *c.diskSpace));
            EXPECT_EQ(record->identity(), identityOf(partial));
        } else {
            EXPECT_EQ(TemporaryFolder::read(folder / "note.txt"), data);
            EXPECT_EQ(modificationDate(folder / "note.txt"), modified);
            EXPECT_EQ(record->identity(), identityOf(folder / "note.txt"));
        }
    }
}

TEST(BackgroundWriter, AppendsToTheExpectedFileAndPlacesTheWhole) {
    TemporaryFolder folder;
    const std::string data = pattern(3 * MiB);
    const fs::path partial = folder / ".photo.jpg.part";
    TemporaryFolder::write(partial, data.substr(0, MiB + 5));
    const PartialIdentity resumed = identityOf(partial);
    auto record = std::make_shared<PartialRecord>(resumed);

    auto writer = std::make_shared<BackgroundWriter>(partial, OpenMode::append(resumed), record);
    feed(*writer, std::string_view(data).substr(MiB + 5));
    writer->flush();
    writer->thenRename(partial, folder / "photo.jpg", false, std::nullopt, data.size());

    EXPECT_EQ(outcomeText(placement(*writer)), "placed");
    EXPECT_EQ(TemporaryFolder::read(folder / "photo.jpg"), data);
    EXPECT_EQ(record->identity(), identityOf(folder / "photo.jpg"));
    EXPECT_EQ(record->identity()->inode, resumed.inode);
}

TEST(BackgroundWriter, FinishLeavesThePartialFileForALaterResume) {
    TemporaryFolder folder;
    const std::string data = pattern(MiB + MiB / 2);
    const fs::path partial = folder / ".photo.jpg.part";
    auto record = std::make_shared<PartialRecord>();
    auto writer = std::make_shared<BackgroundWriter>(partial, OpenMode::create(), record);
    feed(*writer, data);
    writer->finish();

    EXPECT_EQ(TemporaryFolder::read(partial), data);
    EXPECT_EQ(record->identity(), identityOf(partial));
    EXPECT_EQ(folder.snapshot().size(), 1u);
}

TEST(BackgroundWriter, TellsTheRecordsObserverOfTheNewFileOnce) {
    TemporaryFolder folder;
    const fs::path partial = folder / ".photo.jpg.part";
    auto record = std::make_shared<PartialRecord>();
    std::mutex mutex;
    std::vector<PartialIdentity> told;
    record->observe([&](const PartialIdentity &identity) {
        std::lock_guard guard(mutex);
        told.push_back(identity);
    });

    auto writer = std::make_shared<BackgroundWriter>(partial, OpenMode::create(), record);
    EXPECT_EQ(told, std::vector{identityOf(partial)});
    feed(*writer, pattern(3 * MiB));
    writer->finish();

    // Growing is no news: only another inode would be.
    EXPECT_EQ(told.size(), 1u);
    EXPECT_EQ(record->identity(), identityOf(partial));
    EXPECT_EQ(record->identity()->size, 3 * MiB);
}

TEST(BackgroundWriter, QueuesAChunkPerMebibyteAndTheRestOnlyWhenFlushed) {
    TemporaryFolder folder;
    auto record = std::make_shared<PartialRecord>();
    auto writer = std::make_shared<BackgroundWriter>(folder / ".photo.jpg.part", OpenMode::create(), record);
    ChunkWatch watch(record);
    watch.hold();
    const std::string piece = pattern(MiB / 2);
    feed(*writer, piece);
    feed(*writer, piece);
    watch.waitForReports(1);
    for (int i = 0; i < 3; ++i)
        feed(*writer, piece);
    // The queue takes the second chunk alone: the half after it must not be queued yet.
    watch.open();
    watch.waitForReports(2);
    writer->finish();

    // A chunk after every second piece, the last half only by finish() (then finish's own
    // look at the file).
    EXPECT_EQ(watch.sizes(), (std::vector<std::uint64_t>{MiB, 2 * MiB, 5 * MiB / 2, 5 * MiB / 2}));
}

TEST(BackgroundWriter, SyncingEachChunkPutsItOnTheDiskBeforeItCounts) {
    TemporaryFolder folder;
    const fs::path partial = folder / ".photo.jpg.part";
    TemporaryFolder::write(partial, "");
    if (!unwrittenPages(partial))
        GTEST_SKIP() << "the kernel cannot tell which pages are written here";
    fs::remove(partial);
    auto record = std::make_shared<PartialRecord>();
    auto writer = std::make_shared<BackgroundWriter>(partial, OpenMode::create(), record, true);
    ChunkWatch watch(record);
    std::vector<std::optional<std::uint64_t>> unwritten;
    watch.onReport([&](std::uint64_t) { unwritten.push_back(unwrittenPages(partial)); });
    const std::string data = pattern(2 * MiB + MiB / 2);
    // A chunk at a time, each written before the next comes, so each is reported.
    feed(*writer, std::string_view(data).substr(0, MiB));
    watch.waitForReports(1);
    feed(*writer, std::string_view(data).substr(MiB, MiB));
    watch.waitForReports(2);
    feed(*writer, std::string_view(data).substr(2 * MiB));
    writer->flush();
    writer->thenRename(partial, folder / "photo.jpg", false, std::nullopt, data.size());
    EXPECT_EQ(outcomeText(placement(*writer)), "placed");

    // Two whole chunks, the last half chunk, then the placement's look before it moves
    // the file: each time every byte counted was on the disk.
    EXPECT_EQ(watch.sizes(), (std::vector<std::uint64_t>{MiB, 2 * MiB, data.size(), data.size()}));
    EXPECT_EQ(unwritten, (std::vector<std::optional<std::uint64_t>>(4, 0u)));
    EXPECT_EQ(unwrittenPages(folder / "photo.jpg"), 0u);
    EXPECT_EQ(TemporaryFolder::read(folder / "photo.jpg"), data);
}

// Pieces that arrive in a read buffer the writer may keep, as a transport hands them
// over: the buffer is written from and traded for an idle one. Bytes still buffered from
// smaller pieces go first, in front of the piece when the room before it holds them. The
// queue may take both chunks at once, so the end of the first may go unreported, but the
// file never counts a size that is not a chunk's end.
TEST(BackgroundWriter, WritesHeldPiecesAfterTheBytesBufferedBeforeThem) {
    struct Case {
        const char *name;
        std::size_t buffered;    // bytes written by copy first
        std::size_t pieceOffset; // where the held piece starts in its buffer
        std::set<std::uint64_t> chunkEnds;
    };
    constexpr std::size_t header = 12;
    constexpr std::size_t piece = MiB - header;
    const Case cases[] = {
        {"nothing buffered", 0, header, {piece}},
        {"the end of the container before", header, header, {MiB}},
        {"more than the room before the piece", 100, header, {100, 100 + piece}},
    };
    for (const Case &c : cases) {
        TemporaryFolder folder;
        auto record = std::make_shared<PartialRecord>();
        auto writer =
            std::make_shared<BackgroundWriter>(folder / ".photo.jpg.part", OpenMode::create(), record);
        ChunkWatch watch(record);
        const std::string data = pattern(c.buffered + piece);
        feed(*writer, std::string_view(data).substr(0, c.buffered));

        ChunkPool::Buffer holder(BackgroundWriter::chunkSize, 0xEE);
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(c.buffered), piece,
                    holder.begin() + static_cast<std::ptrdiff_t>(c.pieceOffset));
        const std::uint8_t *held = holder.data();
        writer->writeHeld(holder, std::span(holder).subspan(c.pieceOffset, piece));
        EXPECT_NE(holder.data(), held) << c.name;
        EXPECT_EQ(holder.size(), BackgroundWriter::chunkSize) << c.name;
        writer->finish();

        EXPECT_EQ(TemporaryFolder::read(folder / ".photo.jpg.part"), data) << c.name;
        const std::vector<std::uint64_t> sizes = watch.sizes();
        EXPECT_EQ(sizes.back(), data.size()) << c.name;
        for (std::uint64_t size : sizes)
            EXPECT_TRUE(c.chunkEnds.contains(size)) << c.name << ": " << size;
    }
}

// Runs of data containers as a transport hands them over while the disk holds the queue
// full: each container's bytes arrive in the transport's buffer after its header, and its
// last few bytes arrive on their own and are copied. Once one download has run so, the
// next takes every buffer from those the first gave back: a buffer made afresh costs the
// faults of a megabyte of new pages.
TEST(BackgroundWriter, ADownloadHeldBackByTheDiskMakesNoFreshBuffersAfterTheFirst) {
    constexpr std::size_t header = 12;
    constexpr int containers = 40;
    const std::string tail = pattern(header);
    // The transport's read buffer, traded for another with each container.
    ChunkPool::Buffer holder(BackgroundWriter::chunkSize);
    const auto downloadWithFullQueue = [&] {
        TemporaryFolder folder;
        auto record = std::make_shared<PartialRecord>();
        auto writer =
            std::make_shared<BackgroundWriter>(folder / ".photo.jpg.part", OpenMode::create(), record);
        ChunkWatch watch(record);
        watch.hold();
        std::atomic<int> accepted = 0;
        std::thread phone([&] {
            for (int i = 0; i < containers; ++i) {
                writer->writeHeld(holder, std::span(holder).subspan(header));
                feed(*writer, tail);
                ++accepted;
            }
        });
        watch.waitForReports(1);
        while (accepted < static_cast<int>(BackgroundWriter::maxQueuedChunks))
            std::this_thread::yield();
        watch.open();
        phone.join();
        writer->finish();
        return fs::file_size(folder / ".photo.jpg.part");
    };
    EXPECT_EQ(downloadWithFullQueue(), containers * BackgroundWriter::chunkSize);

    const AllocationPeak peak;
    EXPECT_EQ(downloadWithFullQueue(), containers * BackgroundWriter::chunkSize);
    EXPECT_LT(peak.bytes(), BackgroundWriter::chunkSize);
}

TEST(BackgroundWriter, HoldsThePhoneBackWhile32ChunksWait) {
    TemporaryFolder folder;
    auto record = std::make_shared<PartialRecord>();
    auto writer = std::make_shared<BackgroundWriter>(folder / ".photo.jpg.part", OpenMode::create(), record);
    ChunkWatch watch(record);
    watch.hold();

    std::mutex mutex;
    std::condition_variable progressed;
    int accepted = 0;
    const std::string piece = pattern(MiB);
    std::thread phone([&] {
        for (int i = 0; i < 40; ++i) {
            feed(*writer, piece);
            std::lock_guard guard(mutex);
            ++accepted;
            progressed.notify_all();
        }
    });
    watch.waitForReports(1);
    {
        // The queue is stuck in its first chunk: 31 more may wait behind it, and the
        // piece after them must wait for room.
        std::unique_lock guard(mutex);
        EXPECT_TRUE(progressed.wait_for(guard, std::chrono::seconds(10), [&] { return accepted >= 32; }));
        EXPECT_FALSE(
            progressed.wait_for(guard, std::chrono::milliseconds(200), [&] { return accepted > 32; }));
        EXPECT_EQ(accepted, 32);
    }
    watch.open();
    phone.join();
    writer->finish();
    EXPECT_EQ(fs::file_size(folder / ".photo.jpg.part"), 40 * MiB);
}

// A disk that hangs in the first chunk while 31 more wait: the download is cancelled
// while its next piece waits for room. The wait ends and the download ends. The chunks
// the disk had not taken are dropped, so nothing lands in the partial file after the
// download ended but the one write the disk was in; once the disk answers, the record
// is told of the file as it is.
TEST(BackgroundWriter, ACancelledDownloadStopsWaitingForAHungDisk) {
    TemporaryFolder folder;
    const fs::path partial = folder / ".photo.jpg.part";
    auto record = std::make_shared<PartialRecord>();
    auto writer = std::make_shared<BackgroundWriter>(partial, OpenMode::create(), record);
    ChunkWatch watch(record);
    watch.hold();

    std::stop_source stop;
    const std::string data = pattern(33 * MiB);
    // The disk hangs in the first chunk, written alone.
    feed(*writer, std::string_view(data).substr(0, MiB));
    watch.waitForReports(1);
    std::atomic<int> accepted = 1;
    auto phone = std::async(std::launch::async, [&] {
        StopScope scope(stop.get_token());
        const std::string pieceError = errorOf([&] {
            for (std::size_t at = MiB; at < data.size(); at += MiB) {
                feed(*writer, std::string_view(data).substr(at, MiB));
                ++accepted;
            }
        });
        return pieceError + ", " + errorOf([&] { writer->finish(); });
    });
    while (accepted < 32)
        std::this_thread::yield();
    stop.request_stop();

    const bool ended = phone.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    EXPECT_TRUE(ended) << "still waiting for room";
    watch.open();
    EXPECT_EQ(phone.get(), "Cancelled, Cancelled");
    EXPECT_EQ(accepted, 32);

    // The chunk the disk was writing, then the closing look at the file.
    watch.waitForReports(2);
    EXPECT_EQ(TemporaryFolder::read(partial), data.substr(0, MiB));
    EXPECT_EQ(watch.sizes(), (std::vector<std::uint64_t>{MiB, MiB}));
}

// Writers lend their queues to later ones, but two at once never share one: a disk that
// hangs holds only its own download.
TEST(BackgroundWriter, AHungDiskHoldsOnlyItsOwnDownload) {
    TemporaryFolder folder;
    auto heldRecord = std::make_shared<PartialRecord>();
    auto held = std::make_shared<BackgroundWriter>(folder / ".held.part", OpenMode::create(), heldRecord);
    ChunkWatch watch(heldRecord);
    watch.hold();
    feed(*held, pattern(MiB));
    watch.waitForReports(1);

    const std::string data = pattern(3 * MiB + 5);
    auto other = std::make_shared<BackgroundWriter>(folder / ".photo.jpg.part", OpenMode::create(), nullptr);
    feed(*other, data);
    other->flush();
    other->thenRename(folder / ".photo.jpg.part", folder / "photo.jpg", false, std::nullopt, data.size());
    EXPECT_EQ(outcomeText(placement(*other)), "placed");
    EXPECT_EQ(TemporaryFolder::read(folder / "photo.jpg"), data);

    watch.open();
    held->finish();
    EXPECT_EQ(fs::file_size(folder / ".held.part"), MiB);
}

// A disk that fills up in the third chunk. Four chunks are queued while the queue is
// held in the first, so it takes the other three at once and the disk takes them only up
// to the limit. The limit is lifted right after that failure, so a byte written after it
// (the rest of the third chunk, the fourth) would show.
class BackgroundWriterDiskFull : public ::testing::Test {
protected:
    static constexpr std::uint64_t limit = 2 * MiB + MiB / 2;

    void SetUp() override {
        diskSpace.emplace(limit);
        writer = std::make_shared<BackgroundWriter>(partial, OpenMode::create(), record);
        watch.emplace(record);
        watch->hold();
        watch->onReport([this](std::uint64_t size) {
            if (size == limit)
                diskSpace->lift();
        });
        feed(*writer, std::string_view(data).substr(0, MiB));
        watch->waitForReports(1);
        for (std::size_t chunk = 1; chunk < 4; ++chunk)
            feed(*writer, std::string_view(data).substr(chunk * MiB, MiB));
        watch->open();
    }

    TemporaryFolder folder;
    const fs::path partial = folder / ".photo.jpg.part";
    const std::string data = pattern(4 * MiB);
    std::shared_ptr<PartialRecord> record = std::make_shared<PartialRecord>();
    std::optional<FileSizeLimit> diskSpace;
    std::shared_ptr<BackgroundWriter> writer;
    std::optional<ChunkWatch> watch;
};

TEST_F(BackgroundWriterDiskFull, SurfacesFromTheNextWriteThenFromFinish) {
    watch->waitForReports(2);
    EXPECT_EQ(errorOf([&] { feed(*writer, "x"); }), "File too large");
    EXPECT_EQ(errorOf([&] { feed(*writer, "x"); }), "File too large");
    EXPECT_EQ(errorOf([&] { writer->finish(); }), "File too large");

    // Nothing was written after the failure, no gap, and the record holds the file as the
    // failure left it.
    EXPECT_EQ(watch->sizes(), (std::vector<std::uint64_t>{MiB, limit, limit}));
    EXPECT_EQ(TemporaryFolder::read(partial), data.substr(0, limit));
}

TEST_F(BackgroundWriterDiskFull, PlacementReportsItAndPlacesNothing) {
    writer->flush();
    writer->thenRename(partial, folder / "photo.jpg", false, modified, data.size());

    EXPECT_EQ(outcomeText(placement(*writer)), "File too large");
    EXPECT_FALSE(fs::exists(folder / "photo.jpg"));
    EXPECT_EQ(watch->sizes(), (std::vector<std::uint64_t>{MiB, limit, limit}));
    EXPECT_EQ(TemporaryFolder::read(partial), data.substr(0, limit));
}

TEST(BackgroundWriterPlacement, PlacesOnlyTheWrittenFileAndReplacesOnlyWhenAsked) {
    struct Case {
        const char *name;
        std::string bytes;
        std::optional<std::uint64_t> expectedSize;
        bool replace;
        // Runs after the last write, before the placement.
        std::function<void(const fs::path &partial, const fs::path &target)> between;
        std::string outcome;
    };
    const auto nothing = [](const fs::path &, const fs::path &) {};
    const auto aside = [](const fs::path &partial) {
        const fs::path moved = partial.parent_path() / "aside";
        fs::rename(partial, moved);
        return moved;
    };
    const std::string photo = pattern(999);
    const Case cases[] = {
        {"a new target", photo, 999, false, nothing, "placed"},
        {"one byte short", photo, 1000, false, nothing, "incomplete(999 of 1000)"},
        {"no size to check", photo, std::nullopt, false, nothing, "placed"},
        {"the partial file renamed away", photo, 999, false, [=](auto &p, auto &) { aside(p); },
         "partial changed"},
        {"another file under its name", photo, 999, false,
         [=](auto &p, auto &) {
             aside(p);
             TemporaryFolder::write(p, photo);
         },
         "partial changed"},
        {"a link to the written file under its name", photo, 999, false,
         [=](auto &p, auto &) { fs::create_symlink(aside(p), p); }, "partial changed"},
        {"a folder under its name", photo, 999, false,
         [=](auto &p, auto &) {
             aside(p);
             fs::create_directory(p);
         },
         "partial changed"},
        {"a target that exists", photo, 999, false, [](auto &, auto &t) { TemporaryFolder::write(t, "old"); },
         "File exists"},
        {"a link at the target", photo, 999, false, [](auto &, auto &t) { fs::create_symlink("nowhere", t); },
         "File exists"},
        {"a target that exists, replacing", photo, 999, true,
         [](auto &, auto &t) { TemporaryFolder::write(t, "old"); }, "placed"},
        {"a link at the target, replacing", photo, 999, true,
         [](auto &, auto &t) {
             TemporaryFolder::write(t.parent_path() / "elsewhere", "old");
             fs::create_symlink("elsewhere", t);
         },
         "placed"},
        {"a folder at the target, replacing", photo, 999, true,
         [](auto &, auto &t) { fs::create_directory(t); }, "Is a directory"},
        // Empty files may be numbered anew; any empty file is the empty file written.
        {"empty, swapped for another empty file", "", 0, false,
         [](auto &p, auto &) {
             fs::remove(p);
             TemporaryFolder::write(p, "");
         },
         "placed"},
        {"empty, swapped for a file with bytes", "", std::nullopt, false,
         [](auto &p, auto &) {
             fs::remove(p);
             TemporaryFolder::write(p, "x");
         },
         "partial changed"},
    };
    for (const Case &c : cases) {
        TemporaryFolder folder;
        const fs::path partial = folder / ".photo.jpg.part";
        const fs::path target = folder / "photo.jpg";
        // Its bytes are on disk before the writer opens it, so the disk holds still
        // while the case changes it.
        TemporaryFolder::write(partial, c.bytes);
        auto writer =
            std::make_shared<BackgroundWriter>(partial, OpenMode::append(identityOf(partial)), nullptr);
        writer->flush();
        c.between(partial, target);
        auto expected = folder.snapshot();
        writer->thenRename(partial, target, c.replace, modified, c.expectedSize);

        const std::string outcome = outcomeText(placement(*writer));
        EXPECT_EQ(outcome, c.outcome) << c.name;
        if (outcome == "placed") {
            expected.erase(".photo.jpg.part");
            expected["photo.jpg"] = "file " + c.bytes;
            EXPECT_EQ(modificationDate(target), modified) << c.name;
        }
        EXPECT_EQ(folder.snapshot(), expected) << c.name;

        // Once the placement has run, its outcome is given at once, on the caller's thread.
        std::optional<std::string> again;
        writer->completed([&](std::exception_ptr error) { again = outcomeText(error); });
        EXPECT_EQ(again, outcome) << c.name;
    }
}
