// The graph's texts of a sample: time-axis ages, clock times and the
// tooltip lines, against tables of cases.
#include "stats/sample_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>

namespace {

TEST(AgeLabel, WholeMinutesInMinutesTheRestInSecondsTheNewestNow) {
    const struct {
        double seconds;
        const char* text;
    } cases[] = {
        {0.0, "now"},     {0.49, "now"},    {-3.0, "now"},   {std::nan(""), "now"}, {0.5, "-1s"},
        {1.0, "-1s"},     {14.6, "-15s"},   {59.0, "-59s"},  {60.0, "-1m"},         {60.4, "-1m"},
        {61.0, "-61s"},   {90.0, "-90s"},   {119.0, "-119s"}, {120.0, "-2m"},        {3600.0, "-60m"},
        {std::numeric_limits<double>::infinity(), "-1000000000000000s"}, // the longest age written
    };
    for (const auto& c : cases) EXPECT_EQ(ageLabel(c.seconds), c.text) << c.seconds;
}

// TZ belongs to the whole process, so each test here runs under UTC and the caller's zone is put
// back afterwards.
class ClockTexts : public ::testing::Test {
protected:
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        // Copied, because setenv may invalidate the pointer getenv returned.
        if (tz) saved = tz;
        // Tells an unset TZ from an empty one, which TearDown must restore differently.
        hadTz = tz != nullptr;
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    void TearDown() override {
        if (hadTz)
            setenv("TZ", saved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string saved;
    bool hadTz = false;
};

// 43385 is 12 * 3600 + 3 * 60 + 5. 1798156800 is 20812 whole days, so adding it leaves the time of
// day unchanged.
TEST_F(ClockTexts, ClockLabelIsTheLocalTimeOfDay) {
    const struct {
        double wall;
        const char* text;
    } cases[] = {
        {0.0, "00:00:00"},
        {43385.9, "12:03:05"}, // the fraction is cut, as a clock shows it
        {1798156800.0 + 43385, "12:03:05"},
        {-1.0, "23:59:59"},
        {std::nan(""), "--:--:--"},
        {1e300, "--:--:--"},
    };
    for (const auto& c : cases) EXPECT_EQ(clockLabel(c.wall), c.text) << c.wall;
    setenv("TZ", "XYZ-2", 1); // two hours east of UTC
    tzset();
    EXPECT_EQ(clockLabel(43385.0), "14:03:05");
}

// Busy is a percentage that may pass 100: 140.9 / 100 gives 1.41 discards in flight.
TEST(SampleTooltip, ClockThenTheTotalsThenTheGraphedDevice) {
    EXPECT_EQ(sampleTooltip("12:03:05", 6.3 * 1048576, 115.42), "12:03:05  TRIM 6.3M/s  discards 115.4/s");
    EXPECT_EQ(sampleTooltip("12:03:05", 0.0, 0.0), "12:03:05  TRIM 0B/s  discards 0.0/s");
    EXPECT_EQ(sampleTooltip("12:03:05", 6.3 * 1048576, 115.42, "sda", 2097152.0, 140.9),
              "12:03:05  TRIM 6.3M/s  discards 115.4/s\nsda 2.0M/s  busy 140.9% = 1.41 discards in flight");
    // Naming a device is enough for the second line, even with zero rates.
    EXPECT_EQ(sampleTooltip("00:00:00", 0, 0, "sdb", 0, 0),
              "00:00:00  TRIM 0B/s  discards 0.0/s\nsdb 0B/s  busy 0.0% = 0.00 discards in flight");
}

// The fraction is cut before scaling, so 1023.9 stays below 1.0K. 1e30 is held at 16384P, which is
// 2^64 bytes.
TEST(ByteRateText, HumanSizeOfTheWholeBytesPerSecond) {
    const struct {
        double rate;
        const char* text;
    } cases[] = {
        {0.0, "0B/s"},       {1023.9, "1023B/s"}, {1024.0, "1.0K/s"},  {2097152.0, "2.0M/s"},
        {-5.0, "0B/s"},      {std::nan(""), "0B/s"}, {1e30, "16384.0P/s"},
    };
    for (const auto& c : cases) EXPECT_EQ(byteRateText(c.rate), c.text) << c.rate;
}

} // namespace
