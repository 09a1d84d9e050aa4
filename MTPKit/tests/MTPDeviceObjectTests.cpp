/*
 * Exercises the MTPDevice calls that create, fill, rename and delete objects, and what is left on
 * the phone when one of them fails part way. The ChangingObjects tests run on the device's queue
 * against a simulated phone, then look at its objects and at the operations it received. The
 * scripted tests put a link with written-out answers in its place, for replies that name no usable
 * object. An upload is two operations, one that makes the object and one that fills it, so a
 * failure between them raises the question of who deletes the half-made object.
 */
#include "MTPKit/codec/MTPObjectFormat.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/runtime/MTPError.h"
#include "MTPKit/tests/MTPErrorOf.h"
#include "MTPKit/tests/PhoneDeviceTest.h"
#include "MTPKit/tests/ScriptedDeviceTest.h"

#include <gmock/gmock.h>

#include <array>
#include <cstring>
#include <stdexcept>

using namespace mtpkit;
using namespace mtpkit::test;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// A fill that hands out `bytes` a piece at a time.
MTPDevice::Outgoing::Fill fillFrom(const std::string &bytes) {
    // The fill keeps a reference, so the string must outlive the upload, while the offset is its
    // own state and moves on with each call. Once the bytes run out it returns 0: for "short" and
    // a 100-byte buffer it gives 5, then 0.
    return [&bytes, offset = std::size_t{0}](std::span<std::uint8_t> into) mutable -> std::int64_t {
        const std::size_t count = std::min(into.size(), bytes.size() - offset);
        std::memcpy(into.data(), bytes.data() + offset, count);
        offset += count;
        return static_cast<std::int64_t>(count);
    };
}

// Bytes that repeat every 251 (a prime), so a piece sent at a wrong offset shows and any
// range is one copy away, however large the file.
class RepeatingBytes {
public:
    RepeatingBytes() {
        for (std::size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = static_cast<std::uint8_t>(i % period);
    }
    // Calls `use` with the bytes at [offset, offset + count), in pieces.
    template <class F> void at(std::uint64_t offset, std::size_t count, F &&use) const {
        // Each piece is read from its phase in the pattern, so nothing is generated per call:
        // offset 1,048,576 starts at 1,048,576 % 251 = 149. A count of 0 never calls `use`.
        for (std::size_t done = 0; done < count;) {
            const std::size_t piece = std::min(count - done, std::size_t{1} << 20);
            use(std::span<const std::uint8_t>(pattern.data() + (offset + done) % period, piece), done);
            done += piece;
        }
    }

private:
    static constexpr std::size_t period = 251;
    // The extra period lets a full piece start at any phase: the last one is 250, and 250 +
    // 1,048,576 = 1,048,826 still fits in the 1,048,827 bytes.
    std::array<std::uint8_t, (1 << 20) + period> pattern;
};

// What the phone received of an upload: only its length, and whether every byte was the
// repeating byte at its offset.
class RepeatingBytesCheck final : public sim::WritableContent {
public:
    std::uint64_t size() const override { return received; }
    // Throws because the bytes are dropped on arrival, which lets an upload of over 4 GiB be
    // checked in little memory.
    void read(std::uint64_t, std::span<std::uint8_t>) const override { throw std::logic_error("not kept"); }
    void append(std::span<const std::uint8_t> bytes) override {
        // `received` is still the offset of the first new byte here; adding to it before the
        // comparison would check against the wrong phase. One mismatch leaves `intact` false for
        // good.
        expected.at(received, bytes.size(), [&](std::span<const std::uint8_t> wanted, std::size_t done) {
            intact = intact && std::memcmp(wanted.data(), bytes.data() + done, wanted.size()) == 0;
        });
        received += bytes.size();
    }
    bool isIntact() const { return intact; }

private:
    RepeatingBytes expected;
    std::uint64_t received = 0;
    bool intact = true;
};

std::string textOf(const std::vector<std::uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

class ChangingObjects : public PhoneDeviceTest {
protected:
    std::uint32_t upload(std::uint32_t parent, const std::string &name, const std::string &bytes,
                         std::vector<std::uint64_t> *progress = nullptr, int *created = nullptr) {
        // The upload is over when this returns, so the reference to `bytes` and the two raw
        // pointers stay valid throughout. Either pointer may be null, and its callback then does
        // nothing.
        return onQueue([&] {
            return device->upload(
                internal, parent, name, bytes.size(), std::nullopt, fillFrom(bytes),
                [progress](std::uint64_t sent) {
                    if (progress)
                        progress->push_back(sent);
                },
                [created] {
                    if (created)
                        ++*created;
                });
        });
    }
};

TEST_F(ChangingObjects, CreatesAFolderAtTheRoot) {
    markCommands();
    const std::uint32_t folder =
        onQueue([&] { return device->createFolder(internal, MTPRootHandle, "Backup"); });
    const std::optional<sim::PhoneObject> created = phone.object(folder);
    ASSERT_TRUE(created);
    EXPECT_TRUE(created->isFolder());
    EXPECT_EQ(created->name, "Backup");
    // The request names the root as MTPRootHandle, but the phone keeps the parent of a root object
    // as 0.
    EXPECT_EQ(created->parent, 0u);
    EXPECT_THAT(commandsSinceMark().at(0).parameters, ElementsAre(internal, MTPRootHandle));
}

TEST_F(ChangingObjects, UploadsAFileWithItsFormatAndTellsWhenItExists) {
    const std::uint32_t folder = phone.addFolder(internal, MTPRootHandle, "DCIM");
    const std::string bytes(3 << 20, 'p');
    std::vector<std::uint64_t> progress;
    int created = 0;
    // Runs as the phone takes a command. SendObject arriving with `created` at 1 shows that the
    // callback came between the two operations, so a caller can note the object before its bytes
    // travel.
    phone.onCommand([&](const sim::ReceivedCommand &command) {
        if (command.operation == MTPOp::sendObject)
            EXPECT_EQ(created, 1) << "told before the bytes are sent";
    });
    // The upper-case extension must still give the JPEG format.
    const std::uint32_t handle = upload(folder, "photo.JPG", bytes, &progress, &created);
    EXPECT_EQ(textOf(phone.bytes(handle)), bytes);
    EXPECT_EQ(phone.object(handle)->format, MTPObjectFormat::jpeg);
    EXPECT_EQ(phone.object(handle)->parent, folder);
    EXPECT_EQ(created, 1);
    ASSERT_FALSE(progress.empty());
    EXPECT_EQ(progress.back(), bytes.size());
}

TEST_F(ChangingObjects, UploadsAFileOf4GiBAndMore) {
    // More than 32 bits can hold: a length cut to 32 bits would come out as 1.
    const std::uint64_t size = (4ull << 30) + 1;
    const RepeatingBytes source;
    std::shared_ptr<RepeatingBytesCheck> received;
    // The phone gets the content and `received` keeps a second reference, so the test can question
    // it after the upload.
    phone.makeUploadsWith(
        [&](const std::string &) { return received = std::make_shared<RepeatingBytesCheck>(); });
    std::uint64_t sent = 0;
    const std::uint32_t handle = onQueue([&] {
        return device->upload(internal, MTPRootHandle, "film.mp4", size, std::nullopt,
                              [&](std::span<std::uint8_t> into) -> std::int64_t {
                                  // The type is spelled out because std::size_t and std::uint64_t
                                  // may be different types, which std::min would not accept. The
                                  // last piece is whatever remains, and a further call would
                                  // return 0.
                                  const std::size_t count = std::min<std::uint64_t>(into.size(), size - sent);
                                  source.at(sent, count,
                                            [&](std::span<const std::uint8_t> piece, std::size_t done) {
                                                std::memcpy(into.data() + done, piece.data(), piece.size());
                                            });
                                  sent += count;
                                  return static_cast<std::int64_t>(count);
                              });
    });
    ASSERT_TRUE(received);
    EXPECT_EQ(received->size(), size);
    EXPECT_TRUE(received->isIntact());
    EXPECT_EQ(phone.object(handle)->size, size);
}

TEST_F(ChangingObjects, ARefusedSendDeletesTheNewObject) {
    phone.faults().answer(MTPOp::sendObject, MTPResponseCode::storeFull);
    markCommands();
    const std::optional<MTPError> refused = mtpErrorOf([&] { upload(MTPRootHandle, "a.txt", "some bytes"); });
    EXPECT_EQ(refused, MTPError::response(MTPOp::sendObject, MTPResponseCode::storeFull));
    EXPECT_EQ(refused->description(), "Storage full");
    // The object exists from SendObjectInfo on, so without the delete a refused SendObject would
    // leave an unfinished file behind. The caller still gets the refusal as the error, whatever
    // comes of the delete.
    EXPECT_THAT(operationsSinceMark(),
                ElementsAre(MTPOp::sendObjectInfo, MTPOp::sendObject, MTPOp::deleteObject));
    EXPECT_TRUE(phone.children(internal, MTPRootHandle).empty());
}

TEST_F(ChangingObjects, ASendCutOnTheLinkLeavesTheObjectToTheCaller) {
    phone.link().cutAfter(sim::PhoneLink::Direction::toPhone, 2000, sim::PhoneLink::Cut::timeout);
    markCommands();
    EXPECT_THROW(upload(MTPRootHandle, "a.bin", std::string(1 << 20, 'x')), MTPError);
    // A delete would need the link that has just failed, so none is sent.
    EXPECT_THAT(operationsSinceMark(), Not(Contains(MTPOp::deleteObject)));
}

TEST_F(ChangingObjects, ASourceThatEndsEarlyFailsAndDeletesTheNewObject) {
    const std::string bytes = "short";
    markCommands();
    EXPECT_THROW(onQueue([&] {
                     // 100 bytes are promised and 5 delivered: the fill returns 0 with 95 still
                     // due, and the device makes an error of it.
                     device->upload(internal, MTPRootHandle, "a.txt", 100, std::nullopt, fillFrom(bytes));
                 }),
                 MTPError);
    EXPECT_THAT(operationsSinceMark(), Contains(MTPOp::deleteObject));
    EXPECT_TRUE(phone.children(internal, MTPRootHandle).empty());
}

TEST_F(ChangingObjects, ACreatedCallbackThatFailsDeletesTheNewObject) {
    markCommands();
    EXPECT_THROW(onQueue([&] {
                     const std::string bytes = "some bytes";
                     // The empty argument is the progress callback. The exception thrown by the
                     // other one passes through the device with its own type and is not turned
                     // into an MTPError.
                     device->upload(internal, MTPRootHandle, "a.txt", bytes.size(), std::nullopt,
                                    fillFrom(bytes), {},
                                    [] { throw std::runtime_error("no room to note it"); });
                 }),
                 std::runtime_error);
    EXPECT_THAT(operationsSinceMark(), ElementsAre(MTPOp::sendObjectInfo, MTPOp::deleteObject));
    EXPECT_TRUE(phone.children(internal, MTPRootHandle).empty());
}

TEST_F(ChangingObjects, DeletesAndRenames) {
    const std::uint32_t folder = phone.addFolder(internal, MTPRootHandle, "Old");
    phone.addFile(internal, folder, "inside.txt", "x");
    const std::uint32_t file = phone.addFile(internal, MTPRootHandle, "a.txt", "x");
    onQueue([&] { device->rename(file, "b.txt"); });
    EXPECT_EQ(phone.object(file)->name, "b.txt");
    onQueue([&] { device->deleteObject(folder); });
    EXPECT_FALSE(phone.object(folder));
}

TEST_F(ChangingObjects, ARenameSendsAtMost254Units) {
    const std::uint32_t file = phone.addFile(internal, MTPRootHandle, "a.txt", "x");
    // An MTP string stores its length in one byte and counts the closing null in it, so 255 - 1 =
    // 254 characters is the longest that can be sent; the other 46 are dropped.
    onQueue([&] { device->rename(file, std::string(300, 'n')); });
    EXPECT_EQ(phone.object(file)->name, std::string(254, 'n'));
}

TEST_F(ChangingObjects, RefusalsAreRecordedAndThrown) {
    const std::uint32_t file = phone.addFile(internal, MTPRootHandle, "a.txt", "x");
    // Takes the name that the first case asks for in capitals; the phone treats the two as the
    // same name.
    phone.addFile(internal, MTPRootHandle, "b.txt", "x");
    struct Case {
        const char *name;
        std::function<void()> action;
        // Compared with the thrown error and with the newest record in the diagnostics, so the two
        // must agree on operation and response code.
        MTPError expected;
    };
    const Case cases[] = {
        {"rename onto a taken name", [&] { device->rename(file, "B.TXT"); },
         MTPError::response(MTPOp::setObjectPropValue, MTPResponseCode::generalError)},
        {"delete a vanished object", [&] { device->deleteObject(999); },
         MTPError::response(MTPOp::deleteObject, MTPResponseCode::invalidObjectHandle)},
        {"folder with a taken name", [&] { device->createFolder(internal, MTPRootHandle, "a.txt"); },
         MTPError::response(MTPOp::sendObjectInfo, MTPResponseCode::generalError)},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(mtpErrorOf([&] { onQueue(c.action); }), c.expected) << c.name;
        const MTPDiagnostics::ErrorRecord record =
            onQueue([this] { return device->diagnostics(); }).recentErrors.back();
        EXPECT_EQ(record.operation, c.expected.op()) << c.name;
        EXPECT_EQ(record.responseCode, c.expected.responseCode()) << c.name;
    }
}

// Byte by byte, for answers the simulated phone never gives.
class ObjectCreationScripted : public ScriptedDeviceTest {};

// 0 stands for the root and 0xFFFFFFFF for every object: acting on either would create
// under the root or delete everything.
TEST_F(ObjectCreationScripted, AnAnswerThatNamesNoObjectIsAProtocolError) {
    // The new object's handle is the third parameter of the response. These answers leave it out,
    // give 0 and give 0xFFFFFFFF.
    const std::vector<std::uint32_t> answers[] = {
        {0x00010001, 0xFFFFFFFF}, {0x00010001, 0xFFFFFFFF, 0}, {0x00010001, 0xFFFFFFFF, 0xFFFFFFFF}};
    const MTPError unnamed = MTPError::protocolError("The phone did not say which object it made");
    for (const auto &answer : answers) {
        SCOPED_TRACE(answer.size() == 2 ? "two parameters" : std::to_string(answer[2]));
        // Each attempt gets a fresh device, because the protocol error marks the link as needing a
        // reconnect.
        makeDevice();
        open({MTPOp::sendObjectInfo, MTPOp::sendObject, MTPOp::deleteObject});
        link->thenResponse(MTPResponseCode::ok, answer);
        EXPECT_EQ(mtpErrorOf([&] { onQueue([&] { device->createFolder(0x00010001, MTPRootHandle, "A"); }); }),
                  unnamed);
        const MTPDiagnostics after = diagnostics();
        EXPECT_TRUE(after.needsReconnect);
        EXPECT_EQ(after.recentErrors.back().operation, MTPOp::sendObjectInfo);
        EXPECT_EQ(after.recentErrors.back().message, unnamed.description());

        makeDevice();
        open({MTPOp::sendObjectInfo, MTPOp::sendObject, MTPOp::deleteObject});
        link->thenResponse(MTPResponseCode::ok, answer);
        const std::string bytes = "data";
        int created = 0;
        EXPECT_EQ(mtpErrorOf([&] {
                      onQueue([&] {
                          device->upload(0x00010001, MTPRootHandle, "a.txt", bytes.size(), std::nullopt,
                                         fillFrom(bytes), {}, [&] { ++created; });
                      });
                  }),
                  unnamed);
        EXPECT_EQ(created, 1) << "the half-made object is the caller's, as after any failed upload";
        // The two writes are the SendObjectInfo command and its dataset; a SendObject or a delete
        // would be a third.
        ASSERT_EQ(link->writes.size(), 2u) << "nothing is sent after the object's information";
        EXPECT_EQ(parseCommand(link->writes[0]).code, MTPOp::sendObjectInfo);
    }
}

TEST_F(ObjectCreationScripted, HandlesThatNameNoSingleObjectAreNeverDeleted) {
    open({MTPOp::deleteObject});
    // The device answers these itself, with the same error as for a vanished object, so a caller
    // needs no extra case. The empty list of writes shows that nothing went to the phone.
    for (const std::uint32_t handle : {0u, 0xFFFFFFFFu})
        EXPECT_EQ(mtpErrorOf([&] { onQueue([&] { device->deleteObject(handle); }); }),
                  MTPError::response(MTPOp::deleteObject, MTPResponseCode::invalidObjectHandle))
            << handle;
    EXPECT_THAT(link->writes, IsEmpty());
}

} // namespace
