// The crawler summary on small logs built in the test: fields found by the names of each
// header block, the engine of a record, malformed records and NUL damage, line ends, time-zone
// shifts, the client-address field, status classes, top URLs, time-taken, encodings, several
// inputs, progress and cancellation, and the JSON shape.
#include "Summary.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <numeric>

#include "CrawlerMatch.h"
#include "DayHour.h"
#include "RunTimeError.h"
#include "SummaryReport.h"
#include "summary_cases.h"
#include "summary_fixtures.h"

namespace kestrova::insight {
namespace {

using namespace kestrova::insight::testing;
using kestrova::insight::testing::PrintTo;

// A copy, so that a test may take it from a summary that is gone.
EngineSummary Engine(const Summary& summary, std::string_view token) {
    for (const EngineSummary& engine : summary.engines)
        if (FirstToken(engine.engine) == token) return engine;
    throw std::runtime_error("no engine " + std::string(token));
}

TEST(SummaryEngines, EveryCatalogueRowInOrderWithZeros) {
    const Summary summary = SummarizeText(Header(kIis10) + Record(kIis10));
    ASSERT_EQ(summary.engines.size(), CatalogueSize);
    for (std::size_t i = 0; i < CatalogueSize; ++i) EXPECT_EQ(summary.engines[i].engine, i);
    EXPECT_EQ(Engine(summary, "Googlebot").hits, 1);
    const EngineSummary& sogou = Engine(summary, "Sogou+web+spider");
    EXPECT_EQ(sogou.hits, 0);
    EXPECT_TRUE(sogou.ipHits.empty());
    ASSERT_TRUE(sogou.status.has_value());  // the log has sc-status: zeros, not null
    EXPECT_EQ(sogou.status->c2xx, 0);
    ASSERT_TRUE(sogou.timeTaken.has_value());
    EXPECT_EQ(sogou.timeTaken->count, 0);
}

struct UaCase {
    const char* name;
    std::string userAgent;
    const char* token;  // nullptr: no crawler
};

class EngineOfRecord : public ::testing::TestWithParam<UaCase> {};

TEST_P(EngineOfRecord, FirstRowOfTheTableWins) {
    const UaCase& c = GetParam();
    const Summary summary =
        SummarizeText(Header(kIis10) + Record(kIis10, {{"cs(User-Agent)", c.userAgent}}));
    EXPECT_EQ(summary.lines, 1);
    EXPECT_EQ(TotalHits(summary), c.token ? 1 : 0);
    if (c.token) {
        EXPECT_EQ(Engine(summary, c.token).hits, 1);
    }
    EXPECT_EQ(summary.malformed, 0);
}

INSTANTIATE_TEST_SUITE_P(
    UserAgents, EngineOfRecord,
    ::testing::Values(
        UaCase{"Google", std::string(kGoogleUa), "Googlebot"},
        UaCase{"LowerCase", "mozilla/5.0+(compatible;+baiduspider/2.0)", "Baiduspider"},
        UaCase{"UpperCase", "SOGOU+WEB+SPIDER/4.0", "Sogou+web+spider"},
        UaCase{"Sogou_with_spaces_is_not_the_token", "Sogou%20web%20spider/4.0", nullptr},
        UaCase{"Browser", std::string(kBrowserUa), nullptr},
        // Two tokens: counted once, for the first row of the table.
        UaCase{"GoogleThenBaidu", "Googlebot/2.1+Baiduspider", "Baiduspider"},
        // 360's row comes before Bing's, as in the main window's drop-down.
        UaCase{"360AndBing", "360Spider+bingbot/2.0", "360Spider"}),
    CaseName<UaCase>);

// What the one-pass test must answer, the slow way: a catalogue token, or a crawler word.
bool HoldsCandidateSlowly(std::string_view text) {
    for (const CatalogueRow& row : Catalogue())
        for (std::size_t t = 0; t < row.TokenCount(); ++t)
            if (HoldsToken(text, row.tokens[t])) return true;
    return HoldsToken(text, "bot") || HoldsToken(text, "spider") || HoldsToken(text, "crawl");
}

// The one-pass test must agree with the row-by-row search wherever a token or crawler word
// stands: at the start, the end, across the pass's 16- and 32-byte blocks and its copied
// tail; and must not take one with one byte changed, or cut off by the end of the text.
TEST(CrawlerMatch, OnePassAgreesWithTheRowSearchAtEveryPlace) {
    const CrawlerMatcher matcher;
    const std::string filler =
        "Mozilla/5.0+(Windows+NT+10.0;+Win64)+Gecko/20100101+spid+bo+de+craw+ser+ent+awl";
    ASSERT_FALSE(HoldsCandidateSlowly(filler + filler));
    std::vector<std::pair<std::string, int>> needles = {{"bot", -1}, {"Spider", -1}, {"CRAWL", -1}};
    for (std::size_t row = 0; row < CatalogueSize; ++row)
        for (std::size_t t = 0; t < Catalogue()[row].TokenCount(); ++t)
            needles.emplace_back(std::string(Catalogue()[row].tokens[t]), int(row));
    int checked = 0;
    for (const auto& [needle, row] : needles) {
        std::string token = needle;
        for (char& c : token)  // IIS's '+' as the space Advanced Logging writes
            if (c == '+') c = ' ';
        token[1] = static_cast<char>(std::toupper(static_cast<unsigned char>(token[1])));
        for (std::size_t length = token.size(); length <= 70; length += 1 + length % 3) {
            for (std::size_t at = 0; at + token.size() <= length; ++at) {
                std::string text = filler.substr(0, std::min(filler.size(), at));
                text.resize(at, '.');
                text += token;
                text += filler.substr(0, length - text.size());
                text.resize(length, '.');
                ASSERT_TRUE(matcher.HoldsCandidate(text)) << text;
                if (row >= 0) {
                    ASSERT_LE(matcher.EngineOf(text), row) << text;
                }
                // Read as part of a longer text: what follows may be read, never matched.
                const std::string longer = text + "GOOGLEBOT" + filler;
                const std::string_view view(longer);
                ASSERT_TRUE(matcher.HoldsCandidate(view.substr(0, text.size()), longer.size()))
                    << longer;
                const std::string_view before = view.substr(0, at + token.size() - 1);
                ASSERT_EQ(matcher.HoldsCandidate(before, longer.size()),
                          HoldsCandidateSlowly(before))
                    << longer;
                // One byte changed, or the token cut short by the end of the text.
                for (const std::size_t change :
                     {std::size_t{0}, token.size() / 2, token.size() - 1}) {
                    std::string near = text;
                    near[at + change] = '~';
                    ASSERT_EQ(matcher.HoldsCandidate(near), HoldsCandidateSlowly(near)) << near;
                }
                const std::string cut = text.substr(0, at + token.size() - 1);
                ASSERT_EQ(matcher.HoldsCandidate(cut), HoldsCandidateSlowly(cut)) << cut;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 10000);
    EXPECT_FALSE(matcher.HoldsCandidate(""));
    EXPECT_FALSE(matcher.HoldsCandidate(filler + filler));
}

TEST(SummaryEngines, TokenOutsideTheUserAgentIsNoVisit) {
    const Summary summary = SummarizeText(
        Header(kIis10) + Record(kIis10, {{"cs-uri-stem", "/Googlebot.html"},
                                         {"cs(User-Agent)", std::string(kBrowserUa)}}));
    EXPECT_EQ(TotalHits(summary), 0);
    EXPECT_EQ(summary.malformed, 0);
}

TEST(SummaryFields, TwoHeaderBlocksWithDifferentFields) {
    // The second block moves the fields around and drops several: each record is read by the
    // names of its own block.
    constexpr std::string_view kShort = "time date c-ip cs(User-Agent) cs-uri-stem sc-status";
    const std::string log = Header(kIis10) +
                            Record(kIis10, {{"time", "01:00:00"},
                                            {"cs-uri-stem", "/a"},
                                            {"c-ip", "1.1.1.1"},
                                            {"sc-status", "404"}}) +
                            Header(kShort) +
                            Record(kShort, {{"time", "02:00:00"},
                                            {"cs-uri-stem", "/b"},
                                            {"c-ip", "2.2.2.2"},
                                            {"sc-status", "301"}}) +
                            Record(kShort, {{"time", "02:30:00"},
                                            {"cs-uri-stem", "/b"},
                                            {"c-ip", "2.2.2.2"},
                                            {"sc-status", "500"}});
    const Summary summary = SummarizeText(log);
    EXPECT_EQ(summary.lines, 3);
    EXPECT_EQ(summary.malformed, 0);
    const EngineSummary& google = Engine(summary, "Googlebot");
    EXPECT_EQ(google.hits, 3);
    EXPECT_EQ(google.ipHits,
              (std::unordered_map<std::string, std::int64_t>{{"1.1.1.1", 1}, {"2.2.2.2", 2}}));
    EXPECT_EQ(google.byDayHour,
              (std::map<std::string, std::int64_t>{{"2026-12-01 01", 1}, {"2026-12-01 02", 2}}));
    ASSERT_TRUE(google.status);
    EXPECT_EQ(google.status->c3xx, 1);
    EXPECT_EQ(google.status->c4xx, 1);
    EXPECT_EQ(google.status->c5xx, 1);
    ASSERT_EQ(google.topUrls.size(), 2u);
    EXPECT_EQ(google.topUrls[0].url, "/b");
    EXPECT_EQ(google.topUrls[0].errors, 1);
    // Only the first block logs time-taken.
    ASSERT_TRUE(google.timeTaken);
    EXPECT_EQ(google.timeTaken->count, 1);
}

TEST(SummaryFields, WithoutFieldsDirectiveTheIis75OrderApplies) {
    const std::string log = Record(kIis75, {{"c-ip", "3.3.3.3"},
                                            {"cs-uri-stem", "/x"},
                                            {"sc-status", "304"},
                                            {"time-taken", "42"},
                                            {"cs(User-Agent)", std::string(kBingUa)}});
    const Summary summary = SummarizeText(log);
    const EngineSummary& bing = Engine(summary, "bingbot");
    EXPECT_EQ(bing.hits, 1);
    EXPECT_EQ(bing.ipHits.count("3.3.3.3"), 1u);
    ASSERT_TRUE(bing.status);
    EXPECT_EQ(bing.status->c3xx, 1);
    ASSERT_EQ(bing.topUrls.size(), 1u);
    EXPECT_EQ(bing.topUrls[0].url, "/x");
    ASSERT_TRUE(bing.timeTaken);
    EXPECT_EQ(bing.timeTaken->p95, 42);
}

TEST(SummaryFields, DirectiveNamesAreCutAtRunsOfSpacesAndMatchedWithoutCase) {
    const std::string log =
        "#Fields:   DATE  Time c-ip   CS(USER-AGENT)  SC-Status\r\n"
        "2026-12-01 05:00:00 4.4.4.4 Googlebot 503\r\n";
    const EngineSummary& google = Engine(SummarizeText(log), "Googlebot");
    EXPECT_EQ(google.hits, 1);
    EXPECT_EQ(google.byDayHour.count("2026-12-01 05"), 1u);
    ASSERT_TRUE(google.status);
    EXPECT_EQ(google.status->c5xx, 1);
}

TEST(SummaryFields, FieldsNotLoggedAreNullNotZero) {
    constexpr std::string_view kNoStatus = "date time c-ip cs(User-Agent) cs-uri-stem";
    const Summary summary =
        SummarizeText(Header(kNoStatus) + Record(kNoStatus) + Record(kNoStatus));
    for (const EngineSummary& engine : summary.engines) {
        EXPECT_FALSE(engine.status.has_value()) << RowId(engine.engine);
        EXPECT_FALSE(engine.timeTaken.has_value()) << RowId(engine.engine);
    }
    EXPECT_EQ(Engine(summary, "Googlebot").hits, 2);
    const auto json = SummaryToJson(summary);
    EXPECT_TRUE(json["engines"][1]["status"].is_null());
    EXPECT_TRUE(json["engines"][1]["time_taken_ms"].is_null());
    const std::string text = SummaryToText(summary);
    EXPECT_NE(text.find("Status:      not logged"), std::string::npos) << text;
    EXPECT_NE(text.find("Time taken:  not logged"), std::string::npos) << text;
}

TEST(SummaryFields, BlocksWithAndWithoutStatusCountTheUnloggedApart) {
    constexpr std::string_view kNoStatus = "date time c-ip cs(User-Agent)";
    const Summary summary =
        SummarizeText(Header(kIis10) + Record(kIis10, {{"sc-status", "200"}}) + Header(kNoStatus) +
                      Record(kNoStatus) + Record(kNoStatus));
    const EngineSummary& google = Engine(summary, "Googlebot");
    ASSERT_TRUE(google.status);
    EXPECT_EQ(google.status->c2xx, 1);
    EXPECT_EQ(google.status->other, 0);
    EXPECT_EQ(google.status->notLogged, 2);
}

struct DamageCase {
    const char* name;
    std::string text;
    std::int64_t lines;
    std::int64_t malformed;
    std::int64_t googleHits;
};

class DamagedRecords : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedRecords, AreCountedApartAndLaterRecordsStillCount) {
    const DamageCase& c = GetParam();
    const Summary summary = SummarizeText(c.text);
    EXPECT_EQ(summary.lines, c.lines);
    EXPECT_EQ(summary.malformed, c.malformed);
    EXPECT_EQ(Engine(summary, "Googlebot").hits, c.googleHits);
    EXPECT_EQ(TotalHits(summary), c.googleHits);  // malformed records belong to no engine
}

std::string Cut(std::string record, std::size_t keep) {
    return record.substr(0, keep);
}

const std::string kGood = Record(kIis10);
const std::string kShortCrawler =
    "2026-12-01 08:00:00 10.0.0.4 GET / - 443 - 66.249.66.1 Googlebot/2.1\r\n";
const std::string kShortBrowser = "2026-12-01 08:00:00 10.0.0.4 GET / - 443 - 1.2.3.4 Firefox\r\n";
const std::string kNuls(3000, '\0');

INSTANTIATE_TEST_SUITE_P(
    Logs, DamagedRecords,
    ::testing::Values(
        DamageCase{"CrawlerCutShort", Header(kIis10) + kShortCrawler + kGood, 2, 1, 1},
        DamageCase{"BrowserCutShortIsNoConcern", Header(kIis10) + kShortBrowser + kGood, 2, 0, 1},
        // A crash: a record cut off by a run of NULs, then IIS goes on behind them with a new
        // header block whose first directive follows the NULs on the same line.
        DamageCase{"NulRunAfterCrash",
                   Header(kIis10) + kGood + Cut(kGood, kGood.find("Googlebot") + 12) + kNuls +
                       Header(kIis10) + kGood + kGood,
                   4, 1, 3},
        DamageCase{"NulInsideBrowserRecord",
                   Header(kIis10) + Cut(Record(kIis10, {{"cs(User-Agent)", "Firefox"}}), 40) +
                       kNuls + kGood,
                   2, 0, 1},
        // A NUL run at the very end of the file, and one between two whole records.
        DamageCase{"NulsAtTheEnd", Header(kIis10) + kGood + kNuls, 1, 0, 1},
        DamageCase{"NulsBetweenRecords", Header(kIis10) + kGood + kNuls + kGood, 2, 0, 2},
        // A whole record ended by a NUL instead of a line break still holds a NUL.
        DamageCase{"RecordEndedByNul",
                   Header(kIis10) + Cut(kGood, kGood.size() - 2) + std::string(1, '\0') + kGood, 2,
                   1, 1},
        DamageCase{"EmptyLinesAreNoRecords", Header(kIis10) + "\r\n\n" + kGood + "\r\n", 1, 0, 1}),
    CaseName<DamageCase>);

struct LineEndCase {
    const char* name;
    const char* lineEnd;
};

class LineEnds : public ::testing::TestWithParam<LineEndCase> {};

TEST_P(LineEnds, EndRecordsAsInALoad) {
    std::string log = Header(kIis10) + Record(kIis10) + Record(kIis10) + Record(kIis10);
    std::string converted;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (log.compare(i, 2, "\r\n") == 0) {
            converted += GetParam().lineEnd;
            ++i;
        } else {
            converted += log[i];
        }
    }
    const Summary summary = SummarizeText(converted);
    EXPECT_EQ(summary.lines, 3);
    EXPECT_EQ(summary.malformed, 0);
    EXPECT_EQ(Engine(summary, "Googlebot").hits, 3);
    ASSERT_TRUE(Engine(summary, "Googlebot").timeTaken);
    EXPECT_EQ(Engine(summary, "Googlebot").timeTaken->p95, 10);  // no CR left on the last field
}

INSTANTIATE_TEST_SUITE_P(Breaks, LineEnds,
                         ::testing::Values(LineEndCase{"CrLf", "\r\n"}, LineEndCase{"Lf", "\n"},
                                           LineEndCase{"Cr", "\r"}),
                         CaseName<LineEndCase>);

struct TzCase {
    const char* name;
    int offsetMinutes;
    const char* date;
    const char* time;
    const char* dayHour;
};

class TimeZoneShift : public ::testing::TestWithParam<TzCase> {};

TEST_P(TimeZoneShift, MovesHitsToTheLocalDayAndHour) {
    const TzCase& c = GetParam();
    SummaryOptions options;
    options.tzOffsetMinutes = c.offsetMinutes;
    const Summary summary = SummarizeText(
        Header(kIis10) + Record(kIis10, {{"date", c.date}, {"time", c.time}}), options);
    const EngineSummary& google = Engine(summary, "Googlebot");
    const std::string dayHour = c.dayHour;
    EXPECT_EQ(google.byDayHour, (std::map<std::string, std::int64_t>{{dayHour, 1}}));
    EXPECT_EQ(google.byDay, (std::map<std::string, std::int64_t>{{dayHour.substr(0, 10), 1}}));
    EXPECT_EQ(google.byHour[static_cast<std::size_t>(std::stoi(dayHour.substr(11)))], 1);
    EXPECT_EQ(google.undated, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, TimeZoneShift,
    ::testing::Values(
        TzCase{"Utc", 0, "2026-12-01", "23:59:59", "2026-12-01 23"},
        TzCase{"EastPastMidnight", 8 * 60, "2026-12-01", "16:00:00", "2026-12-02 00"},
        TzCase{"EastIntoNewYear", 8 * 60, "2026-12-31", "20:30:00", "2027-01-01 04"},
        TzCase{"WestBackIntoFebruary", -5 * 60, "2026-03-01", "02:00:00", "2026-02-28 21"},
        TzCase{"WestBackToLeapDay", -2 * 60, "2028-03-01", "01:00:00", "2028-02-29 23"},
        TzCase{"HalfHourEast", 5 * 60 + 30, "2026-04-30", "18:45:00", "2026-05-01 00"},
        TzCase{"HalfHourBeforeTheHour", 5 * 60 + 30, "2026-04-30", "18:29:00", "2026-04-30 23"},
        TzCase{"FarWest", -12 * 60, "2026-01-01", "11:59:00", "2025-12-31 23"}),
    CaseName<TzCase>);

TEST(TimeZoneShift, UnreadableDateOrTimeCountsAsUndated) {
    const Summary summary = SummarizeText(
        Header(kIis10) + Record(kIis10, {{"date", "2026-02-30"}}) +
        Record(kIis10, {{"time", "25:00:00"}}) + Record(kIis10, {{"date", "-"}}) + Record(kIis10));
    const EngineSummary& google = Engine(summary, "Googlebot");
    EXPECT_EQ(google.hits, 4);
    EXPECT_EQ(google.undated, 3);
    EXPECT_EQ(google.byDayHour.size(), 1u);
}

TEST(UtcOffset, ParsesTheWaysPeopleWriteAnOffsetInRange) {
    const std::vector<std::pair<std::string, std::optional<int>>> cases = {
        {"+08:00", 480},
        {"-05:30", -330},
        {"+00:00", 0},
        {"-00:00", 0},
        {"+14:00", 840},
        {"-12:00", -720},
        {"+8", 480},
        {"8", 480},
        {"-5", -300},
        {"+08", 480},
        {"+0800", 480},
        {"-0530", -330},
        {"0545", 345},
        {"+8:00", 480},
        {"08:00", 480},
        {"UTC+8", 480},
        {"utc-05:30", -330},
        {"GMT+0800", 480},
        {"UTC", 0},
        {"+14:01", std::nullopt},
        {"-12:30", std::nullopt},
        {"+25:00", std::nullopt},
        {"+15", std::nullopt},
        {"+08:60", std::nullopt},
        {"+0860", std::nullopt},
        {"+800", std::nullopt},
        {"+08:0", std::nullopt},
        {"+080", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"UTC+", std::nullopt},
        {"UTC 8", std::nullopt},
        {"+08:00 ", std::nullopt},
        {" +8", std::nullopt},
        {"++8", std::nullopt},
        {"+-8", std::nullopt},
        {"8h", std::nullopt},
        {"CST", std::nullopt},
        {"Asia/Shanghai", std::nullopt},
    };
    for (const auto& [text, minutes] : cases) EXPECT_EQ(ParseUtcOffset(text), minutes) << text;
}

TEST(UtcOffset, TheMachineOffsetIsThatOfItsTimeZone) {
    // TZ is read by the C library at each conversion once tzset has seen the change.
    const char* const saved = std::getenv("TZ");
    const std::string restore = saved ? saved : "";
    const std::vector<std::pair<const char*, int>> zones = {
        {"UTC0", 0}, {"CST-8", 480}, {"IST-5:30", 330}, {"EST5", -300}};
    for (const auto& [zone, minutes] : zones) {
        setenv("TZ", zone, 1);
        tzset();
        EXPECT_EQ(MachineUtcOffsetMinutes(), minutes) << zone;
    }
    if (saved)
        setenv("TZ", restore.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

struct ClientIpCase {
    const char* name;
    std::string value;
    std::string address;
};

class ClientIpField : public ::testing::TestWithParam<ClientIpCase> {};

TEST_P(ClientIpField, TakesTheFirstAddressOfTheNamedField) {
    constexpr std::string_view kCdn = "date time c-ip cs(User-Agent) X-Forwarded-For sc-status";
    SummaryOptions options;
    options.clientIpField = "x-forwarded-for";  // names match without case
    const Summary summary = SummarizeText(
        Header(kCdn) + Record(kCdn, {{"c-ip", "10.9.9.9"}, {"X-Forwarded-For", GetParam().value}}),
        options);
    EXPECT_EQ(Engine(summary, "Googlebot").ipHits,
              (std::unordered_map<std::string, std::int64_t>{{GetParam().address, 1}}));
}

INSTANTIATE_TEST_SUITE_P(
    Values, ClientIpField,
    ::testing::Values(ClientIpCase{"One", "66.249.66.1", "66.249.66.1"},
                      ClientIpCase{"CommaList", "66.249.66.1,+10.0.0.1", "66.249.66.1"},
                      ClientIpCase{"CommaNoSpace", "66.249.66.2,10.0.0.1", "66.249.66.2"},
                      ClientIpCase{"SpaceList", "66.249.66.3+10.0.0.1", "66.249.66.3"},
                      ClientIpCase{"LeadingSpace", "+2001:db8::1,+10.0.0.1", "2001:db8::1"},
                      ClientIpCase{"Empty", "-", ""}),
    CaseName<ClientIpCase>);

TEST(ClientIpField, DefaultsToCIp) {
    const Summary summary = SummarizeText(
        Header(kIis10) + Record(kIis10, {{"c-ip", "66.249.66.7"}}) +
        Record(kIis10, {{"c-ip", "66.249.66.7"}}) + Record(kIis10, {{"c-ip", "66.249.66.8"}}));
    EXPECT_EQ(Engine(summary, "Googlebot").ipHits, (std::unordered_map<std::string, std::int64_t>{
                                                       {"66.249.66.7", 2}, {"66.249.66.8", 1}}));
}

// Two records without an address: the second finds the entry of the first (an empty key
// without any bytes behind it, compared without reading them).
TEST(ClientIpField, RecordsWithoutAnAddressAreNoDistinctAddress) {
    const Summary summary =
        SummarizeText(Header(kIis10) + Record(kIis10, {{"c-ip", "-"}}) +
                      Record(kIis10, {{"c-ip", "66.249.66.7"}}) + Record(kIis10, {{"c-ip", "-"}}));
    const EngineSummary& google = Engine(summary, "Googlebot");
    EXPECT_EQ(google.hits, 3);
    EXPECT_EQ(google.DistinctAddresses(), 1u);
    EXPECT_EQ(google.ipHits.at(""), 2);
    EXPECT_EQ(SummaryToJson(summary)["engines"][1]["ips"], 1);
}

TEST(SummaryStatus, ClassesByHundredsAndErrorsPerUrl) {
    const std::vector<std::pair<std::string, std::string>> records = {
        {"/a", "100"}, {"/a", "204"}, {"/a", "301"}, {"/a", "404"}, {"/a", "503"},
        {"/b", "600"}, {"/b", "99"},  {"/b", "-"},   {"/b", "2x0"}, {"/b", "499"},
    };
    std::string log = Header(kIis10);
    for (const auto& [url, status] : records)
        log += Record(kIis10, {{"cs-uri-stem", url}, {"sc-status", status}});
    const EngineSummary& google = Engine(SummarizeText(log), "Googlebot");
    ASSERT_TRUE(google.status);
    const StatusClasses& s = *google.status;
    EXPECT_EQ(
        std::vector<std::int64_t>({s.c1xx, s.c2xx, s.c3xx, s.c4xx, s.c5xx, s.other, s.notLogged}),
        std::vector<std::int64_t>({1, 1, 1, 2, 1, 4, 0}));
    ASSERT_EQ(google.topUrls.size(), 2u);
    EXPECT_EQ(google.topUrls[0].url, "/a");
    EXPECT_EQ(google.topUrls[0].errors, 2);
    EXPECT_EQ(google.topUrls[1].errors, 1);
}

TEST(SummaryTopUrls, TwentyByHitsTiesByTheBytesOfTheUrl) {
    // 26 URLs: /u00 .. /u20 with 1..21 hits less ties, plus tied URLs whose order is by bytes:
    // "/B" < "/a" (upper case first), "/z" < "/é" (bytes above 0x7F last).
    std::vector<std::pair<std::string, int>> urls;
    for (int i = 0; i < 21; ++i) urls.push_back({"/u" + std::to_string(100 + i), 30 + i});
    for (const char* tied : {"/é", "/z", "/a", "/B", "/b/"}) urls.push_back({tied, 60});
    std::string log = Header(kIis10);
    // Interleaved, so that no order of arrival can pass for the ranking.
    for (int round = 0; round < 60; ++round)
        for (const auto& [url, hits] : urls)
            if (round < hits) log += Record(kIis10, {{"cs-uri-stem", url}});
    const EngineSummary& google = Engine(SummarizeText(log), "Googlebot");
    std::vector<std::string> got;
    for (const UrlStat& url : google.topUrls)
        got.push_back(url.url + ":" + std::to_string(url.hits));
    const std::vector<std::string> want = {
        "/B:60",    "/a:60",    "/b/:60",   "/z:60",    "/é:60",    "/u120:50", "/u119:49",
        "/u118:48", "/u117:47", "/u116:46", "/u115:45", "/u114:44", "/u113:43", "/u112:42",
        "/u111:41", "/u110:40", "/u109:39", "/u108:38", "/u107:37", "/u106:36",
    };
    EXPECT_EQ(got, want);
}

TEST(SummaryTopUrls, ManyAddressesAndUrlsAgainstPlainCounting) {
    // Thousands of keys, so that the count tables grow many times; the expected figures come
    // from a std::map.
    std::map<std::string, std::int64_t> urlHits, ipHits;
    std::string log = Header(kIis10);
    for (int i = 0; i < 6000; ++i) {
        const std::string url = "/p" + std::to_string((i * 7919) % 1500) + (i % 3 == 0 ? "/" : "");
        const std::string ip =
            "10." + std::to_string(i % 5) + "." + std::to_string((i / 5) % 256) + ".1";
        ++urlHits[url];
        ++ipHits[ip];
        log += Record(kIis10, {{"cs-uri-stem", url}, {"c-ip", ip}});
    }
    const EngineSummary google = Engine(SummarizeText(log), "Googlebot");
    EXPECT_EQ(google.ipHits.size(), ipHits.size());
    for (const auto& [ip, hits] : ipHits) EXPECT_EQ(google.ipHits.at(ip), hits) << ip;
    std::vector<std::pair<std::string, std::int64_t>> want(urlHits.begin(), urlHits.end());
    std::stable_sort(want.begin(), want.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    want.resize(20);
    std::vector<std::pair<std::string, std::int64_t>> got;
    for (const UrlStat& url : google.topUrls) got.emplace_back(url.url, url.hits);
    EXPECT_EQ(got, want);
}

struct TakenCase {
    const char* name;
    std::vector<std::string> values;
    double mean;
    double p95;
    std::int64_t count;
};

class TimeTakenStats : public ::testing::TestWithParam<TakenCase> {};

TEST_P(TimeTakenStats, MeanAndNearestRankP95) {
    const TakenCase& c = GetParam();
    std::string log = Header(kIis10);
    for (const std::string& value : c.values) log += Record(kIis10, {{"time-taken", value}});
    const EngineSummary& google = Engine(SummarizeText(log), "Googlebot");
    ASSERT_TRUE(google.timeTaken);
    EXPECT_DOUBLE_EQ(google.timeTaken->mean, c.mean);
    EXPECT_EQ(google.timeTaken->p95, c.p95);
    EXPECT_EQ(google.timeTaken->count, c.count);
}

std::vector<std::string> Range(int from, int to, bool reversed = false) {
    std::vector<std::string> values;
    for (int v = from; v <= to; ++v) values.push_back(std::to_string(v));
    if (reversed) std::reverse(values.begin(), values.end());
    return values;
}

INSTANTIATE_TEST_SUITE_P(
    Values, TimeTakenStats,
    ::testing::Values(
        TakenCase{"One", {"7"}, 7, 7, 1},
        // ceil(0.95 * 20) = 19th value; ceil(0.95 * 21) = 20th; ceil(0.95 * 100) = 95th.
        TakenCase{"Twenty", Range(1, 20, true), 10.5, 19, 20},
        TakenCase{"TwentyOne", Range(1, 21), 11, 20, 21},
        TakenCase{"Hundred", Range(1, 100, true), 50.5, 95, 100},
        TakenCase{"OutlierAtTheTop",
                  {"5", "5", "5", "5", "5", "5", "5", "5", "5", "5",
                   "5", "5", "5", "5", "5", "5", "5", "5", "5", "100000"},
                  5004.75,
                  5,
                  20},
        TakenCase{"DashesSkipped", {"-", "30", "-", "10"}, 20, 30, 2}),
    CaseName<TakenCase>);

// UTF-16 bytes of an ASCII/BMP UTF-8 text (enough for these fixtures).
std::string Utf16(std::string_view utf8, bool bigEndian) {
    std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    out.reserve(2 * utf8.size() + 2);
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        char32_t cp = c;
        std::size_t n = 1;
        if (c >= 0xE0) {
            cp = c & 0x0F, n = 3;
        } else if (c >= 0x80) {
            cp = c & 0x1F, n = 2;
        }
        for (std::size_t k = 1; k < n; ++k)
            cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
        i += n;
        const char hi = static_cast<char>(cp >> 8), lo = static_cast<char>(cp & 0xFF);
        out.push_back(bigEndian ? hi : lo);
        out.push_back(bigEndian ? lo : hi);
    }
    return out;
}

std::string AsUtf8(std::string_view text) {
    return std::string(text);
}
std::string AsUtf8WithMark(std::string_view text) {
    return "\xEF\xBB\xBF" + std::string(text);
}
std::string AsUtf16LE(std::string_view text) {
    return Utf16(text, false);
}
std::string AsUtf16BE(std::string_view text) {
    return Utf16(text, true);
}

struct EncodingCase {
    const char* name;
    std::string (*encode)(std::string_view);
};

class Encodings : public ::testing::TestWithParam<EncodingCase> {};

// A log concatenated from two daily files, the second with its own byte-order mark and a
// different #Fields: the mark must not hide the directive.
std::string ConcatenatedLog() {
    constexpr std::string_view kShort = "date time cs(User-Agent) c-ip cs-uri-stem";
    return Header(kIis10) + Record(kIis10, {{"cs-uri-stem", "/中文.html"}}) + "\xEF\xBB\xBF" +
           Header(kShort) + Record(kShort, {{"c-ip", "5.5.5.5"}, {"cs-uri-stem", "/second"}});
}

TEST_P(Encodings, DecodeByByteOrderMarkAndReadDirectivesAfterAMark) {
    const std::string utf8 = ConcatenatedLog();
    Summarizer summarizer;
    summarizer.AddBytes(GetParam().encode(utf8));
    const Summary summary = summarizer.Finish();
    EXPECT_EQ(summary.lines, 2);
    EXPECT_EQ(summary.malformed, 0);
    const EngineSummary& google = Engine(summary, "Googlebot");
    EXPECT_EQ(google.hits, 2);
    EXPECT_EQ(google.ipHits.count("5.5.5.5"), 1u);
    std::vector<std::string> urls;
    for (const UrlStat& url : google.topUrls) urls.push_back(url.url);
    std::sort(urls.begin(), urls.end());
    EXPECT_EQ(urls, (std::vector<std::string>{"/second", "/中文.html"}));
}

INSTANTIATE_TEST_SUITE_P(Marks, Encodings,
                         ::testing::Values(EncodingCase{"Utf8NoMark", AsUtf8},
                                           EncodingCase{"Utf8Mark", AsUtf8WithMark},
                                           EncodingCase{"Utf16LE", AsUtf16LE},
                                           EncodingCase{"Utf16BE", AsUtf16BE}),
                         CaseName<EncodingCase>);

class SummaryFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrova-summary-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string dir_;
};

TEST_F(SummaryFiles, SeveralFilesEachStartingWithTheDefaultFields) {
    // The first file's #Fields must not leak into the second, which has no directive.
    constexpr std::string_view kOdd = "cs(User-Agent) c-ip date time";
    const std::string first =
        Write("u_ex261201.log", Header(kOdd) + Record(kOdd, {{"c-ip", "1.1.1.1"}}));
    const std::string second =
        Write("u_ex261202.log", Record(kIis75, {{"date", "2026-12-02"}, {"c-ip", "2.2.2.2"}}) +
                                    Record(kIis75, {{"date", "2026-12-02"}, {"c-ip", "2.2.2.2"}}));
    const Summary summary = SummarizeFiles({first, second});
    EXPECT_EQ(summary.files, 2);
    EXPECT_EQ(summary.lines, 3);
    EXPECT_EQ(summary.malformed, 0);
    const EngineSummary& google = Engine(summary, "Googlebot");
    EXPECT_EQ(google.ipHits,
              (std::unordered_map<std::string, std::int64_t>{{"1.1.1.1", 1}, {"2.2.2.2", 2}}));
    EXPECT_EQ(google.byDay,
              (std::map<std::string, std::int64_t>{{"2026-12-01", 1}, {"2026-12-02", 2}}));
}

TEST_F(SummaryFiles, AFileThatCannotBeOpenedThrowsTheLoadError) {
    const std::string missing = dir_ + "/u_ex000000.log";
    try {
        SummarizeFiles({missing});
        FAIL() << "no error";
    } catch (const RunTimeError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + missing + "\".", 0), 0u)
            << e.what();
    }
    EXPECT_THROW(SummarizeFiles({dir_}), RunTimeError);  // a directory
}

TEST_F(SummaryFiles, TextAndFileGiveTheSameCounts) {
    const std::string log =
        ConcatenatedLog() + Record(kIis10, {{"cs(User-Agent)", std::string(kBaiduUa)}});
    Summarizer fromText;
    fromText.AddText(log);
    const auto a = SummaryToJson(fromText.Finish());
    const auto b = SummaryToJson(SummarizeFiles({Write("one.log", log)}));
    ASSERT_EQ(a["engines"].size(), b["engines"].size());
    for (std::size_t i = 0; i < a["engines"].size(); ++i)
        EXPECT_EQ(a["engines"][i], b["engines"][i]);
    EXPECT_EQ(a["lines"], b["lines"]);
}

// A log of some 20 MiB that a file read must cut into pieces: many engines, URLs and hours,
// a record far longer than a piece, a run of NULs, CR LF line ends.
std::string VariedLog() {
    const std::vector<std::string> agents = {
        std::string(kGoogleUa), std::string(kBaiduUa), std::string(kBingUa),
        "Sogou+web+spider/4.0", "360Spider",           std::string(kBrowserUa)};
    const std::vector<std::string> urls = {"/", "/index.html", "/新闻/公司动态.html", "/a.aspx",
                                           "/robots.txt"};
    const std::vector<std::string> statuses = {"200", "304", "404", "500", "-"};
    std::string block;
    for (int i = 0; i < 2000; ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:00", (i / 83) % 24, i % 60);
        block += Record(kIis10,
                        {{"time", time},
                         {"c-ip", "66.249." + std::to_string(i % 7) + "." + std::to_string(i % 13)},
                         {"cs(User-Agent)", agents[static_cast<std::size_t>(i) % agents.size()]},
                         {"cs-uri-stem", urls[static_cast<std::size_t>(i / 3) % urls.size()]},
                         {"sc-status", statuses[static_cast<std::size_t>(i / 5) % statuses.size()]},
                         {"time-taken", std::to_string(i % 1000)}});
    }
    std::string log = Header(kIis10);
    for (int round = 0; log.size() < (std::size_t{20} << 20); ++round) {
        log += block;
        if (round == 3)
            log += Record(kIis10, {{"cs-uri-stem", "/" + std::string(std::size_t{9} << 20, 'x')}});
        if (round == 6) log += Cut(Record(kIis10), 100) + std::string(100000, '\0');
    }
    return log;
}

// `text` with every `from` replaced by `to`.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (std::size_t at = text.find(from); at != std::string_view::npos;
         at = text.find(from, pos)) {
        out.append(text.substr(pos, at - pos)).append(to);
        pos = at + from.size();
    }
    return out.append(text.substr(pos));
}

// The varied log in GBK: its only non-ASCII text is one URL.
std::string AsGbk(std::string_view text) {
    return ReplaceAll(text, "/新闻/公司动态.html",
                      "/\xD0\xC2\xCE\xC5/\xB9\xAB\xCB\xBE\xB6\xAF\xCC\xAC.html");
}

std::string WithCrOnly(std::string_view text) {
    std::string out = ReplaceAll(text, "\r\n", "\r");
    std::replace(out.begin(), out.end(), '\n', '\r');
    return out;
}

TEST_F(SummaryFiles, AFileReadInPiecesCountsAsItsWholeText) {
    const std::string log = VariedLog();
    Summarizer whole;
    whole.AddText(log);
    const auto want = SummaryToJson(whole.Finish());
    EXPECT_EQ(want["malformed"], 1);
    struct Case {
        const char* name;
        std::string (*encode)(std::string_view);
        const char* codePage;
    };
    const Case cases[] = {
        {"utf-8", AsUtf8, "UTF-8"},       {"utf-8 with mark", AsUtf8WithMark, "UTF-8"},
        {"utf-16le", AsUtf16LE, "UTF-8"}, {"gbk", AsGbk, "GBK"},
        {"cr only", WithCrOnly, "UTF-8"},
    };
    for (const Case& c : cases) {
        SummaryOptions options;
        options.decode.ansiCodePage = c.codePage;
        Summarizer pieces(options);
        pieces.AddFile(Write("varied.log", c.encode(log)));
        const auto got = SummaryToJson(pieces.Finish());
        EXPECT_EQ(got["lines"], want["lines"]) << c.name;
        EXPECT_EQ(got["malformed"], want["malformed"]) << c.name;
        EXPECT_TRUE(got["engines"] == want["engines"]) << c.name;
    }
}

// A log big enough for several progress reports.
std::string BigLog() {
    std::string log = Header(kIis10);
    const std::string record = Record(kIis10);
    while (log.size() < (std::size_t{25} << 20)) log += record;
    return log;
}

TEST_F(SummaryFiles, ProgressRisesToTheTotalAndCancelStops) {
    const std::string log = BigLog();
    const std::string path = Write("big.log", log);
    for (const bool fromFile : {false, true}) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
        const ProgressFn record = [&reports](std::uint64_t done, std::uint64_t total) {
            reports.push_back({done, total});
            return true;
        };
        Summarizer summarizer;
        if (fromFile)
            summarizer.AddFile(path, record);
        else
            summarizer.AddText(log, record);
        ASSERT_GE(reports.size(), 3u) << fromFile;
        for (std::size_t i = 1; i < reports.size(); ++i)
            EXPECT_GE(reports[i].first, reports[i - 1].first) << fromFile;
        EXPECT_EQ(reports.back().first, log.size()) << fromFile;
        EXPECT_EQ(reports.back().second, log.size()) << fromFile;
        EXPECT_GT(summarizer.Finish().lines, 0);
    }

    for (const bool fromFile : {false, true}) {
        int calls = 0;
        const ProgressFn cancelSecond = [&calls](std::uint64_t, std::uint64_t) {
            return ++calls < 2;
        };
        Summarizer summarizer;
        if (fromFile)
            EXPECT_THROW(summarizer.AddFile(path, cancelSecond), Cancelled);
        else
            EXPECT_THROW(summarizer.AddText(log, cancelSecond), Cancelled);
        EXPECT_EQ(calls, 2) << "no report after the cancel";
        EXPECT_LT(summarizer.Finish().lines, static_cast<std::int64_t>(log.size() / kGood.size()));
    }
}

TEST(SummaryJson, ShapeAndKeyOrder) {
    const Summary summary = SummarizeText(Header(kIis10) + Record(kIis10, {{"time", "08:00:00"},
                                                                           {"cs-uri-stem", "/a"},
                                                                           {"sc-status", "404"},
                                                                           {"time-taken", "12"}}));
    const nlohmann::ordered_json json = SummaryToJson(summary);
    std::vector<std::string> keys;
    for (const auto& item : json.items()) keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"files", "lines", "malformed", "local_time_hits", "range",
                                        "outside_range", "not_opened", "not_logs", "seconds",
                                        "engines", "other_bots", "site", "other_sites", "sites"}));
    EXPECT_EQ(json["local_time_hits"], 0);
    EXPECT_TRUE(json["range"].is_null());
    EXPECT_EQ(json["outside_range"], 0);
    EXPECT_EQ(json["not_opened"], nlohmann::ordered_json::array());
    EXPECT_EQ(json["not_logs"], nlohmann::ordered_json::array());
    EXPECT_TRUE(json["seconds"].is_number_float());
    ASSERT_EQ(json["engines"].size(), CatalogueSize);
    std::vector<std::string> names, ids;
    for (const auto& engine : json["engines"]) {
        names.push_back(engine["engine"]);
        ids.push_back(engine["id"]);
    }
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
              (std::vector<std::string>{"百度搜索", "谷歌搜索", "搜狗搜索", "360搜索", "必应搜索"}));
    EXPECT_EQ(ids, (std::vector<std::string>{"baidu", "google", "sogou", "360", "bing",
                                             "bytespider", "yisou", "petal", "yandex", "apple",
                                             "duckduckgo", "gptbot", "oai-searchbot",
                                             "chatgpt-user", "claudebot", "perplexitybot",
                                             "amazonbot", "ccbot", "meta-externalagent", "ahrefs",
                                             "semrush", "mj12", "dotbot", "other"}));
    EXPECT_EQ(json["other_bots"], nlohmann::ordered_json::array());

    const auto& google = json["engines"][1];
    keys.clear();
    for (const auto& item : google.items()) keys.push_back(item.key());
    const std::vector<std::string> engineKeys = {
        "id",     "engine",  "category", "token",       "tokens",   "hits",         "ips",
        "devices", "status", "by_day",   "by_hour",     "by_day_hour", "top_urls", "time_taken_ms",
        "undated", "status_codes", "directories", "directories2", "query_share"};
    ASSERT_GE(keys.size(), engineKeys.size());
    EXPECT_EQ(std::vector<std::string>(
                  keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(engineKeys.size())),
              engineKeys);
    EXPECT_EQ(google["token"], "Googlebot");
    EXPECT_EQ(google["category"], "search");
    EXPECT_EQ(google["tokens"], nlohmann::ordered_json::parse(R"(["Googlebot"])"));
    EXPECT_EQ(google["devices"], nlohmann::ordered_json::parse(R"({"mobile": 0, "pc": 1})"));
    EXPECT_EQ(json["engines"][3]["tokens"],
              nlohmann::ordered_json::parse(R"(["360Spider", "HaosouSpider"])"));
    EXPECT_TRUE(json["engines"][3]["devices"].is_null());  // 360 is not split
    EXPECT_EQ(google["hits"], 1);
    EXPECT_EQ(google["ips"], 1);
    EXPECT_EQ(google["status"]["4xx"], 1);
    EXPECT_EQ(google["by_day"], nlohmann::ordered_json({{"2026-12-01", 1}}));
    EXPECT_EQ(google["by_hour"].size(), 24u);
    EXPECT_EQ(google["by_hour"]["08"], 1);
    EXPECT_EQ(google["by_hour"]["07"], 0);
    EXPECT_EQ(google["by_day_hour"], nlohmann::ordered_json({{"2026-12-01 08", 1}}));
    EXPECT_EQ(google["top_urls"],
              nlohmann::ordered_json::parse(R"([{"url": "/a", "hits": 1, "errors": 1}])"));
    EXPECT_EQ(google["time_taken_ms"]["mean"], 12.0);
    EXPECT_EQ(google["time_taken_ms"]["p95"], 12.0);
    EXPECT_EQ(google["status_codes"],
              nlohmann::ordered_json::parse(R"({"404": {"hits": 1, "top_urls": [{"url": "/a", "hits": 1}]}})"));
    EXPECT_EQ(google["directories"],
              nlohmann::ordered_json::parse(R"([{"path": "/", "hits": 1, "errors": 1}])"));
    EXPECT_EQ(google["directories2"], google["directories"]);
    EXPECT_EQ(google["query_share"], 0.0);
    EXPECT_TRUE(json["engines"][0]["query_share"].is_null());  // no hit, no share
    EXPECT_TRUE(json["site"].is_null());
    EXPECT_EQ(json["other_sites"], 0);
    EXPECT_EQ(json["sites"], nlohmann::ordered_json::array());
}

}  // namespace
}  // namespace kestrova::insight
