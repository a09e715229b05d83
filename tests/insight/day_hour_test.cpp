// The calendar of the summary: dates to day numbers and back, leap years and the turn of the
// centuries, days before 1970, and hour slots shifted across midnight by a UTC offset.

#include "DayHour.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Summary.h"
#include "summary_fixtures.h"

namespace kestrova::insight {
namespace {

using namespace kestrova::insight::testing;

TEST(DayHour, DatesAreDaysSince1970) {
    const std::vector<std::pair<std::string, std::int64_t>> cases = {
        {"1970-01-01", 0},       {"1969-12-31", -1},      {"1970-03-01", 59},
        {"2000-02-29", 11016},   {"2000-03-01", 11017},   {"2024-02-29", 19782},
        {"2026-12-01", 20788},   {"2100-02-28", 47540},   {"2100-03-01", 47541},
        {"1600-02-29", -135081}, {"0001-01-01", -719162}, {"9999-12-31", 2932896},
    };
    for (const auto& [text, days] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseDate(text), days);
        EXPECT_EQ(FormatDay(days), text);
    }
}

TEST(DayHour, ImpossibleOrMisshapenDatesAreNone) {
    for (const char* text : {"2100-02-29", "1900-02-29", "2023-02-29", "2026-04-31", "2026-13-01",
                             "2026-00-10", "2026-01-00", "2026-01-32", "2026-4-01", "2026/04/01",
                             "2026-04-01 ", "26-04-01", "2026-0a-01", "", "-"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(ParseDate(text), std::nullopt);
    }
}

// Every day of sixteen centuries around 1970 comes back from its text, and each is the day after
// the one before.
TEST(DayHour, EveryDayFormatsAndParsesBack) {
    std::string before = FormatDay(-400 * 366);
    for (std::int64_t day = -400 * 366 + 1; day <= 1200 * 366; ++day) {
        const std::string text = FormatDay(day);
        ASSERT_EQ(ParseDate(text), day) << text;
        ASSERT_LT(before, text);
        before = text;
    }
}

TEST(DayHour, HourSlotsRoundDownAcrossMidnight) {
    struct Case {
        std::int64_t days;
        int minuteOfDay, offsetMinutes;
        std::int64_t slot;
    };
    for (const Case& c : std::vector<Case>{{0, 0, 0, 0},
                                           {0, 59, 0, 0},
                                           {0, 0, -1, -1},
                                           {0, 30, -60, -1},
                                           {0, 0, -12 * 60, -12},
                                           {-1, 23 * 60 + 59, 1, 0},
                                           {-2, 0, 0, -48},
                                           {-2, 0, -30, -49},
                                           {20788, 16 * 60, 8 * 60, 20789 * 24}}) {
        SCOPED_TRACE(std::to_string(c.days) + " " + std::to_string(c.minuteOfDay) + " " +
                     std::to_string(c.offsetMinutes));
        EXPECT_EQ(HourSlot(c.days, c.minuteOfDay, c.offsetMinutes), c.slot);
    }
}

// A hit in the first hour of 1970 shifted west lands on the last hour of 1969.
TEST(DayHour, SummaryShiftsHitsBefore1970) {
    SummaryOptions options;
    options.tzOffsetMinutes = -90;
    Summarizer summarizer(options);
    summarizer.AddText(Header(kIis10) +
                       Record(kIis10, {{"date", "1970-01-01"}, {"time", "00:10:00"}}) +
                       Record(kIis10, {{"date", "1970-01-01"}, {"time", "01:40:00"}}));
    const Summary summary = summarizer.Finish();
    std::int64_t hits = 0;
    for (const EngineSummary& engine : summary.engines) {
        if (engine.hits == 0) continue;
        hits += engine.hits;
        EXPECT_EQ(engine.byDayHour, (std::map<std::string, std::int64_t>{{"1969-12-31 22", 1},
                                                                         {"1970-01-01 00", 1}}));
        EXPECT_EQ(engine.byHour[22], 1);
        EXPECT_EQ(engine.byHour[0], 1);
    }
    EXPECT_EQ(hits, 2);
}

}  // namespace
}  // namespace kestrova::insight
