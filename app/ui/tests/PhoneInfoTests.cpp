/*
 * Checks how a phone's details become text, tints and symbol names. Most tests call helpers with
 * plain values and need no phone; the last connects PhoneScene's simulated phone and builds a
 * whole PhoneInfo from it. Its expected names and serial match what the scene sets up, so changing
 * the scene can break it.
 */
#include "PhoneScene.h"
#include "app/ui/status/PhoneInfo.h"
#include "testsupport/app/QtPrinting.h"

#include <QLocale>

#include <gtest/gtest.h>

using namespace corvane;
using namespace corvane::test;

namespace {

// One capital anywhere leaves the text alone, so "HMD global" keeps its small g. The double space
// in "oneplus  ltd" must survive, which splitting into words and rejoining them with single spaces
// would lose.
TEST(PhoneInfo, AManufacturerAllInLowerCaseIsCapitalisedAndAnyOtherShownAsGiven) {
    const std::pair<const char *, const char *> cases[] = {
        {"samsung", "Samsung"},
        {"sony mobile communications", "Sony Mobile Communications"},
        {"Google", "Google"},
        {"HMD global", "HMD global"},
        {"oneplus  ltd", "Oneplus  Ltd"},
        {"", ""},
    };
    for (const auto &[given, shown] : cases)
        EXPECT_EQ(PhoneInfo::manufacturerText(given), shown) << given;
}

TEST(PhoneInfo, TheUSBSerialNumberIsTrimmedAndTheMTPOneStandsInWhenItIsBlank) {
    EXPECT_EQ(PhoneInfo::serialText("  R58N12 \n", "MTP-1"), "R58N12");
    EXPECT_EQ(PhoneInfo::serialText("", "MTP-1"), "MTP-1");
    EXPECT_EQ(PhoneInfo::serialText(" \t\n", "MTP-1"), "MTP-1");
    EXPECT_EQ(PhoneInfo::serialText(" ", ""), "");
}

TEST(PhoneInfo, AStorageReadsItsFreeSpaceOfItsCapacity) {
    // The default locale is process-wide, so it is pinned for the expected text and set to C
    // afterwards; a failed EXPECT does not skip that last step.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    mtpkit::MTPStorage storage;
    // Units are decimal: 128'000'000'000 / 10^9 gives 128, where dividing by 2^30 would give about
    // 119.
    storage.capacity = 128'000'000'000;
    storage.freeSpace = 32'000'000'000;
    EXPECT_EQ(PhoneInfo::storageText(storage), "32 GB free of 128 GB");
    QLocale::setDefault(QLocale::c());
}

TEST(PhoneInfo, TheGaugeTurnsRedAtTwentyPercent) {
    EXPECT_EQ(PhoneInfo::gaugeTint(20), Tint::red);
    EXPECT_EQ(PhoneInfo::gaugeTint(0), Tint::red);
    EXPECT_EQ(PhoneInfo::gaugeTint(21), Tint::green);
}

TEST(BatterySymbol, EachBandHasItsSymbolAndColour) {
    // Symbols change halfway between quarters: 12 is below 12.5 and stays at 0, while 13 goes to
    // 25. The tint changes separately, between 20 and 21, inside the 25 band.
    const std::tuple<int, const char *, Tint> cases[] = {
        {0, "battery.0percent", Tint::red},          {12, "battery.0percent", Tint::red},
        {13, "battery.25percent", Tint::red},        {20, "battery.25percent", Tint::red},
        {21, "battery.25percent", Tint::secondary},  {37, "battery.25percent", Tint::secondary},
        {38, "battery.50percent", Tint::secondary},  {62, "battery.50percent", Tint::secondary},
        {63, "battery.75percent", Tint::secondary},  {87, "battery.75percent", Tint::secondary},
        {88, "battery.100percent", Tint::secondary}, {100, "battery.100percent", Tint::secondary},
    };
    for (const auto &[level, name, tint] : cases)
        EXPECT_EQ(BatterySymbol::of(level), (BatterySymbol{name, tint})) << level;
}

using PhoneInfoOfAPhone = PhoneScene;

TEST_F(PhoneInfoOfAPhone, ListsNamesSerialFirmwareBatteryAndStorages) {
    phone->setBatteryLevel(64);
    connect();
    PhoneInfo info = PhoneInfo::of(*device);
    EXPECT_EQ(info.identity, (std::vector<PhoneInfo::Row>{{"Name", "Pixel 7"},
                                                          {"Manufacturer", "Google"},
                                                          {"Model", "Pixel 7"},
                                                          {"Serial number", "USB-SERIAL"},
                                                          {"Firmware version", "1.0"}}));
    EXPECT_EQ(info.batteryLevel, 64);
    ASSERT_EQ(info.storages.size(), 1u);
    EXPECT_EQ(info.storages[0].label, "Internal shared storage");

    // Name and Model read alike until a nickname is set; it must replace the first and leave the
    // second.
    device->setNickname("Work");
    info = PhoneInfo::of(*device);
    EXPECT_EQ(info.identity[0], (PhoneInfo::Row{"Name", "Work"}));
    EXPECT_EQ(info.identity[2], (PhoneInfo::Row{"Model", "Pixel 7"}));
}

} // namespace
