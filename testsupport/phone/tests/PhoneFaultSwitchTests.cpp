/*
 * Checks that each fault switch of the simulated phone changes just the answers it is meant to
 * change. The tests build a small tree, open the device, set a switch and then ask in two ways:
 * through the device's own calls on its queue, and with plain operations through fetch. Comparing
 * the two, and asking about neighbouring objects, shows how far a switch reaches.
 */
#include "testsupport/phone/tests/PhoneTest.h"

#include "MTPKit/runtime/MTPError.h"

#include <functional>
#include <future>

using namespace mtpkit;
using namespace mtpkit::sim;
using namespace mtpkit::sim::test;

namespace {

constexpr std::uint32_t internal = PhoneStorage::internalID;

// Keeps the order of the listing, so comparisons with the result check order as well as content.
std::vector<std::uint32_t> handlesOf(const std::vector<MTPObject> &objects) {
    std::vector<std::uint32_t> handles;
    for (const MTPObject &object : objects)
        handles.push_back(object.handle);
    return handles;
}

class PhoneFaultSwitches : public PhoneTest {};

} // namespace

TEST_F(PhoneFaultSwitches, AHeldAnswerIsTheOneThePhoneHadWhenAsked) {
    const std::uint32_t first = phone.addFile(internal, MTPRootHandle, "first.txt", "1");
    open();
    phone.faults().hold(MTPOp::getObjectHandles);
    // The fetch can't return while its answer is held, so it runs on another thread and leaves
    // this one free to change the phone.
    std::future<std::vector<std::uint8_t>> listing = std::async(std::launch::async, [&] {
        return fetch(MTPOp::getObjectHandles, {internal, 0, MTPRootHandle});
    });
    // The second file may be added only after the answer has been made and held; any earlier and
    // it could rightly be in the listing.
    ASSERT_TRUE(phone.faults().waitUntilHeld());
    phone.addFile(internal, MTPRootHandle, "second.txt", "2");
    phone.faults().letGo();
    EXPECT_EQ(u32Array(listing.get()), std::vector<std::uint32_t>{first});
    // Only the next answer was held.
    EXPECT_EQ(u32Array(fetch(MTPOp::getObjectHandles, {internal, 0, MTPRootHandle})).size(), 2u);
}

TEST_F(PhoneFaultSwitches, AReportedParentShowsInObjectInfoOnly) {
    const std::uint32_t a = phone.addFolder(internal, MTPRootHandle, "A");
    const std::uint32_t b = phone.addFolder(internal, a, "B");
    open();
    phone.faults().reportParent(a, b);
    EXPECT_EQ(onQueue([&] { return device->objectInfo(a); }).parent, b);
    // Read as an object property, the parent is still the real one: 0, for an object at the root.
    const std::vector<std::uint8_t> value = fetch(MTPOp::getObjectPropValue, {a, 0xDC0B});
    EXPECT_EQ(MTPReader(value).u32(), 0u);
    EXPECT_EQ(onQueue([&] { return device->children(internal, MTPRootHandle); }).size(), 1u);
}

TEST_F(PhoneFaultSwitches, AnAncestorListedInsideAFolderAppearsInBothKindsOfListing) {
    const std::uint32_t a = phone.addFolder(internal, MTPRootHandle, "A");
    const std::uint32_t b = phone.addFolder(internal, a, "B");
    const std::uint32_t c = phone.addFile(internal, b, "c.txt", "c");
    open();
    phone.faults().listInside(b, a);
    // The folder's real child comes first and the ancestor put into it follows.
    EXPECT_EQ(handlesOf(onQueue([&] { return device->children(internal, b); })),
              (std::vector<std::uint32_t>{c, a}));
    EXPECT_EQ(u32Array(fetch(MTPOp::getObjectHandles, {internal, 0, b})), (std::vector<std::uint32_t>{c, a}));
    // Where it really is, it is listed as before.
    EXPECT_EQ(handlesOf(onQueue([&] { return device->children(internal, MTPRootHandle); })),
              std::vector<std::uint32_t>{a});
}

TEST_F(PhoneFaultSwitches, AFolderAnsweredWithACodeRefusesItsListingsAndNewObjectsAlone) {
    const std::uint32_t a = phone.addFolder(internal, MTPRootHandle, "A");
    const std::uint32_t b = phone.addFolder(internal, a, "B");
    phone.addFile(internal, b, "c.txt", "c");
    open();
    phone.faults().answerIn(b, MTPResponseCode::accessDenied);
    // Gives the response code of a refused command and nothing for one that succeeds. Exceptions
    // of other types pass through and fail the test.
    auto refusal = [](const std::function<void()> &command) -> std::optional<std::uint16_t> {
        try {
            command();
        } catch (const MTPError &error) {
            return error.responseCode();
        }
        return std::nullopt;
    };
    EXPECT_EQ(refusal([&] { onQueue([&] { return device->children(internal, b); }); }),
              MTPResponseCode::accessDenied);
    EXPECT_EQ(refusal([&] {
                  fetch(MTPOp::getObjectHandles, {internal, 0, b});
              }),
              MTPResponseCode::accessDenied);
    EXPECT_EQ(refusal([&] { onQueue([&] { return device->createFolder(internal, b, "D"); }); }),
              MTPResponseCode::accessDenied);
    EXPECT_EQ(onQueue([&] { return device->children(internal, a); }).size(), 1u) << "its parent lists";
    // Creating E must come after the count above, which expects B to be the only child of A.
    EXPECT_EQ(refusal([&] { onQueue([&] { return device->createFolder(internal, a, "E"); }); }),
              std::nullopt);

    // An empty code lifts the refusal. The single child is c.txt, so the refused attempt to create
    // D left nothing behind.
    phone.faults().answerIn(b, std::nullopt);
    EXPECT_EQ(onQueue([&] { return device->children(internal, b); }).size(), 1u);
}
