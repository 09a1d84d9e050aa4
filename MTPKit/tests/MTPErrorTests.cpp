/*
 * Checks the texts that the codec's lookups and MTPError give, and how errors compare. Codes and
 * extensions run through tables of inputs and results, then errors are built through MTPError's
 * factory functions. A response error shows the same text as the code lookup: 0x2019 reads "Device
 * busy" in both tests. Texts are compared in full, so a new wording has to be entered here too.
 */
#include "MTPKit/codec/MTPObjectFormat.h"
#include "MTPKit/codec/MTPOp.h"
#include "MTPKit/codec/MTPResponseCode.h"
#include "MTPKit/runtime/MTPError.h"

#include <gtest/gtest.h>

using namespace mtpkit;

TEST(MTPResponseCode, DescribesKnownAndUnknownCodes) {
    // A code without a text of its own falls back to its four hex digits in upper case, even when
    // it lies close to known codes as 0x200A does.
    const std::pair<std::uint16_t, const char *> cases[] = {
        {0x2001, "OK"},
        {0xA808, "Specification by depth unsupported"},
        {0x2019, "Device busy"},
        {0x200A, "MTP error 0x200A"},
        {0xBEEF, "MTP error 0xBEEF"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(MTPResponseCode::describe(code), text) << std::hex << code;
}

TEST(MTPObjectFormat, FormatForExtension) {
    // Letter case does not matter, and an extension with no format of its own, such as heic or
    // mov, gives 0x3000.
    const std::pair<const char *, std::uint16_t> cases[] = {
        {"jpg", 0x3801}, {"JPG", 0x3801}, {"Jpeg", 0x3801}, {"png", 0x380B}, {"m4v", 0xB982},
        {"3gp", 0xB984}, {"htm", 0x3005}, {"heic", 0x3000}, {"mov", 0x3000}, {"", 0x3000},
    };
    for (const auto &[extension, format] : cases)
        EXPECT_EQ(MTPObjectFormat::forExtension(extension), format) << extension;
}

TEST(MTPError, DescriptionsForEveryKind) {
    // The owner's name is matched with its case: gvfsd-mtp becomes File Manager, while Gvfsd-mtp
    // is shown as it came. For incomplete, equal numbers (10, 10) give the text of a short file
    // and a larger first number (11, 10) gives the other.
    const std::pair<MTPError, std::string> cases[] = {
        {MTPError::response(MTPOp::getObject, 0x2019), "Device busy"},
        {MTPError::transport("Timed out waiting for the phone"),
         "USB error: Timed out waiting for the phone"},
        {MTPError::protocolError("Dataset truncated"), "Protocol error: Dataset truncated"},
        {MTPError::deviceInUse(USBOwner{"gvfsd-mtp", 42}),
         "File Manager is using the phone. Quit it to connect \u2014 only one app can access the phone at a "
         "time."},
        {MTPError::deviceInUse(USBOwner{"Gvfsd-mtp", 42}),
         "Gvfsd-mtp is using the phone. Quit it to connect \u2014 only one app can access the phone at a "
         "time."},
        {MTPError::deviceInUse(std::nullopt), "Another app is using the phone (for example OpenMTP, Android "
                                              "File Transfer or Smart Switch). Quit it "
                                              "and try again."},
        {MTPError::incomplete(10, 10),
         "The phone stopped sending before the end of the file. Try the copy again."},
        {MTPError::incomplete(11, 10),
         "The file arrived larger than the phone listed it. Try the copy again."},
        {MTPError::notConnected(), "The phone is not connected."},
        {MTPError::cancelled(), "Cancelled"},
        {MTPError::partialChanged(),
         "The half-copied file was changed by something else, so it was left alone. Try the copy again."},
    };
    for (const auto &[error, text] : cases) {
        EXPECT_EQ(error.description(), text);
        EXPECT_STREQ(error.what(), text.c_str());
    }
}

TEST(MTPError, ResponseCodeAndEquality) {
    EXPECT_EQ(MTPError::response(MTPOp::openSession, 0x2019).responseCode(), 0x2019);
    EXPECT_EQ(MTPError::cancelled().responseCode(), std::nullopt);
    EXPECT_EQ(MTPError::deviceInUse(std::nullopt), MTPError::deviceInUse(std::nullopt));
    // The number beside the owner's name counts as well, so 1 and 2 make two different errors.
    EXPECT_FALSE(MTPError::deviceInUse(USBOwner{"x", 1}) == MTPError::deviceInUse(USBOwner{"x", 2}));
    EXPECT_FALSE(MTPError::response(1, 2) == MTPError::response(1, 3));
    // The same text is not enough, the kinds have to match too.
    EXPECT_FALSE(MTPError::transport("a") == MTPError::protocolError("a"));
}
