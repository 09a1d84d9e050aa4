/*
 * Checks a setting that holds one JSON entry per phone, and what becomes of entries that fail a
 * validity test. PhoneKeyedSetting reads and writes through the installed Defaults, so each test
 * plants raw JSON there, saves through the setting and compares the raw value again.
 */
#include "app/platform/Defaults.h"
#include "app/platform/PhoneKeyedSetting.h"
#include "testsupport/app/InstalledManualClock.h"
#include "testsupport/app/TemporaryXdg.h"

#include <gtest/gtest.h>

using namespace corvane;
using nlohmann::json;
using Reading = PhoneKeyedSetting::Reading;

namespace {

bool isNumber(const json &entry) { return entry.is_number(); }

// Members are built in order, so xdg and clock are in place before Defaults asks for its file, and
// they outlast it.
class PhoneKeyedSettingTest : public ::testing::Test {
protected:
    TemporaryXdg xdg;
    InstalledManualClock clock; // wakes the delayed save of the settings when the test ends
    std::shared_ptr<Defaults> defaults =
        std::make_shared<Defaults>(Defaults::standardFile(), [](const QString &) {});
    Defaults::Scope installedDefaults{defaults};
};

TEST_F(PhoneKeyedSettingTest, ABadEntryIsNoneForItsPhoneAloneAndSurvivesAnotherPhonesSave) {
    defaults->set("setting", json::parse(R"({"A": 1, "B": "bad", "C": 3})"));
    const PhoneKeyedSetting setting("setting", isNumber);
    EXPECT_EQ(setting.entry("A"), json(1));
    EXPECT_EQ(setting.entry("B"), std::nullopt);
    EXPECT_EQ(setting.entries().size(), 2u);

    // An empty entry removes the phone. Saving changes the stored object and not the filtered
    // view, so the unreadable B is still there afterwards.
    setting.setEntry("C", std::nullopt);
    setting.setEntry("D", json(4));
    EXPECT_EQ(defaults->value("setting"), json::parse(R"({"A": 1, "B": "bad", "D": 4})"));
}

TEST_F(PhoneKeyedSettingTest, WholeOrNothingReadsNothingOnceOneEntryIsBadAndKeepsOnlyTheSavingPhone) {
    defaults->set("setting", json::parse(R"({"A": 1, "B": "bad"})"));
    const PhoneKeyedSetting setting("setting", isNumber, Reading::wholeOrNothing);
    EXPECT_EQ(setting.entry("A"), std::nullopt);
    // The stored value counts as empty once B fails, so the save starts afresh and drops even the
    // valid A.
    setting.setEntry("C", json(3));
    EXPECT_EQ(defaults->value("setting"), json::parse(R"({"C": 3})"));
}

TEST_F(PhoneKeyedSettingTest, AValueThatIsNoDictionaryReadsAsEmpty) {
    defaults->set("setting", json::parse(R"([1, 2])"));
    const PhoneKeyedSetting setting("setting", isNumber);
    EXPECT_TRUE(setting.entries().empty());
    // The array cannot hold an entry by phone, so the first save replaces it with an object.
    setting.setEntry("A", json(1));
    EXPECT_EQ(defaults->value("setting"), json::parse(R"({"A": 1})"));
}

} // namespace
