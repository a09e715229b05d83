// Date ranges: the period an IIS file name gives, which files a range may skip unopened at a
// time-zone offset, the records kept by their own date and time, archive members skipped
// unread, and a summary against the period before.
#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <sstream>

#include "ArchiveFeed.h"
#include "DayHour.h"
#include "DnsmasqFixture.h"
#include "LogName.h"
#include "RunTimeError.h"
#include "Summary.h"
#include "SummaryReport.h"
#include "archive_fixtures.h"
#include "summary_fixtures.h"

namespace kestrova::insight {
namespace {

using namespace kestrova::insight::testing;

std::string Hour(std::int64_t hours) {
    const std::int64_t day = hours >= 0 ? hours / 24 : -((-hours + 23) / 24);
    char text[8];
    std::snprintf(text, sizeof text, " %02d", static_cast<int>(hours - day * 24));
    return FormatDay(day) + text;
}

DateRange Days(const char* first, const char* last) {
    return {*ParseDate(first), *ParseDate(last)};
}

struct NameCase {
    const char* name;
    const char* begin;  // "YYYY-MM-DD HH", or nullptr when the name gives no period
    const char* end;    // excluded
};

TEST(LogNameSpans, DayHourMonthAndWhatMayBeAWeek) {
    const NameCase cases[] = {
        {"u_ex261210.log", "2026-12-10 00", "2026-12-11 00"},
        {"U_EX261210.LOG", "2026-12-10 00", "2026-12-11 00"},
        {"ex261231.log", "2026-12-31 00", "2027-01-01 00"},
        {"u_extend261215_x.log", "2026-12-15 00", "2026-12-16 00"},
        {"u_ex261210.log.gz", "2026-12-10 00", "2026-12-11 00"},
        {"u_ex26121023.log", "2026-12-10 23", "2026-12-11 00"},
        {"u_ex2612.log", "2026-12-01 00", "2027-01-01 00"},
        {"u_ex2602.log", "2026-02-01 00", "2026-03-01 00"},
        // 01 to 05 may be the week of the month: day WW to day 7 x WW at the latest.
        {"u_ex261203.log", "2026-12-03 00", "2026-12-22 00"},
        {"u_ex260205.log", "2026-02-05 00", "2026-03-01 00"},
        {"u_ex261206.log", "2026-12-06 00", "2026-12-07 00"},
        {"access.log", nullptr, nullptr},
        {"u_ex.log", nullptr, nullptr},
        {"u_ex26.log", nullptr, nullptr},
        {"u_ex26121.log", nullptr, nullptr},
        {"u_ex261310.log", nullptr, nullptr},
        {"u_ex260230.log", nullptr, nullptr},
        {"u_ex26121024.log", nullptr, nullptr},
        {"u_ex2612100.log", nullptr, nullptr},
    };
    for (const NameCase& c : cases) {
        const std::optional<HourSpan> span = SpanOfLogName(c.name);
        if (!c.begin) {
            EXPECT_FALSE(span) << c.name;
            continue;
        }
        ASSERT_TRUE(span) << c.name;
        EXPECT_EQ(Hour(span->begin), c.begin) << c.name;
        EXPECT_EQ(Hour(span->end), c.end) << c.name;
    }
}

struct OpenCase {
    const char* name;
    int tz;
    bool read;
};

// One day asked for, 2026-12-10, at +08:00, UTC and -05:00. A file named in UTC holds the
// records of its UTC day; one named by local rollover holds the local day's.
TEST(LogNameSpans, AFileIsSkippedOnlyWhenNoReadingOfItsNameReachesTheRange) {
    const DateRange range = Days("2026-12-10", "2026-12-10");
    const OpenCase cases[] = {
        {"u_ex261209.log", 480, true},       // UTC 12-09 16:00 is 12-10 00:00 at +08:00
        {"u_ex261209.log", 0, false},
        {"u_ex261209.log", -300, false},
        {"u_ex261210.log", 480, true},
        {"u_ex261210.log", 0, true},
        {"u_ex261210.log", -300, true},
        {"u_ex261211.log", 480, false},
        {"u_ex261211.log", 0, false},
        {"u_ex261211.log", -300, true},      // UTC 12-11 00:00 is 12-10 19:00 at -05:00
        {"u_ex26120915.log", 480, false},    // 23:00 at +08:00: still the 9th
        {"u_ex26120916.log", 480, true},
        {"u_ex26121104.log", -300, true},    // 23:00 of the 10th at -05:00
        {"u_ex26121105.log", -300, false},
        {"u_ex2611.log", 480, false},
        {"u_ex2612.log", 0, true},
        {"u_ex261203.log", 0, true},         // may be the third week: the 15th to the 21st
        {"u_ex261202.log", 0, true},         // the second week: the 8th to the 14th
        {"u_ex261201.log", 0, false},        // the first week ends by the 7th
        {"access.log", 0, true},
        {"month.zip:W3SVC1/u_ex261211.log", 0, false},
        {"W3SVC1\\u_ex261210.log", 0, true},
    };
    for (const OpenCase& c : cases)
        EXPECT_EQ(MayHoldRange(c.name, range, c.tz), c.read) << c.name << " at " << c.tz;
}

class DateRanges : public ::testing::Test {
  protected:
    std::string Write(const std::string& name, const std::string& bytes) {
        return dir_.Write(name, bytes);
    }
    test::TempDir dir_;
};

// Records around the local midnights of the range, at +08:00 and -05:00: kept by their own
// date and time; an undated crawler record is left out and counted, a browser's is not counted.
TEST_F(DateRanges, RecordsAreKeptByTheirOwnDateAndTime) {
    struct Case {
        int tz;
        int kept;
    };
    std::string log = Header(kIis10);
    const char* const times[][2] = {{"2026-12-09", "15:59:59"}, {"2026-12-09", "16:00:00"},
                                    {"2026-12-10", "04:59:59"}, {"2026-12-10", "05:00:00"},
                                    {"2026-12-10", "15:59:59"}, {"2026-12-10", "16:00:00"},
                                    {"2026-12-11", "04:59:59"}, {"2026-12-11", "05:00:00"}};
    for (const auto& [date, time] : times) log += Record(kIis10, {{"date", date}, {"time", time}});
    log += Record(kIis10, {{"date", "-"}});
    log += Record(kIis10, {{"date", "2026-12-01"}, {"cs(User-Agent)", std::string(kBrowserUa)}});
    // At +08:00 the 10th runs from 12-09 16:00 to 12-10 16:00 UTC; at -05:00 from 12-10 05:00
    // to 12-11 05:00; in UTC from 12-10 00:00 to 12-11 00:00.
    for (const Case c : {Case{480, 4}, Case{-300, 4}, Case{0, 4}}) {
        SummaryOptions options;
        options.tzOffsetMinutes = c.tz;
        options.range = Days("2026-12-10", "2026-12-10");
        Summarizer summarizer(options);
        summarizer.AddText(log);
        const Summary summary = summarizer.Finish();
        const EngineSummary& google = summary.engines[RowById("google")];
        EXPECT_EQ(google.hits, c.kept) << c.tz;
        EXPECT_EQ(summary.outsideRange, 9 - c.kept) << c.tz;
        EXPECT_EQ(google.undated, 0) << c.tz;
        ASSERT_EQ(google.byDay.size(), 1u) << c.tz;
        EXPECT_EQ(google.byDay.begin()->first, "2026-12-10") << c.tz;
        EXPECT_EQ(summary.lines, 10) << c.tz;  // every record is still read
    }
}

// Advanced Logging's local times are not shifted: the range applies to them as written.
TEST_F(DateRanges, LocalTimesAreTakenAsWritten) {
    constexpr std::string_view kLocal = "date-local time-local c-ip cs(User-Agent)";
    const std::string log = "#Fields: " + std::string(kLocal) + "\r\n" +
                            Record(kLocal, {{"date-local", "2026-12-10"}, {"time-local", "00:30:00"}}) +
                            Record(kLocal, {{"date-local", "2026-12-09"}, {"time-local", "23:30:00"}});
    SummaryOptions options;
    options.tzOffsetMinutes = 480;
    options.range = Days("2026-12-10", "2026-12-10");
    Summarizer summarizer(options);
    summarizer.AddText(log);
    const Summary summary = summarizer.Finish();
    EXPECT_EQ(summary.engines[RowById("google")].hits, 1);
    EXPECT_EQ(summary.outsideRange, 1);
}

// A file named for a day outside is never opened: a missing one named so gives no error, a
// missing one named for a day inside does.
TEST_F(DateRanges, AFileNamedOutsideIsNotOpened) {
    SummaryOptions options;
    options.range = Days("2026-12-01", "2026-12-07");
    Summarizer summarizer(options);
    const std::string outside = dir_.path() + "/u_ex261110.log";
    const auto members = summarizer.AddSource(outside);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].outcome, ArchiveMember::Outcome::Skipped);
    EXPECT_EQ(members[0].message, OutsideRangeNote);
    EXPECT_THROW(summarizer.AddSource(dir_.path() + "/u_ex261206.log"), RunTimeError);
    const std::string inside = Write("u_ex261207.log", Header(kIis10) + Record(kIis10, {{"date", "2026-12-07"}}));
    EXPECT_TRUE(summarizer.AddSource(inside).empty());
    const Summary summary = summarizer.Finish();
    EXPECT_EQ(summary.notOpened, std::vector<std::string>{outside});
    EXPECT_EQ(summary.engines[RowById("google")].hits, 1);
    EXPECT_EQ(SummaryToJson(summary)["range"]["from"], "2026-12-01");
    EXPECT_EQ(SummaryToJson(summary)["not_opened"][0], outside);
}

// In a month's zip only the members named for the range are unpacked; the summary is that of
// those days' logs.
TEST_F(DateRanges, ArchiveMembersNamedOutsideAreSkippedUnread) {
    std::vector<PackedFile> packed;
    std::string days[4];
    for (int day = 6; day <= 9; ++day) {
        std::string log = Header(kIis10);
        for (int i = 0; i < 5 + day; ++i)
            log += Record(kIis10, {{"date", "2026-12-0" + std::to_string(day)},
                                   {"c-ip", "66.249.66." + std::to_string(i)}});
        days[day - 6] = log;
        packed.push_back({"W3SVC1/u_ex26120" + std::to_string(day) + ".log", log});
    }
    const std::string zip = dir_.path() + "/2026-12.zip";
    WriteArchive(zip, "zip", "", packed);
    SummaryOptions options;
    options.range = Days("2026-12-07", "2026-12-08");
    Summarizer summarizer(options);
    const auto members = summarizer.AddSource(zip);
    ASSERT_EQ(members.size(), 4u);
    EXPECT_EQ(members[0].outcome, ArchiveMember::Outcome::Skipped);
    EXPECT_EQ(members[1].outcome, ArchiveMember::Outcome::Read);
    EXPECT_EQ(members[2].outcome, ArchiveMember::Outcome::Read);
    EXPECT_EQ(members[3].outcome, ArchiveMember::Outcome::Skipped);
    const Summary summary = summarizer.Finish();
    EXPECT_EQ(summary.notOpened,
              (std::vector<std::string>{zip + ":W3SVC1/u_ex261206.log", zip + ":W3SVC1/u_ex261209.log"}));
    EXPECT_EQ(summary.files, 2);
    EXPECT_EQ(summary.outsideRange, 0);
    EXPECT_EQ(summary.engines[RowById("google")].hits, 12 + 13);
    EXPECT_EQ(summary.engines[RowById("google")].DistinctAddresses(), 13u);
}

// Two weeks: the second against the first, with known changes.
TEST_F(DateRanges, APeriodAgainstThePeriodBefore) {
    std::string log = Header(kIis10);
    // Week one: Baidu 4 hits from 2 addresses, one 404; week two: 6 hits from 3, three 404s.
    for (int i = 0; i < 4; ++i)
        log += Record(kIis10, {{"date", "2026-12-0" + std::to_string(1 + i)},
                               {"cs(User-Agent)", std::string(kBaiduUa)},
                               {"c-ip", "220.181.108." + std::to_string(i % 2)},
                               {"sc-status", i == 0 ? "404" : "200"}});
    for (int i = 0; i < 6; ++i)
        log += Record(kIis10, {{"date", "2026-12-" + std::to_string(10 + i)},
                               {"cs(User-Agent)", std::string(kBaiduUa)},
                               {"c-ip", "220.181.108." + std::to_string(i % 3)},
                               {"sc-status", i % 2 == 0 ? "404" : "200"}});
    auto summarize = [&log](const DateRange& range) {
        SummaryOptions options;
        options.range = range;
        Summarizer summarizer(options);
        summarizer.AddText(log);
        return summarizer.Finish();
    };
    const Summary now = summarize(Days("2026-12-08", "2026-12-14"));
    const Summary before = summarize(Days("2026-12-01", "2026-12-07"));
    const std::size_t baidu = RowById("baidu");
    const EngineDelta delta = DeltaOf(now.engines[baidu], before.engines[baidu]);
    EXPECT_EQ(delta.hits, 5 - 4);  // the 15th is outside the second week
    EXPECT_EQ(delta.ips, 3 - 2);
    ASSERT_TRUE(delta.share4xx);
    EXPECT_DOUBLE_EQ(*delta.share4xx, 3.0 / 5 - 1.0 / 4);
    ASSERT_TRUE(delta.p95);
    EXPECT_EQ(*delta.p95, 0);  // every record took 10 ms

    const nlohmann::ordered_json json = ComparisonToJson(now, before);
    const auto& engine = json["engines"][baidu];
    EXPECT_EQ(engine["id"], "baidu");
    EXPECT_EQ(engine["delta"]["hits"], 1);
    EXPECT_EQ(engine["delta"]["ips"], 1);
    EXPECT_EQ(json["previous"]["engines"][baidu]["hits"], 4);
    EXPECT_EQ(json["previous"]["range"]["to"], "2026-12-07");
    EXPECT_TRUE(json["engines"][RowById("google")]["delta"]["4xx_share"].is_null());
    const std::string text = ComparisonToText(now, before);
    EXPECT_NE(text.find("Against 2026-12-01 to 2026-12-07"), std::string::npos) << text;
    const std::size_t row = text.find("\nbaidu ", text.find("Against"));
    ASSERT_NE(row, std::string::npos) << text;
    std::istringstream cells(text.substr(row + 1, text.find('\n', row + 1) - row - 1));
    std::vector<std::string> words{std::istream_iterator<std::string>(cells), {}};
    EXPECT_EQ(words, (std::vector<std::string>{"baidu", "5", "+1", "3", "+1", "+35.0", "+0.0", "+0", "+0.0"}))
        << text;
    EXPECT_EQ(text.find("\ngoogle ", text.find("Against")), std::string::npos)
        << "a crawler without hits in either period is left out";
}

// The share of hits with a query string, in points; none for a period without hits.
TEST(PeriodDeltas, TheQueryShareChangesByItsPoints) {
    EngineSummary now, before, none;
    now.hits = 4;
    now.queryHits = 1;
    before.hits = 2;
    before.queryHits = 2;
    const EngineDelta delta = DeltaOf(now, before);
    ASSERT_TRUE(delta.queryShare);
    EXPECT_DOUBLE_EQ(*delta.queryShare, 0.25 - 1.0);
    EXPECT_FALSE(DeltaOf(now, none).queryShare);
    Summary a, b;
    a.engines = {now};
    b.engines = {before};
    EXPECT_DOUBLE_EQ(ComparisonToJson(a, b)["engines"][0]["delta"]["query_share"].get<double>(), -0.75);
    EXPECT_NE(ComparisonToText(a, b).find("-75.0"), std::string::npos) << ComparisonToText(a, b);
}

}  // namespace
}  // namespace kestrova::insight
