/*
 * Checks how a phone's connection state turns into the title, symbol, description and buttons
 * shown for it. One table pairs each state with the content expected for a phone named Tom's
 * Pixel; the loop passes the state to DeviceStatusContent::of and compares the result field by
 * field. No window or phone takes part, so a failure points at the mapping itself.
 */
#include "app/ui/status/DeviceStatusContent.h"
#include "testsupport/app/QtPrinting.h"

#include <gtest/gtest.h>

using namespace corvane;
using State = ConnectedDevice::State;
using Kind = DeviceStatusContent::Kind;

namespace {

// The %1 is filled through arg() in the in-use cases: backup-tool gives "Quit backup-tool and
// Corvane will connect automatically." When the owner is unknown a longer phrase goes in the same
// place, so the sentence has to read well with both.
const QString heldDescription = QStringLiteral(
    "Only one app can access the phone at a time. Quit %1 and Corvane will connect automatically.");

TEST(DeviceStatusContent, EachStateShowsItsLabelDescriptionAndWayOut) {
    // Fields left out of expected keep their defaults and are compared like the others, so an
    // omission is a claim too: the owner without a process ID omits quitTitle and thereby demands
    // its default instead of a title.
    struct Case {
        const char *name;
        State state;
        DeviceStatusContent expected;
    };
    // A process name is not always shown as it is: gvfsd-mtp has to appear as File Manager in the
    // title, the description and the quit title alike.
    const Case cases[] = {
        {"ready", State::ready(), {}},
        {"connecting",
         State::connecting(),
         {.kind = Kind::connecting, .title = "Connecting to Tom's Pixel…"}},
        {"locked",
         State::locked(),
         {.kind = Kind::unavailable,
          .title = "Unlock Tom's Pixel",
          .symbol = "lock.iphone",
          .description =
              "The phone is connected but isn't sharing its files yet. Unlock it, and if asked, allow "
              "access to phone data. Make sure the USB mode is **File transfer**.",
          .descriptionIsMarkdown = true,
          .showsProgress = true}},
        {"held by a program with a process ID",
         State::inUse(mtpkit::USBOwner{"backup-tool", 4242}),
         {.kind = Kind::unavailable,
          .title = "backup-tool is using Tom's Pixel",
          .symbol = "lock.trianglebadge.exclamationmark",
          .description = heldDescription.arg("backup-tool"),
          .quitTitle = "Quit backup-tool",
          .offersTryAgain = true}},
        {"held by the desktop's phone mounter",
         State::inUse(mtpkit::USBOwner{"gvfsd-mtp", 300}),
         {.kind = Kind::unavailable,
          .title = "File Manager is using Tom's Pixel",
          .symbol = "lock.trianglebadge.exclamationmark",
          .description = heldDescription.arg("File Manager"),
          .quitTitle = "Quit File Manager",
          .offersTryAgain = true}},
        {"held by a named program without a process ID",
         State::inUse(mtpkit::USBOwner{"backup-tool", std::nullopt}),
         {.kind = Kind::unavailable,
          .title = "backup-tool is using Tom's Pixel",
          .symbol = "lock.trianglebadge.exclamationmark",
          .description = heldDescription.arg("backup-tool"),
          .offersTryAgain = true}},
        {"held by a program nobody could name",
         State::inUse(std::nullopt),
         {.kind = Kind::unavailable,
          .title = "Another app is using Tom's Pixel",
          .symbol = "lock.trianglebadge.exclamationmark",
          .description = heldDescription.arg("the other app (or close the phone in your file manager)"),
          .offersTryAgain = true}},
        {"failed, the message verbatim",
         State::failed("Device <b>busy</b> & **gone**"),
         {.kind = Kind::unavailable,
          .title = "Couldn't connect to Tom's Pixel",
          .symbol = "exclamationmark.triangle",
          .description = "Device <b>busy</b> & **gone**",
          .offersTryAgain = true}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const DeviceStatusContent shown = DeviceStatusContent::of(c.state, "Tom's Pixel");
        // Compared one at a time so that a failure names the field; a field added to
        // DeviceStatusContent goes unchecked until it gets a line here.
        EXPECT_EQ(shown.kind, c.expected.kind);
        EXPECT_EQ(shown.title, c.expected.title);
        EXPECT_EQ(shown.symbol, c.expected.symbol);
        EXPECT_EQ(shown.description, c.expected.description);
        EXPECT_EQ(shown.descriptionIsMarkdown, c.expected.descriptionIsMarkdown);
        EXPECT_EQ(shown.showsProgress, c.expected.showsProgress);
        EXPECT_EQ(shown.quitTitle, c.expected.quitTitle);
        EXPECT_EQ(shown.offersTryAgain, c.expected.offersTryAgain);
    }
}

} // namespace
