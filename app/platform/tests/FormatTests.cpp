/*
 * Tests the texts for byte counts, speeds and durations with tables of inputs and expected
 * strings. The tables concentrate on the places where rounding changes the unit and on numbers
 * that fit no integer, such as NaN and infinity. The fixture fixes the default locale, since the
 * decimal point and the digit grouping depend on it.
 */
#include "app/platform/Format.h"
#include "testsupport/app/QtPrinting.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

using namespace corvane;

namespace {

class FormatTest : public ::testing::Test {
protected:
    FormatTest() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
    ~FormatTest() override { QLocale::setDefault(previous); }

private:
    // A default-constructed QLocale copies the current default. Members are initialised before the
    // constructor's body runs, so this holds the locale from before the change.
    QLocale previous;
};

struct BytesCase {
    std::uint64_t count;
    const char *text;
};

TEST_F(FormatTest, ByteCountsUseDecimalUnitsAndStopAtTheLargestSigned64BitValue) {
    // Rounding can carry into the next unit: 999,999 bytes would be 1000 KB and becomes 1 MB.
    // Megabytes show one decimal, so 1.048576 gives "1 MB", while gigabytes show two, as in 2.35
    // GB.
    const BytesCase cases[] = {
        {0, "Zero KB"},
        {1, "1 byte"},
        {999, "999 bytes"},
        {1000, "1 KB"},
        {1499, "1 KB"},
        {999'499, "999 KB"},
        {999'999, "1 MB"},
        {1'500'000, "1.5 MB"},
        {1'048'576, "1 MB"},
        {2'345'678'901, "2.35 GB"},
        {128'000'000'000, "128 GB"},
        {9'223'372'036'854'775'807ULL, "9.22 EB"},
        {std::numeric_limits<std::uint64_t>::max(), "9.22 EB"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Format::bytes(c.count), QString::fromUtf8(c.text)) << c.count;
}

struct SpeedCase {
    double bytesPerSecond;
    const char *text;
};

TEST_F(FormatTest, SpeedsAreWholeBytesPerSecondWhateverTheNumber) {
    // The conversion rounds up to 2^63, one more than the integer type can hold, so even this
    // value has to be limited before it is cast.
    const double largest = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    // Fractions are cut off: 999.9 stays at 999 bytes, where rounding would give 1 KB. NaN and
    // negative speeds count as zero.
    const SpeedCase cases[] = {
        {0, "Zero KB/s"},
        {-5, "Zero KB/s"},
        {1499.9, "1 KB/s"},
        {999.9, "999 bytes/s"},
        {1'500'000, "1.5 MB/s"},
        {std::nan(""), "Zero KB/s"},
        {-std::numeric_limits<double>::infinity(), "Zero KB/s"},
        {std::numeric_limits<double>::infinity(), "9.22 EB/s"},
        {largest, "9.22 EB/s"},
        {1e300, "9.22 EB/s"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Format::speed(c.bytesPerSecond), QString::fromUtf8(c.text)) << c.bytesPerSecond;
    EXPECT_EQ(Format::speed(-1), Format::speed(0));
    EXPECT_EQ(Format::speed(1499.9), Format::bytes(1499) + "/s");
}

struct DurationCase {
    double seconds;
    const char *text;
};

TEST_F(FormatTest, DurationsShowAtMostTwoUnitsOfHoursMinutesAndSeconds) {
    // The limit of one second applies before rounding, so 0.999 is not "1s". After that, seconds
    // are rounded before they are split, which makes 59.5 a full minute. 3725 is 1h 2m 5s and
    // loses its third unit; 3601 has zero minutes and shows hours alone. Infinity is held at 2^63
    // - 1 seconds.
    const DurationCase cases[] = {
        {0, "under a second"},
        {0.4, "under a second"},
        {0.999, "under a second"},
        {-3, "under a second"},
        {std::nan(""), "under a second"},
        {-std::numeric_limits<double>::infinity(), "under a second"},
        {1.0, "1s"},
        {1.5, "2s"},
        {2.49, "2s"},
        {45, "45s"},
        {59.5, "1m"},
        {60, "1m"},
        {90, "1m 30s"},
        {3600, "1h"},
        {3601, "1h"},
        {3725, "1h 2m"},
        {108'000, "30h"},
        {std::numeric_limits<double>::infinity(), "2,562,047,788,015,215h 30m"},
        {1e300, "2,562,047,788,015,215h 30m"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Format::duration(c.seconds), QString::fromUtf8(c.text)) << c.seconds;
}

} // namespace
