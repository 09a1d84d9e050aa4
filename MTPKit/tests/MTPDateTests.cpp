#include "MTPKit/codec/MTPDate.h"

#include "MTPKit/tests/TimeZoneScope.h"
#include "MTPKit/tests/UTCDate.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>

using namespace mtpkit;
using namespace std::chrono;

namespace {

// A date as a phone writes it, and the moment it stands for.
struct Reading {
    const char *text;
    Date expected;
};

void expectRead(std::initializer_list<Reading> readings) {
    for (const Reading &reading : readings)
        EXPECT_EQ(MTPDate::parse(reading.text), reading.expected) << reading.text;
}

} // namespace

TEST(MTPDate, ParsesLocalTime) {
    TimeZoneScope zone(centralEurope);
    expectRead({
        {"20240115T120000", utcDate(2024, 1, 15, 11, 0, 0)},
        {"20240715T120000", utcDate(2024, 7, 15, 10, 0, 0)},
        {"19991231T235959", utcDate(1999, 12, 31, 22, 59, 59)},
        {"22000101T000000", utcDate(2199, 12, 31, 23, 0, 0)},
        {"17000101T000000", utcDate(1699, 12, 31, 23, 0, 0)},
        // Whatever follows the 15th character is ignored: always local time.
        {"20240715T120000.0", utcDate(2024, 7, 15, 10, 0, 0)},
        {"20240715T120000Z", utcDate(2024, 7, 15, 10, 0, 0)},
        {"20240715T120000.5Z", utcDate(2024, 7, 15, 10, 0, 0)},
        {"20240715T120000+0900", utcDate(2024, 7, 15, 10, 0, 0)},
        {"20240715T120000-05:00 and more", utcDate(2024, 7, 15, 10, 0, 0)},
        // The calendar conversion normalises days and leap seconds.
        {"20240231T120000", utcDate(2024, 3, 2, 11, 0, 0)},
        {"20230231T120000", utcDate(2023, 3, 3, 11, 0, 0)},
        {"20240115T235960", utcDate(2024, 1, 15, 23, 0, 0)},
    });
}

// Summer time starts at 01:00 UTC on 31 March 2024 and ends at 01:00 UTC on 27 October.
TEST(MTPDate, ParsesLocalTimeAroundChangesOfTheOffset) {
    TimeZoneScope zone(centralEurope);
    expectRead({
        {"20240329T120000", utcDate(2024, 3, 29, 11, 0, 0)},
        {"20240330T235959", utcDate(2024, 3, 30, 22, 59, 59)},
        {"20240331T015959", utcDate(2024, 3, 31, 0, 59, 59)},
        // An hour the clocks skip is read as winter time.
        {"20240331T023000", utcDate(2024, 3, 31, 1, 30, 0)},
        {"20240331T030000", utcDate(2024, 3, 31, 1, 0, 0)},
        {"20240331T235960", utcDate(2024, 3, 31, 22, 0, 0)},
        {"20240402T120000", utcDate(2024, 4, 2, 10, 0, 0)},
        {"20241026T120000", utcDate(2024, 10, 26, 10, 0, 0)},
        {"20241027T013000", utcDate(2024, 10, 26, 23, 30, 0)},
        {"20241027T033000", utcDate(2024, 10, 27, 2, 30, 0)},
        {"20241028T000000", utcDate(2024, 10, 27, 23, 0, 0)},
        {"20240931T120000", utcDate(2024, 10, 1, 10, 0, 0)},
        {"20241031T120000", utcDate(2024, 10, 31, 11, 0, 0)},
        // An hour the clocks repeat is its first instant, in summer time.
        {"20241027T023000", utcDate(2024, 10, 27, 0, 30, 0)},
        // A leap second is the second after the 59th, read as the 59th is.
        {"20240331T025960", utcDate(2024, 3, 31, 2, 0, 0)},
        {"20241027T025960", utcDate(2024, 10, 27, 1, 0, 0)},
    });
}

TEST(MTPDate, FollowsAChangeOfTimeZone) {
    struct Case {
        const char *zone;
        Date expected;
    };
    const Case cases[] = {
        {centralEurope, utcDate(2024, 7, 15, 10, 0, 0)},
        {"UTC0", utcDate(2024, 7, 15, 12, 0, 0)},
        {"EST5EDT,M3.2.0,M11.1.0", utcDate(2024, 7, 15, 16, 0, 0)},
    };
    for (const Case &test : cases) {
        TimeZoneScope zone(test.zone);
        EXPECT_EQ(MTPDate::parse("20240715T120000"), test.expected) << test.zone;
    }
}

TEST(MTPDate, UnreadableTexts) {
    TimeZoneScope zone("UTC0");
    const char *cases[] = {
        "",
        "20240115T12000",  // 14 characters
        "20240115 120000", // blank in place of the T
        "20240115t120000",
        "2024-01-15T12:00:00",
        "20240115T250000",
        "20240115T240000",
        "20240115T126000",
        "20240115T120061",
        "20240015T120000",
        "20241315T120000",
        "20240100T120000",
        "20240132T120000",
        "2024011AT120000",
        "+2024115T120000",
        "20240115T1200 0",
        // Beyond what a Date can hold.
        "40240715T120000",
        "16000101T000000",
        "99991231T235959",
    };
    for (const char *text : cases)
        EXPECT_EQ(MTPDate::parse(text), std::nullopt) << text;
}

TEST(MTPDate, FormatsLocalTime) {
    TimeZoneScope zone(centralEurope);
    struct Case {
        Date moment;
        const char *text;
    };
    const Case cases[] = {
        {utcDate(2024, 1, 15, 11, 0, 0), "20240115T120000"},
        {utcDate(2024, 7, 15, 10, 0, 0) + milliseconds(999), "20240715T120000"},
        {utcDate(1999, 12, 31, 23, 5, 9), "20000101T000509"},
    };
    for (const Case &test : cases)
        EXPECT_EQ(MTPDate::format(test.moment), test.text);
    const Date moment = utcDate(2024, 10, 27, 3, 30, 0);
    EXPECT_EQ(MTPDate::parse(MTPDate::format(moment)), moment);
}
