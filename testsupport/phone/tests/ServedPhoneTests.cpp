/*
 * Checks what a host is told by a simulated phone that serves a folder on disk. One suite changes
 * the folder behind the phone's back and expects listings, handles and dates to follow; the other
 * sends single operations and compares response codes, parameters and data. A test fills the
 * folder first, then calls start(), finds handles by path with handleOf() and sends requests
 * through exchange(). Both suites run over the loopback transport and against the phone process,
 * so the expectations rest on the folder and the answers alone.
 */
#include "testsupport/phone/tests/ServedPhone.h"

#include "MTPKit/codec/MTPDate.h"
#include "MTPKit/codec/MTPNewObjectInfo.h"
#include "MTPKit/codec/MTPObject.h"
#include "MTPKit/codec/MTPObjectFormat.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/codec/MTPWriter.h"
#include "testsupport/phone/ExifJpeg.h"
#include "testsupport/phone/PhoneOp.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <set>
#include <sys/stat.h>

using namespace mtpkit;
using namespace mtpkit::sim;
using namespace mtpkit::sim::test;

namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t internal = PhoneStorage::internalID;

// Turns a data phase into a string, so that it compares with the text a test wrote.
std::string text(const std::vector<std::uint8_t> &bytes) { return {bytes.begin(), bytes.end()}; }

// Drops the handles and leaves a set of names, so a comparison does not depend on the order in
// which the phone lists objects.
std::set<std::string> namesIn(const std::map<std::string, std::uint32_t> &listing) {
    std::set<std::string> names;
    for (const auto &[name, handle] : listing)
        names.insert(name);
    return names;
}

// Counts files, folders and links at every depth, the folder itself left out. The iterator does
// not follow links to folders by default, so a link counts as one entry and what it points to is
// not counted twice. The {} is a default-built iterator, which marks the end.
std::size_t objectsBelow(const fs::path &folder) {
    return static_cast<std::size_t>(std::distance(fs::recursive_directory_iterator(folder), {}));
}

using FolderStorage = ServedPhone;

// Another program changes the storage's folder while the phone serves it; the next listing
// of the folder shows the change, whichever way the host lists. Objects that are still
// there keep their handles; every other object has a handle never seen before.
TEST_P(FolderStorage, ShowsWhatChangedOnDiskAtTheNextListing) {
    write("DCIM/a.jpg", "a");
    write("notes.txt", "notes");
    write("Music/song.mp3", "la");
    start();

    using enum Listing;
    // One step: apply changes the disk, then the folder at this path below the root is listed by
    // way. The names are the complete listing expected; kept holds those whose handle must be the
    // one from the previous listing of that folder. A name that is not in kept must come with a
    // new handle.
    struct Row {
        const char *change;
        std::function<void(const fs::path &)> apply;
        std::string folder;
        Listing way;
        std::set<std::string> names;
        std::set<std::string> kept;
    };
    // The rows run in this order on one phone, and each builds on the disk the earlier ones left.
    // For example, notes.txt goes in the third row and comes back in the eighth, and new.txt
    // becomes renamed.txt, gets other contents and then gives way to a folder. Moving or inserting
    // a row changes what the later ones must expect.
    const std::vector<Row> rows{
        {"a file added",
         [](const fs::path &s) { mtpkit::test::TemporaryFolder::write(s / "new.txt", "n"); },
         "",
         handles,
         {"DCIM", "Music", "new.txt", "notes.txt"},
         {"DCIM", "Music", "notes.txt"}},
        {"a folder added with a file in it",
         [](const fs::path &s) {
             // The new file x.txt is not among the expected names, because the listing of the root
             // holds its direct children alone.
             fs::create_directory(s / "Docs");
             mtpkit::test::TemporaryFolder::write(s / "Docs" / "x.txt", "x");
         },
         "",
         propertyList,
         {"DCIM", "Docs", "Music", "new.txt", "notes.txt"},
         {"DCIM", "Music", "new.txt", "notes.txt"}},
        {"a file removed",
         [](const fs::path &s) { fs::remove(s / "notes.txt"); },
         "",
         handles,
         {"DCIM", "Docs", "Music", "new.txt"},
         {"DCIM", "Docs", "Music", "new.txt"}},
        {"a folder removed with what it holds",
         [](const fs::path &s) { fs::remove_all(s / "Music"); },
         "",
         propertyList,
         {"DCIM", "Docs", "new.txt"},
         {"DCIM", "Docs", "new.txt"}},
        {"a file renamed",
         [](const fs::path &s) { fs::rename(s / "new.txt", s / "renamed.txt"); },
         "",
         handles,
         {"DCIM", "Docs", "renamed.txt"},
         {"DCIM", "Docs"}},
        {"a folder renamed",
         [](const fs::path &s) { fs::rename(s / "Docs", s / "Papers"); },
         "",
         propertyList,
         {"DCIM", "Papers", "renamed.txt"},
         {"DCIM", "renamed.txt"}},
        {"a file written over in place",
         [](const fs::path &s) { mtpkit::test::TemporaryFolder::write(s / "renamed.txt", "longer now"); },
         "",
         handles,
         {"DCIM", "Papers", "renamed.txt"},
         {"DCIM", "Papers", "renamed.txt"}},
        {"a file put back under the name of one removed before",
         [](const fs::path &s) { mtpkit::test::TemporaryFolder::write(s / "notes.txt", "new notes"); },
         "",
         propertyList,
         {"DCIM", "Papers", "notes.txt", "renamed.txt"},
         {"DCIM", "Papers", "renamed.txt"}},
        {"a file replaced by a folder of its name",
         [](const fs::path &s) {
             // The file must go first, as no folder can be made while a file holds the name. The
             // name stays the same, but it is left out of kept: a folder in place of a file is
             // another object and needs a new handle.
             fs::remove(s / "renamed.txt");
             fs::create_directory(s / "renamed.txt");
         },
         "",
         handles,
         {"DCIM", "Papers", "notes.txt", "renamed.txt"},
         {"DCIM", "Papers", "notes.txt"}},
        {"a symbolic link added, which is not served",
         [](const fs::path &s) { fs::create_symlink(s / "DCIM", s / "link"); },
         "",
         propertyList,
         {"DCIM", "Papers", "notes.txt", "renamed.txt"},
         {"DCIM", "Papers", "notes.txt", "renamed.txt"}},
        {"a file added in a folder",
         [](const fs::path &s) { mtpkit::test::TemporaryFolder::write(s / "DCIM" / "b.jpg", "b"); },
         "DCIM",
         handles,
         {"a.jpg", "b.jpg"},
         {"a.jpg"}},
        {"a file removed from a folder",
         [](const fs::path &s) { fs::remove(s / "DCIM" / "a.jpg"); },
         "DCIM",
         propertyList,
         {"b.jpg"},
         {"b.jpg"}},
    };

    // The last known listing of each folder, under the same key as Row::folder. DCIM is listed
    // here, before the first change, because a later row expects a.jpg to have the handle it had
    // at the start.
    std::map<std::string, std::map<std::string, std::uint32_t>> before{
        {"", list(Listing::handles, MTPRootHandle)}, {"DCIM", list(Listing::handles, handleOf("DCIM"))}};
    // Handles met in the listings so far; none is taken out when its object goes. This catches a
    // returning notes.txt that gets the handle of the removed one, which the previous listing no
    // longer shows.
    std::set<std::uint32_t> seen;
    for (const auto &[folder, listing] : before)
        for (const auto &[name, handle] : listing)
            seen.insert(handle);
    for (const Row &row : rows) {
        row.apply(storage);
        // For an empty path handleOf() gives the root without a request; for DCIM it first lists
        // the root by handles. The folder under test is itself listed by row.way alone.
        const std::map<std::string, std::uint32_t> now = list(row.way, handleOf(row.folder));
        EXPECT_EQ(namesIn(now), row.names) << row.change;
        for (const auto &[name, handle] : now) {
            // A name that the previous listing lacked reads as 0 there, so a wrong entry in kept
            // shows up as a mismatch.
            if (row.kept.contains(name))
                EXPECT_EQ(handle, before[row.folder][name]) << row.change << ": " << name;
            else
                EXPECT_FALSE(seen.contains(handle)) << row.change << ": " << name << " reuses " << handle;
            // Inserted after the check, so two new objects that share a handle within one listing
            // fail as well.
            seen.insert(handle);
        }
        before[row.folder] = now;
    }

    // The objects of a whole storage, counted and listed, hold what changed in any folder.
    write("Papers/deep/er.txt", "down here");
    // Parent 0 asks for the whole storage, not for the root's children. The disk now has nine
    // entries: DCIM, b.jpg, Papers, x.txt, deep, er.txt, notes.txt, the folder renamed.txt and the
    // link. The phone must count eight.
    const Answer count = exchange(PhoneOp::getNumObjects, {internal, 0, 0});
    const Answer all = exchange(MTPOp::getObjectHandles, {internal, 0, 0});
    EXPECT_EQ(count.params, std::vector<std::uint32_t>{static_cast<std::uint32_t>(objectsBelow(storage) - 1)})
        << "the link is not counted";
    // The count and the handles come from separate operations, which have to agree on what the
    // storage holds.
    EXPECT_EQ(MTPReader(all.data).u32Array().size(), count.params.at(0));
}

// Both handles are taken before the disk changes, and no listing comes between the change and the
// requests, so the phone has to notice the change when the handle is used. The picture still
// exists, under Camera; its handle is expected to go because the path it was listed under is gone.
TEST_P(FolderStorage, AnObjectGoneFromDiskIsAnInvalidHandleAtOnce) {
    write("DCIM/a.jpg", "a");
    write("notes.txt", "notes");
    start();
    const std::uint32_t notes = handleOf("notes.txt");
    const std::uint32_t picture = handleOf("DCIM/a.jpg");
    fs::remove(storage / "notes.txt");
    fs::rename(storage / "DCIM", storage / "Camera");
    for (const std::uint32_t gone : {notes, picture}) {
        EXPECT_EQ(exchange(MTPOp::getObjectInfo, {gone}).code, MTPResponseCode::invalidObjectHandle) << gone;
        EXPECT_EQ(exchange(MTPOp::getObject, {gone}).code, MTPResponseCode::invalidObjectHandle) << gone;
    }
    // Listing again from the root finds the picture at its new path, with the contents it had.
    EXPECT_EQ(text(exchange(MTPOp::getObject, {handleOf("Camera/a.jpg")}).data), "a");
}

// The file an upload makes carries the date its SendObjectInfo announced; one put there by
// another program carries its own.
TEST_P(FolderStorage, DatesAreTheFilesOwnAndAnUploadKeepsTheAnnouncedOne) {
    write("old.txt", "old");
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time that the phone is to report.
    const timespec longAgo[2] = {{0, UTIME_OMIT}, {1'000'000'000, 0}}; // 2001-09-09
    ASSERT_EQ(::utimensat(AT_FDCWD, (storage / "old.txt").c_str(), longAgo, 0), 0);
    start();
    // Takes the date from a freshly fetched ObjectInfo, so it is the host's view that gets
    // compared.
    auto modifiedOf = [&](std::uint32_t handle) {
        return MTPObject::decode(handle, exchange(MTPOp::getObjectInfo, {handle}).data).modified;
    };
    EXPECT_EQ(modifiedOf(handleOf("old.txt")), Date(std::chrono::seconds(1'000'000'000)));

    // Lies years in the past, so a file that merely kept the time of its writing would not match.
    const Date announced = Date(std::chrono::seconds(1'300'000'000));
    // The size 3 announces the three bytes sent next. Both steps use ASSERT, because the date can
    // be checked only on a file that was made; the third response parameter is its handle.
    const Answer created =
        exchange(MTPOp::sendObjectInfo, {internal, MTPRootHandle},
                 MTPNewObjectInfo{internal, MTPRootHandle, "up.txt", 0x3000, 3, announced}.encoded());
    ASSERT_EQ(created.code, MTPResponseCode::ok);
    ASSERT_EQ(exchange(MTPOp::sendObject, {}, std::vector<std::uint8_t>{'u', 'p', '!'}).code,
              MTPResponseCode::ok);
    EXPECT_EQ(modifiedOf(created.params.at(2)), announced);
    // The date is read from the file too, so a phone that just remembered the announced date
    // without setting it on disk would fail here.
    struct stat facts {};
    ASSERT_EQ(::stat((storage / "up.txt").c_str(), &facts), 0);
    EXPECT_EQ(facts.st_mtim.tv_sec, 1'300'000'000);
}

// Runs each test of the suite twice: GetParam() tells start() which way to serve the phone, and
// nameOf() puts that way in the test's name.
INSTANTIATE_TEST_SUITE_P(Served, FolderStorage, ::testing::Values(Served::loopback, Served::process), nameOf);

// A folder-backed phone with a photo that has an EXIF thumbnail, one that has none, a
// text file and a folder.
class AndroidAnswers : public ServedPhone {
protected:
    // A new fixture is built for each test, so a deletion or rename in one does not reach the
    // next. The root gets five entries (DCIM, Music, notes.txt, doomed.txt and rename-me.txt) and
    // DCIM gets two. The GetNumObjects rows rely on these numbers, so a file added here changes
    // them. Handles are looked up after start(), because handleOf() asks the device.
    void SetUp() override {
        const std::vector<std::uint8_t> photo = ExifJpeg{.thumbnail = thumbnail}.bytes();
        write("DCIM/photo.jpg", text(photo));
        // The space after \xDA ends that escape; a hex digit in its place would be read as part of
        // it.
        write("DCIM/plain.jpg", "\xFF\xD8\xFF\xDA picture without EXIF data \xFF\xD9");
        write("notes.txt", "notes");
        write("doomed.txt", "to be deleted");
        write("rename-me.txt", "to be renamed");
        fs::create_directory(storage / "Music");
        start();
        dcim = handleOf("DCIM");
        photoHandle = handleOf("DCIM/photo.jpg");
        plain = handleOf("DCIM/plain.jpg");
        notes = handleOf("notes.txt");
    }

    // Builds the data phase of SendObjectInfo, without a date. The parent stands here and again
    // among the operation's parameters, and the rows pass the same value in both places.
    static std::vector<std::uint8_t> newObjectInfo(std::uint32_t parent, const std::string &name,
                                                   std::uint64_t size) {
        return MTPNewObjectInfo{internal, parent, name, 0x3000, size, std::nullopt}.encoded();
    }
    // Reads a little-endian number: the bytes 0x01, 0x50 give 0x5001. If the data is too short,
    // at() throws and the test fails instead of reading past the end.
    static std::uint16_t u16At(const std::vector<std::uint8_t> &bytes, std::size_t at) {
        return static_cast<std::uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
    }
    // The low half comes first. The cast precedes the shift because a 16-bit value is promoted to
    // int, where a shift by 16 can reach the sign bit.
    static std::uint32_t u32At(const std::vector<std::uint8_t> &bytes, std::size_t at) {
        return u16At(bytes, at) | static_cast<std::uint32_t>(u16At(bytes, at + 2)) << 16;
    }

    // Thirteen bytes that SetUp() puts into photo.jpg and that GetThumb must send back unchanged.
    const std::vector<std::uint8_t> thumbnail{0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x02, 't',
                                              'h',  'u',  'm',  'b',  0xFF, 0xD9};
    std::uint32_t dcim = 0, photoHandle = 0, plain = 0, notes = 0;
};

TEST_P(AndroidAnswers, AnswerAsAnAndroidPhoneDoes) {
    // ObjectInfo: ThumbFormat at offset 12, ThumbCompressedSize at 14.
    constexpr std::size_t thumbFormatAt = 12, thumbSizeAt = 14;
    // The optional sent is the data phase to the phone, left empty for operations without one. By
    // default check does nothing, for rows where the response code is the whole expectation.
    struct Row {
        const char *what;
        std::uint16_t op;
        std::vector<std::uint32_t> params;
        std::optional<std::vector<std::uint8_t>> sent;
        std::uint16_t code;
        std::function<void(const Answer &)> check = [](const Answer &) {};
    };
    // One phone answers the rows in order. The counting rows stand before those that announce new
    // objects, so their 2 and 5 are just what SetUp() wrote.
    const std::vector<Row> rows{
        {"OpenSession while a session is open names the open session",
         MTPOp::openSession,
         {7},
         {},
         0x201E,
         [](const Answer &a) { EXPECT_EQ(a.params, std::vector<std::uint32_t>{1}); }},
        {"GetNumObjects counts a folder",
         PhoneOp::getNumObjects,
         {internal, 0, dcim},
         {},
         MTPResponseCode::ok,
         [](const Answer &a) { EXPECT_EQ(a.params, std::vector<std::uint32_t>{2}); }},
        {"GetNumObjects counts the root",
         PhoneOp::getNumObjects,
         {internal, 0, MTPRootHandle},
         {},
         MTPResponseCode::ok,
         [](const Answer &a) { EXPECT_EQ(a.params, std::vector<std::uint32_t>{5}); }},
        {"GetNumObjects counts by format",
         PhoneOp::getNumObjects,
         {internal, MTPObjectFormat::jpeg, dcim},
         {},
         MTPResponseCode::ok,
         [](const Answer &a) { EXPECT_EQ(a.params, std::vector<std::uint32_t>{2}); }},
        {"GetNumObjects of a file", PhoneOp::getNumObjects, {internal, 0, notes}, {}, 0x201A},
        {"SendObjectInfo into the root answers the parent 0",
         MTPOp::sendObjectInfo,
         {internal, MTPRootHandle},
         newObjectInfo(MTPRootHandle, "root.txt", 1),
         MTPResponseCode::ok,
         [](const Answer &a) {
             // A failed ASSERT leaves this lambda, not the test, and keeps the indexes below in
             // range. The third parameter, the new handle, is not known beforehand and so is not
             // compared.
             ASSERT_EQ(a.params.size(), 3u);
             EXPECT_EQ(a.params[0], internal);
             EXPECT_EQ(a.params[1], 0u);
         }},
        {"SendObjectInfo into a folder answers its handle",
         MTPOp::sendObjectInfo,
         {internal, dcim},
         newObjectInfo(dcim, "in.txt", 1),
         MTPResponseCode::ok,
         [&](const Answer &a) { EXPECT_EQ(a.params.at(1), dcim); }},
        {"SendObjectInfo into the parent 0 finds no object",
         MTPOp::sendObjectInfo,
         {internal, 0},
         newObjectInfo(0, "zero.txt", 1),
         MTPResponseCode::invalidObjectHandle},
        {"GetDevicePropDesc describes the battery level",
         PhoneOp::getDevicePropDesc,
         {0x5001},
         {},
         MTPResponseCode::ok,
         [](const Answer &a) {
             // Code, UINT8, read-only, default 0, current 80, a range from 0 to 100 in steps of 1.
             EXPECT_EQ(a.data,
                       (std::vector<std::uint8_t>{0x01, 0x50, 0x02, 0x00, 0x00, 0x00, 80, 0x01, 0, 100, 1}));
         }},
        {"GetDevicePropDesc of a property it has not", PhoneOp::getDevicePropDesc, {0x5002}, {}, 0x200A},
        {"GetObjectPropsSupported lists every property it serves",
         PhoneOp::getObjectPropsSupported,
         {0x3000},
         {},
         MTPResponseCode::ok,
         [&](const Answer &a) {
             // The outer exchange() has returned by the time check runs, so the loop below can
             // make transactions of its own.
             const std::vector<std::uint16_t> codes = MTPReader(a.data).u16Array();
             // The name, parent, format, size and modification date must be in the list.
             for (const std::uint16_t listing : {0xDC07, 0xDC0B, 0xDC02, 0xDC04, 0xDC09})
                 EXPECT_NE(std::ranges::find(codes, listing), codes.end()) << std::hex << listing;
             // Each listed property must have a description and a value on a real object, so a
             // property added to the list without the other two fails here.
             for (const std::uint16_t code : codes) {
                 const Answer description = exchange(PhoneOp::getObjectPropDesc, {code, 0x3000});
                 EXPECT_EQ(description.code, MTPResponseCode::ok) << std::hex << code;
                 EXPECT_EQ(u16At(description.data, 0), code);
                 const Answer value = exchange(MTPOp::getObjectPropValue, {notes, code});
                 EXPECT_EQ(value.code, MTPResponseCode::ok) << std::hex << code;
             }
         }},
        {"GetObjectPropDesc of the size: a read-only UINT64",
         PhoneOp::getObjectPropDesc,
         {0xDC04, 0x3000},
         {},
         MTPResponseCode::ok,
         [](const Answer &a) {
             // Low bytes come first: 0x04, 0xDC is the property asked for and 0x08, 0x00 its
             // 64-bit type.
             EXPECT_EQ(a.data, (std::vector<std::uint8_t>{0x04, 0xDC, 0x08, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0,
                                                          0, 0, 0, 0, 0, 0x00}));
         }},
        {"GetObjectPropDesc of the file name: a string that can be set",
         PhoneOp::getObjectPropDesc,
         {0xDC07, 0x3000},
         {},
         MTPResponseCode::ok,
         [](const Answer &a) {
             // The fifth byte is 1 here and 0 for the size above; it tells a property that can be
             // set from a read-only one.
             EXPECT_EQ(a.data,
                       (std::vector<std::uint8_t>{0x07, 0xDC, 0xFF, 0xFF, 0x01, 0x00, 0, 0, 0, 0, 0x00}));
         }},
        {"GetObjectPropDesc of a property it does not serve",
         PhoneOp::getObjectPropDesc,
         {0xDC05, 0x3000},
         {},
         0xA801},
        {"ObjectInfo of a JPEG with an EXIF thumbnail reports it",
         MTPOp::getObjectInfo,
         {photoHandle},
         {},
         MTPResponseCode::ok,
         [&](const Answer &a) {
             EXPECT_EQ(u16At(a.data, thumbFormatAt), MTPObjectFormat::jpeg);
             // The expected size is that of the embedded thumbnail, 13, not of the photo.
             EXPECT_EQ(u32At(a.data, thumbSizeAt), thumbnail.size());
         }},
        {"GetThumb of it sends exactly the thumbnail",
         MTPOp::getThumb,
         {photoHandle},
         {},
         MTPResponseCode::ok,
         [&](const Answer &a) { EXPECT_EQ(a.data, thumbnail); }},
        {"ObjectInfo of a JPEG without one reports no thumbnail",
         MTPOp::getObjectInfo,
         {plain},
         {},
         MTPResponseCode::ok,
         [](const Answer &a) {
             EXPECT_EQ(u16At(a.data, thumbFormatAt), 0);
             EXPECT_EQ(u32At(a.data, thumbSizeAt), 0u);
         }},
        {"GetThumb of it has none", MTPOp::getThumb, {plain}, {}, 0x2010},
        {"an operation not in DeviceInfo", 0x1016, {0x5001}, {}, MTPResponseCode::operationNotSupported},
    };
    // The trace adds the row's name to failures, including those inside check. When the code is
    // wrong check is skipped, since such an answer need not carry the parameters or data it reads.
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        const Answer answer = exchange(row.op, row.params, row.sent);
        EXPECT_EQ(answer.code, row.code);
        if (answer.code == row.code)
            row.check(answer);
    }
}

// Every operation DeviceInfo lists is answered, with OK where a host's request is sound.
// An operation added to DeviceInfo needs a row here.
TEST_P(AndroidAnswers, EveryOperationInDeviceInfoIsAnswered) {
    MTPWriter newName;
    newName.string("renamed.txt");
    // Both are looked up before the walk, which closes the session, deletes one file and renames
    // the other.
    const std::uint32_t doomed = handleOf("doomed.txt");
    const std::uint32_t renamed = handleOf("rename-me.txt");
    // An empty row means no parameters, no data phase and the code OK; a row spells out what
    // differs.
    struct Row {
        std::vector<std::uint32_t> params;
        std::optional<std::vector<std::uint8_t>> sent = std::nullopt;
        std::uint16_t code = MTPResponseCode::ok;
    };
    // Deleting and renaming have files of their own, so the rows that read notes.txt still find
    // it. SendObject sends no bytes, which matches the size 0 announced in the row before it. The
    // 64-bit partial read takes its offset as two parameters, low half first, so 1, 0, 3 asks for
    // three bytes from offset 1.
    const std::map<std::uint16_t, Row> rows{
        {MTPOp::getDeviceInfo, {}},
        {MTPOp::openSession, {{1}, {}, 0x201E}},
        {MTPOp::closeSession, {}},
        {MTPOp::getStorageIDs, {}},
        {MTPOp::getStorageInfo, {{internal}}},
        {PhoneOp::getNumObjects, {{internal, 0, MTPRootHandle}}},
        {MTPOp::getObjectHandles, {{internal, 0, MTPRootHandle}}},
        {MTPOp::getObjectInfo, {{notes}}},
        {MTPOp::getObject, {{notes}}},
        {MTPOp::getThumb, {{photoHandle}}},
        {MTPOp::deleteObject, {{doomed, 0}}},
        {MTPOp::sendObjectInfo, {{internal, dcim}, newObjectInfo(dcim, "walk.txt", 0)}},
        {MTPOp::sendObject, {{}, std::vector<std::uint8_t>{}}},
        {PhoneOp::getDevicePropDesc, {{0x5001}}},
        {MTPOp::getDevicePropValue, {{0x5001}}},
        {MTPOp::getPartialObject, {{notes, 1, 3}}},
        {PhoneOp::getObjectPropsSupported, {{0x3000}}},
        {PhoneOp::getObjectPropDesc, {{0xDC07, 0x3000}}},
        {MTPOp::getObjectPropValue, {{notes, 0xDC07}}},
        {MTPOp::setObjectPropValue, {{renamed, 0xDC07}, newName.bytes()}},
        {MTPOp::getObjectPropList, {{0, 0, 0xDC07, 0, 1}}},
        {MTPOp::getPartialObject64, {{notes, 1, 0, 3}}},
    };
    const std::optional<MTPDeviceInfo> info = device->deviceInfo();
    ASSERT_TRUE(info);
    // SendObject needs the SendObjectInfo before it.
    std::vector<std::uint16_t> operations(info->operations.begin(), info->operations.end());
    // The code of SendObjectInfo is just below that of SendObject, so ascending order puts the two
    // next to each other, whatever order DeviceInfo has.
    std::ranges::sort(operations);
    // Catches a row whose operation is no longer listed; the loop reports the opposite case.
    EXPECT_EQ(operations.size(), rows.size());
    for (const std::uint16_t op : operations) {
        const auto row = rows.find(op);
        if (row == rows.end()) {
            // Reported without ending the test, so one run names each operation that lacks a row.
            ADD_FAILURE() << "no row for the operation 0x" << std::hex << op;
            continue;
        }
        EXPECT_EQ(exchange(op, row->second.params, row->second.sent).code, row->second.code)
            << std::hex << op;
        // The session is opened again at once, because the operations that follow need one.
        if (op == MTPOp::closeSession)
            EXPECT_EQ(exchange(MTPOp::openSession, {1}).code, MTPResponseCode::ok);
    }
}

// Parameterized tests are instantiated per suite, so the instantiation of FolderStorage does not
// cover this one, although both build on ServedPhone.
INSTANTIATE_TEST_SUITE_P(Served, AndroidAnswers, ::testing::Values(Served::loopback, Served::process),
                         nameOf);

} // namespace
