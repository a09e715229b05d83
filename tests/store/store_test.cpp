// The crawl history: a store filled from logs gives the summary the logs give, knows a log it has
// seen under any name, takes only the new records of a grown log, refuses files it cannot use
// with their name, and is left whole by a kill at any point of an import. The cases that hold for
// every backend run on a SQLite file and on a ClickHouse database (the test program's server).
#include <algorithm>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <ctime>
#include <map>
#include <memory>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ClickHouseFixture.h"
#include "CliRun.h"
#include "DnsmasqFixture.h"
#include "DayHour.h"
#include "StoreImport.h"
#include "SummaryReport.h"
#include "VisitStore.h"
#include "archive_fixtures.h"
#include "summary_cases.h"
#include "summary_fixtures.h"
#include "store_fixtures.h"

namespace kestrova::insight {
namespace {

using test::TempDir;
using namespace testing;
using Outcome = SourceImport::Outcome;
using namespace store_test;

// The rows of `sql` run on the file at `path`: columns joined by '|', rows by '\n' (NULL as
// "NULL").
std::string QueryText(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return "cannot open";
    sqlite3_stmt* stmt = nullptr;
    std::string result;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK)
        result = sqlite3_errmsg(db);
    while (stmt && sqlite3_step(stmt) == SQLITE_ROW) {
        if (!result.empty()) result += '\n';
        for (int col = 0; col < sqlite3_column_count(stmt); ++col) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
            result += (col > 0 ? "|" : "") + std::string(text ? text : "NULL");
        }
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

// --- The summary of a store is the summary of its logs ---

struct EqualityCase {
    std::string name;
    std::vector<std::pair<std::string, std::string>> files;  // name, text
    int tz = 0;
    int logTz = 0;
    bool zip = false;  // the files packed into one zip
    std::optional<std::string> site = std::nullopt;  // only this site's records
};
using testing::PrintTo;

class StoreEquality : public ::testing::TestWithParam<std::tuple<EqualityCase, Backend>> {};

TEST_P(StoreEquality, SummaryOfTheStoreIsTheSummaryOfTheLogs) {
    const EqualityCase& c = std::get<0>(GetParam());
    const Backend& backend = std::get<1>(GetParam());
    TempDir dir;
    const std::string store = NewStore(backend, dir, "history.sqlite3");
    SKIP_WITHOUT(store);
    std::vector<std::string> inputs;
    if (c.zip) {
        std::vector<PackedFile> packed;
        for (const auto& [name, text] : c.files) packed.push_back({"W3SVC1/" + name, text});
        const std::string zip = dir.path() + "/month.zip";
        WriteArchive(zip, "zip", "", packed);
        inputs.push_back(zip);
    } else {
        for (const auto& [name, text] : c.files) {
            std::filesystem::create_directories(std::filesystem::path(dir.path() + "/" + name).parent_path());
            inputs.push_back(dir.Write(name, text));
        }
    }
    for (const std::string& input : inputs)
        for (const SourceImport& result : Import(store, input, c.logTz))
            EXPECT_EQ(result.outcome, Outcome::Added) << result.name << result.message;
    SummaryOptions options;
    options.tzOffsetMinutes = c.tz;
    options.site = c.site;
    const Summary fromFiles = FileSummary(inputs, options);
    ASSERT_GT(Crawled(fromFiles), 0);
    EXPECT_EQ(JsonOf(StoreSummary(store, options)).dump(1), JsonOf(fromFiles).dump(1));
}

INSTANTIATE_TEST_SUITE_P(
    Logs, StoreEquality,
    ::testing::Combine(::testing::Values(
        EqualityCase{"plain", {{"u_ex261201.log", DayLog("2026-12-01", 200)}}},
        EqualityCase{"plain_at_plus8", {{"u_ex261201.log", DayLog("2026-12-01", 200)}}, 480},
        EqualityCase{"plain_at_minus0530", {{"u_ex261201.log", DayLog("2026-12-01", 200)}}, -330},
        EqualityCase{"two_days",
                     {{"u_ex261201.log", DayLog("2026-12-01", 120)},
                      {"u_ex261202.log", DayLog("2026-12-02", 90, 5)}}},
        EqualityCase{"two_header_blocks", {{"u_ex261202.log", TwoBlocksLog()}}},
        // Enough visits to be read by a connection per core, a slice of time each.
        EqualityCase{"days_read_in_slices", {{"u_ex261201.log", DayLog("2026-12-01", 9000)},
                                             {"u_ex261202.log", DayLog("2026-12-02", 9000, 3)}}},
        EqualityCase{"days_read_in_slices_at_plus8", {{"u_ex261201.log", DayLog("2026-12-01", 9000)},
                                                      {"u_ex261202.log", DayLog("2026-12-02", 9000, 3)}}, 480},
        EqualityCase{"local_time_at_its_offset", {{"adv.log", LocalTimeLog()}}, 480, 480},
        EqualityCase{"local_time_at_utc", {{"adv.log", LocalTimeLog()}}, 0, 0},
        EqualityCase{"not_a_log", {{"u_ex261201.log", DayLog("2026-12-01", 20)},
                                   {"notes.log", "prose\nmore prose\nBaiduspider here\n"}}},
        EqualityCase{"zip_of_two_days",
                     {{"u_ex261201.log", DayLog("2026-12-01", 60)},
                      {"u_ex261202.log", DayLog("2026-12-02", 60, 3)}},
                     0, 0, true},
        EqualityCase{"sites_in_folders",
                     {{"W3SVC4/u_ex261201.log", SitesLog("2026-12-01")},
                      {"W3SVC5/u_ex261202.log", SitesLog("2026-12-02")}}},
        EqualityCase{"sites_zipped", {{"u_ex261201.log", SitesLog("2026-12-01")}}, 0, 0, true},
        EqualityCase{"one_site_by_host", {{"W3SVC4/u_ex261201.log", SitesLog("2026-12-01")}}, 0, 0, false,
                     "www.b.com"},
        EqualityCase{"one_site_by_folder", {{"W3SVC4/u_ex261201.log", SitesLog("2026-12-01")}}, 0, 0, false,
                     "W3SVC4"}),
                       kBackends),
    BackendCaseName<EqualityCase>);

// The site column holds each visit's site by the summary's precedence: s-sitename, cs-host,
// the W3SVC folder.
TEST(StoreSites, TheSiteColumnTakesTheSummarysPrecedence) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() + "/W3SVC4");
    const std::string log = dir.Write("W3SVC4/u_ex261201.log", SitesLog("2026-12-01"));
    const std::string store = dir.path() + "/h.sqlite3";
    Import(store, log);
    EXPECT_EQ(QueryText(store, "SELECT site, count(*) FROM visits GROUP BY site ORDER BY site"),
              "W3SVC2|23\nW3SVC3|22\nW3SVC4|24\nwww.a.com|18\nwww.b.com|10");
}

// A range of days counts the visits and the sources of those days only.
class StoreRange : public ::testing::TestWithParam<Backend> {};

TEST_P(StoreRange, ADayOfTheStoreIsTheSummaryOfThatDaysLog) {
    TempDir dir;
    const std::string store = NewStore(GetParam(), dir, "h.sqlite3");
    SKIP_WITHOUT(store);
    const std::string day1 = dir.Write("u_ex261201.log", DayLog("2026-12-01", 80, 0, false));
    const std::string day2 = dir.Write("u_ex261202.log", DayLog("2026-12-02", 70, 1, false));
    const std::string day3 = dir.Write("u_ex261203.log", DayLog("2026-12-03", 60, 2, false));
    for (const std::string& log : {day1, day2, day3}) Import(store, log);
    const auto day = [](const char* text) { return ParseDate(text); };
    EXPECT_EQ(JsonOf(StoreSummary(store, {}, day("2026-12-02"), day("2026-12-02"))).dump(1),
              JsonOf(FileSummary({day2})).dump(1));
    EXPECT_EQ(JsonOf(StoreSummary(store, {}, day("2026-12-02"))).dump(1),
              JsonOf(FileSummary({day2, day3})).dump(1));
    EXPECT_EQ(JsonOf(StoreSummary(store, {}, std::nullopt, day("2026-12-01"))).dump(1),
              JsonOf(FileSummary({day1})).dump(1));
    EXPECT_EQ(StoreSummary(store, {}, day("2026-12-05"), day("2026-12-09")).files, 0);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreRange, kBackends,
                         BackendName);

// A range at an offset: its days start at local midnight, so that it takes the end of one UTC
// day and the start of another; the store reads it through its index on time.
struct OffsetRangeCase {
    std::string name;
    int tz;
    const char* first;
    const char* last;
};

class StoreOffsetRange : public ::testing::TestWithParam<OffsetRangeCase> {};

TEST_P(StoreOffsetRange, ARangeAtAnOffsetIsThatOfTheLogs) {
    const OffsetRangeCase& c = GetParam();
    TempDir dir;
    std::vector<std::string> logs;
    for (int day = 1; day <= 4; ++day)
        logs.push_back(dir.Write("u_ex26120" + std::to_string(day) + ".log",
                                 DayLog("2026-12-0" + std::to_string(day), 96, day, false)));
    const std::string store = dir.path() + "/h.sqlite3";
    for (const std::string& log : logs) Import(store, log);
    SummaryOptions options;
    options.tzOffsetMinutes = c.tz;
    options.range = DateRange{*ParseDate(c.first), *ParseDate(c.last)};
    const Summary fromFiles = FileSummary(logs, options);
    ASSERT_GT(Crawled(fromFiles), 0);
    ASSERT_GT(fromFiles.outsideRange, 0);  // the range cuts into the logs
    const Summary fromStore = OpenSqliteStore(store, false)->Summarize(options);
    // The store counts the sources with visits in the range; reading files counts every file
    // that its name does not date outside.
    std::int64_t sources = 0, lines = 0;
    for (const std::string& log : logs) {
        if (Crawled(FileSummary({log}, options)) == 0) continue;
        ++sources;
        lines += FileSummary({log}).lines;
    }
    EXPECT_EQ(fromStore.files, sources);
    EXPECT_EQ(fromStore.lines, lines);
    auto withoutCounts = [](const Summary& summary) {
        nlohmann::ordered_json json = JsonOf(summary);
        for (const char* key : {"files", "lines", "malformed"}) json.erase(key);
        return json.dump(1);
    };
    EXPECT_EQ(withoutCounts(fromStore), withoutCounts(fromFiles));
}

INSTANTIATE_TEST_SUITE_P(
    Offsets, StoreOffsetRange,
    ::testing::Values(OffsetRangeCase{"a_day_at_plus8", 480, "2026-12-02", "2026-12-02"},
                      OffsetRangeCase{"two_days_at_minus5", -300, "2026-12-02", "2026-12-03"},
                      OffsetRangeCase{"a_day_at_plus0530", 330, "2026-12-03", "2026-12-03"},
                      OffsetRangeCase{"from_the_start_at_plus0530", 330, "2026-11-30", "2026-12-01"}),
    CaseName<OffsetRangeCase>);

// --- A log is known by its content ---

class StoreSources : public ::testing::TestWithParam<Backend> {};

TEST_P(StoreSources, ALogSeenBeforeUnderAnyNameAddsNothing) {
    TempDir dir;
    const std::string store = NewStore(GetParam(), dir, "h.sqlite3");
    SKIP_WITHOUT(store);
    const std::string log = DayLog("2026-12-01", 150);
    const std::string first = dir.Write("u_ex261201.log", log);
    ASSERT_EQ(Import(store, first).at(0).outcome, Outcome::Added);
    const std::string before = JsonOf(StoreSummary(store)).dump();
    const std::int64_t visits = OpenTestStore(store, false)->Info().visits;

    const std::string renamed = dir.Write("copy-of-monday.log", log);
    const std::string zip = dir.path() + "/month.zip";
    WriteArchive(zip, "zip", "", {{"W3SVC1/u_ex261201.log", log}});
    const std::string gz = dir.path() + "/u_ex261201.log.gz";
    WriteArchive(gz, "raw", "gzip", {{"u_ex261201.log", log}});
    for (const std::string& again : {first, renamed, zip, gz}) {
        const auto results = Import(store, again);
        ASSERT_EQ(results.size(), 1u) << again;
        EXPECT_EQ(results[0].outcome, Outcome::Known) << again;
        EXPECT_EQ(results[0].visits, 0) << again;
    }
    const StoreInfo info = OpenTestStore(store, false)->Info();
    EXPECT_EQ(info.visits, visits);
    EXPECT_EQ(info.sources.size(), 1u);
    EXPECT_TRUE(JsonOf(StoreSummary(store)).dump() == before);
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreSources, kBackends,
                         BackendName);

// Each visit keeps its fields as the log wrote them, a URL that reads like SQL included.
TEST(StoreColumns, EachVisitKeepsItsFields) {
    TempDir dir;
    const std::string store = dir.path() + "/h.sqlite3";
    Import(store, dir.Write("u_ex261201.log", DayLog("2026-12-01", 30)));
    // Record 2: Baidu's mobile crawler, /b'); DROP..., no query, 304; record 4: BLEXBot.
    EXPECT_EQ(QueryText(store, "SELECT datetime(v.time, 'unixepoch'), v.site, v.engine, "
                               "coalesce(v.bot, ''), v.client, u.stem, u.query, v.status, "
                               "v.sub_status, v.bytes, v.time_taken, coalesce(v.device, ''), "
                               "v.local_time FROM visits v JOIN urls u ON u.id = v.url "
                               "WHERE v.bytes IN (1002, 1003, 1004) ORDER BY v.id"),
              "2026-12-01 14:26:02|W3SVC1|baidu||66.249.66.2|/b');DROP+TABLE+visits;--||304|0|"
              "1002|74|mobile|0\n"
              "2026-12-01 21:39:03|W3SVC1|bing||66.249.66.3|/news/1|p=3|404|0|1003|111|pc|0\n"
              "2026-12-01 04:52:04|W3SVC1|other|BLEXBot|66.249.66.4|/img/x.png||500|0|1004|148||0");
    // The undated record keeps no time, and an unread status is -1.
    EXPECT_EQ(QueryText(store, "SELECT count(*) FROM visits WHERE time IS NULL"), "1");
    EXPECT_EQ(QueryText(store, "SELECT count(*) FROM visits WHERE status = -1"), "2");
}

// --- Each visit is written once and whole, whatever statement or batch it falls in ---

// A log of `visits` crawler records on `date`, each unlike the one before in every field the
// store keeps; their URLs are `prefix` and a number below `urls`, the records going round them.
std::string VisitsLog(const std::string& date, int visits, const std::string& prefix, int urls) {
    std::string log = Header(kFull);
    const std::string_view agents[] = {kGoogleUa, kBaiduMobileUa, kBingUa, kBlexUa};
    for (int i = 0; i < visits; ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", i / 3600, i / 60 % 60, i % 60);
        log += Record(kFull, {{"date", date},
                              {"time", time},
                              {"s-sitename", "W3SVC" + std::to_string(1 + i % 3)},
                              {"cs-uri-stem", prefix + std::to_string(i % urls)},
                              {"cs-uri-query", i % 4 == 0 ? "-" : "p=" + std::to_string(i % 4)},
                              {"c-ip", "66.249." + std::to_string(i / 256) + "." + std::to_string(i % 256)},
                              {"cs(User-Agent)", std::string(agents[i % 4])},
                              {"sc-status", i % 10 == 9 ? "-" : std::to_string(200 + i % 7)},
                              {"sc-substatus", std::to_string(i % 3)},
                              {"sc-bytes", std::to_string(1000 + i)},
                              {"time-taken", i % 5 == 4 ? "-" : std::to_string(i % 500)}});
    }
    return log;
}

// The rows VisitRowsOf reads back for VisitsLog(date, visits, prefix, urls).
std::vector<std::string> ExpectedVisitRows(const std::string& date, int visits,
                                           const std::string& prefix, int urls) {
    // Engine, bot and device of each user agent of VisitsLog.
    const char* crawlers[] = {"google||pc", "baidu||mobile", "bing||pc", "other|BLEXBot|"};
    std::vector<std::string> rows;
    for (int i = 0; i < visits; ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", i / 3600, i / 60 % 60, i % 60);
        const std::string device = crawlers[i % 4];
        rows.push_back(date + " " + time + "|W3SVC" + std::to_string(1 + i % 3) + "|" +
                       device.substr(0, device.rfind('|')) + "|66.249." + std::to_string(i / 256) +
                       "." + std::to_string(i % 256) + "|" + prefix + std::to_string(i % urls) + "|" +
                       (i % 4 == 0 ? "" : "p=" + std::to_string(i % 4)) + "|" +
                       (i % 10 == 9 ? "-1" : std::to_string(200 + i % 7)) + "|" +
                       std::to_string(i % 3) + "|" + std::to_string(1000 + i) + "|" +
                       (i % 5 == 4 ? "" : std::to_string(i % 500)) + "|" +
                       device.substr(device.rfind('|') + 1) + "|0");
    }
    return rows;
}

// Every visit of the store in the order written, with its URL (NULL when its id names none).
std::vector<std::string> VisitRowsOf(const std::string& store) {
    const std::string text = QueryText(
        store, "SELECT datetime(v.time, 'unixepoch'), v.site, v.engine, coalesce(v.bot, ''), "
               "v.client, u.stem, u.query, v.status, v.sub_status, v.bytes, "
               "coalesce(v.time_taken, ''), coalesce(v.device, ''), v.local_time "
               "FROM visits v LEFT JOIN urls u ON u.id = v.url ORDER BY v.id");
    std::vector<std::string> rows;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        rows.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return rows;
}

// The first row where `actual` and `expected` part, if any.
void ExpectSameRows(const std::vector<std::string>& actual, const std::vector<std::string>& expected) {
    EXPECT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < std::min(actual.size(), expected.size()); ++i)
        if (actual[i] != expected[i]) {
            ADD_FAILURE() << "row " << i << ": " << actual[i] << "\n expected " << expected[i];
            return;
        }
}

// The SQLite store adds 64 visits (and 64 new URLs) a statement, the rest of a batch of the
// writer thread one by one: sources that end on either side of those bounds keep every visit,
// in its row, with its URL.
TEST(StoreWrites, EveryVisitIsStoredWholeWhateverStatementItFallsIn) {
    struct Case {
        const char* name;
        int visits;
    };
    const Case cases[] = {{"none", 0},
                          {"one", 1},
                          {"a_statement", 64},
                          {"a_statement_and_one", 65},
                          {"two_batches_of_the_writer_thread_and_a_statement_and_one", 4096 + 65}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string store = dir.path() + "/h.sqlite3";
        const std::vector<SourceImport> imported =
            Import(store, dir.Write("u_ex261201.log", VisitsLog("2026-12-01", c.visits, "/p/", 97)));
        ASSERT_EQ(imported.size(), 1u);
        EXPECT_EQ(imported[0].visits, c.visits);
        ExpectSameRows(VisitRowsOf(store), ExpectedVisitRows("2026-12-01", c.visits, "/p/", 97));
        // 97 stems, each with the 4 queries: every visit a new URL up to 388 of them.
        EXPECT_EQ(QueryText(store, "SELECT count(*) FROM urls"), std::to_string(std::min(c.visits, 97 * 4)));
        EXPECT_EQ(QueryText(store, "PRAGMA integrity_check"), "ok");
    }
}

// A store object knows the URLs it has added; URLs another connection adds or prunes between
// its imports are looked up again, not added twice nor named by an id that is gone.
TEST(StoreWrites, URLsAnotherConnectionAddedOrPrunedAreSeen) {
    TempDir dir;
    const std::string store = dir.path() + "/h.sqlite3";
    const auto first = OpenSqliteStore(store, true);
    const auto second = OpenSqliteStore(store, false);
    std::vector<std::string> expected;
    const auto import = [&](VisitStore& by, const std::string& date, int visits, int urls) {
        SCOPED_TRACE(date);
        const std::string log = dir.Write("u_ex" + date + ".log", VisitsLog(date, visits, "/a/", urls));
        ASSERT_EQ(by.Import(log, {}).at(0).visits, visits);
        const std::vector<std::string> rows = ExpectedVisitRows(date, visits, "/a/", urls);
        expected.insert(expected.end(), rows.begin(), rows.end());
        ExpectSameRows(VisitRowsOf(store), expected);
    };
    import(*first, "2026-12-01", 70, 70);    // /a/0 to /a/69, new
    import(*second, "2026-12-02", 100, 100);  // and /a/70 to /a/99, new to the first object
    import(*first, "2026-12-03", 130, 130);  // all known to the store, and 30 more
    EXPECT_EQ(QueryText(store, "SELECT count(*) FROM urls"), "130");
    // Every visit pruned, and with them every URL: the first object's ids are all gone.
    second->Prune(*ParseDate("2026-12-04"));
    EXPECT_EQ(QueryText(store, "SELECT count(*) FROM urls"), "0");
    expected.clear();
    import(*first, "2026-12-05", 70, 70);
    EXPECT_EQ(QueryText(store, "SELECT count(*) FROM urls"), "70");
    EXPECT_EQ(QueryText(store, "PRAGMA integrity_check"), "ok");
}

// A log copied while IIS wrote it, then again when it had grown: only the new records are
// added, whether the first copy ended at a line break, inside a record or just before the
// record's line break.
struct GrowCase {
    std::string name;
    std::size_t cut;  // bytes of the full log in the first copy
};

class StoreGrowth : public ::testing::TestWithParam<std::tuple<GrowCase, Backend>> {};

const std::string& GrowingLog() {
    static const std::string log = DayLog("2026-12-01", 600);
    return log;
}

std::size_t LineEndAfter(std::size_t at) {
    return GrowingLog().find("\r\n", at);
}

// The end (before its line break) of the first Googlebot record after `at`.
std::size_t CrawlerRecordEndAfter(std::size_t at) {
    return LineEndAfter(GrowingLog().find("Googlebot", at));
}

TEST_P(StoreGrowth, AGrownLogAddsOnlyItsNewRecords) {
    const GrowCase& c = std::get<0>(GetParam());
    const Backend& backend = std::get<1>(GetParam());
    TempDir dir;
    const std::string& full = GrowingLog();
    ASSERT_LT(c.cut, full.size());
    const std::string store = NewStore(backend, dir, "h.sqlite3");
    SKIP_WITHOUT(store);
    const std::string path = dir.Write("u_ex261201.log", full.substr(0, c.cut));
    const auto first = Import(store, path);
    ASSERT_EQ(first.at(0).outcome, Outcome::Added);
    EXPECT_EQ(first.at(0).visits, Crawled(FileSummary({path})));
    // The same copy again adds nothing and takes nothing away (its unended last line's visit
    // stays).
    EXPECT_EQ(Import(store, path).at(0).outcome, Outcome::Known);
    SettleDeletions(store);
    EXPECT_EQ(OpenTestStore(store, false)->Info().visits, first.at(0).visits);
    dir.Write("u_ex261201.log", full);
    const auto results = Import(store, path);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].outcome, Outcome::Grown);

    const std::string clean = NewStore(backend, dir, "clean.sqlite3");
    Import(clean, path);
    EXPECT_EQ(OpenTestStore(store, false)->Info().visits,
              OpenTestStore(clean, false)->Info().visits);
    EXPECT_EQ(JsonOf(StoreSummary(store)).dump(1), JsonOf(FileSummary({path})).dump(1));
    EXPECT_EQ(Import(store, path).at(0).outcome, Outcome::Known);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, StoreGrowth,
    ::testing::Combine(::testing::Values(GrowCase{"at_a_line_break", LineEndAfter(30000) + 2},
                      GrowCase{"inside_a_record", LineEndAfter(30000) + 40},
                      GrowCase{"before_a_records_line_break", CrawlerRecordEndAfter(30000)},
                      GrowCase{"before_the_line_break_past_the_head", CrawlerRecordEndAfter(70000)},
                      GrowCase{"within_the_head", LineEndAfter(2000) + 2},
                      GrowCase{"past_the_head", LineEndAfter(70000) + 2}),
                       kBackends),
    BackendCaseName<GrowCase>);

// --- Files a store cannot use ---

void SetVersion(const std::string& path, int version) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, ("PRAGMA user_version = " + std::to_string(version)).c_str(),
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
}

std::string StoreErrorOf(const std::string& path) {
    try {
        const auto store = OpenSqliteStore(path, false);
        store->Info();
        store->Summarize({});
    } catch (const StoreError& e) {
        return e.what();
    }
    return {};
}

TEST(StoreFiles, ANewerStoreIsRefusedNamingItsVersion) {
    TempDir dir;
    const std::string store = dir.path() + "/h.sqlite3";
    Import(store, dir.Write("u_ex261201.log", DayLog("2026-12-01", 10)));
    SetVersion(store, StoreVersion + 1);
    const std::string error = StoreErrorOf(store);
    EXPECT_NE(error.find(store), std::string::npos) << error;
    EXPECT_NE(error.find("newer Kestrova (store version " + std::to_string(StoreVersion + 1)),
              std::string::npos)
        << error;
    EXPECT_THROW(Import(store, dir.path() + "/u_ex261201.log"), StoreError);
}

TEST(StoreFiles, ADamagedOrForeignFileIsAnErrorNamingIt) {
    TempDir dir;
    const std::string good = dir.path() + "/good.sqlite3";
    Import(good, dir.Write("u_ex261201.log", DayLog("2026-12-01", 3000)));
    {  // fold the WAL into the file, so that its bytes are all there is
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(good.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db, "PRAGMA wal_checkpoint(TRUNCATE); PRAGMA journal_mode=DELETE",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    const std::string bytes = test::ReadAll(good);
    ASSERT_GT(bytes.size(), 40000u);
    std::string scrambled = bytes;
    for (std::size_t i = 4096; i < scrambled.size(); i += 7) scrambled[i] = static_cast<char>(i * 31);
    std::string foreign;
    {
        const std::string path = dir.path() + "/foreign.sqlite3";
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "CREATE TABLE t (x)", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        foreign = test::ReadAll(path);
    }
    const std::pair<std::string, std::string> cases[] = {
        {"text.sqlite3", std::string(5000, 'x')},
        {"cut.sqlite3", bytes.substr(0, 100)},
        {"scrambled.sqlite3", scrambled},
        {"foreign.sqlite3", foreign},
    };
    for (const auto& [name, content] : cases) {
        const std::string path = dir.Write(name, content);
        const std::string error = StoreErrorOf(path);
        EXPECT_NE(error.find(path), std::string::npos) << name << ": " << error;
    }
    EXPECT_NE(StoreErrorOf(dir.path() + "/missing.sqlite3").find("No crawl history at"),
              std::string::npos);
}

// --- A kill during an import leaves the store as it was before the source being read ---

struct KillCase {
    std::string name;
    std::int64_t killAt;  // visits written in the child, over all its sources
    bool grownFirst;      // the first log was imported before in part
};

class StoreKill : public ::testing::TestWithParam<std::tuple<KillCase, Backend>> {};

TEST_P(StoreKill, AKilledImportLeavesWhatWasCommitted) {
    // Named, not a structured binding: the child's callback uses them.
    const KillCase& c = std::get<0>(GetParam());
    const Backend& backend = std::get<1>(GetParam());
    TempDir dir;
    const std::string store = NewStore(backend, dir, "h.sqlite3");
    SKIP_WITHOUT(store);
    const std::vector<std::string> logs = {
        dir.Write("u_ex261201.log", DayLog("2026-12-01", 300)),
        dir.Write("u_ex261202.log", DayLog("2026-12-02", 300, 1)),
        dir.Write("u_ex261203.log", DayLog("2026-12-03", 300, 2)),
    };
    if (c.grownFirst) {
        const std::string part = dir.Write("part.log", test::ReadAll(logs[0]).substr(0, 20000));
        Import(store, part);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::int64_t written = 0;
        ImportOptions options;
        options.visitWritten = [&](std::int64_t) {
            if (++written == c.killAt) raise(SIGKILL);
            return true;
        };
        const auto opened = OpenTestStore(store, true);
        for (const std::string& log : logs) opened->Import(log, options);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // What the child sent is sent again below. Not for a grown log: the deletion of its unended
    // last line (a mutation) waits for merges.
    if (!c.grownFirst) KeepDuplicates(store);

    if (!backend.clickhouse) {
        EXPECT_EQ(QueryText(store, "PRAGMA integrity_check"), "ok");
    }
    // The sources committed are the logs before the one being read: a clean import of those
    // gives the same store.
    const StoreInfo info = OpenTestStore(store, false)->Info();
    std::size_t committed = 0;
    for (const StoreSource& source : info.sources)
        for (const std::string& log : logs) committed += source.name == log ? 1 : 0;
    const std::string clean = NewStore(backend, dir, "clean.sqlite3");
    if (c.grownFirst) Import(clean, dir.path() + "/part.log");
    for (std::size_t i = 0; i < committed; ++i) Import(clean, logs[i]);
    if (committed == 0 && !c.grownFirst) {
        EXPECT_EQ(info.visits, 0);
    } else {
        EXPECT_EQ(info.visits, OpenTestStore(clean, false)->Info().visits);
        EXPECT_EQ(JsonOf(StoreSummary(store)).dump(1), JsonOf(StoreSummary(clean)).dump(1));
    }
    // Imported again, the store is that of a clean import of all.
    for (const std::string& log : logs) Import(store, log);
    EXPECT_EQ(JsonOf(StoreSummary(store)).dump(1), JsonOf(FileSummary(logs)).dump(1));
}

INSTANTIATE_TEST_SUITE_P(
    Points, StoreKill,
    // Each log holds 251 crawler visits.
    ::testing::Combine(
        ::testing::Values(KillCase{"first_visit", 1, false}, KillCase{"inside_the_first_log", 120, false},
                          KillCase{"last_visit_of_the_first_log", 251, false},
                          KillCase{"first_visit_of_the_second_log", 252, false},
                          KillCase{"inside_the_third_log", 602, false},
                          KillCase{"inside_a_grown_log", 60, true}),
        kBackends),
    BackendCaseName<KillCase>);

// A disk that fills while a log's visits are written: the import says so naming the store, and
// the store is as it was before that log.
TEST(StoreKill, AFullDiskLeavesTheStoreAsBeforeThatLog) {
    TempDir dir;
    const std::string first = dir.Write("u_ex261201.log", DayLog("2026-12-01", 100));
    const std::string big = dir.Write("u_ex261202.log", DayLog("2026-12-02", 30000, 1));
    const std::string store = dir.path() + "/h.sqlite3";
    Import(store, first);
    std::uintmax_t largest = 0;
    for (const char* suffix : {"", "-wal", "-shm"})
        if (std::filesystem::exists(store + suffix))
            largest = std::max(largest, std::filesystem::file_size(store + suffix));
    const std::string message = dir.path() + "/message.txt";
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // No file may grow past what the first import made, and a bit: the big log's visits
        // do not fit.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{largest + 65536, largest + 65536};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(4);
        try {
            OpenSqliteStore(store, true)->Import(big, {});
        } catch (const StoreError& e) {
            std::ofstream(message) << e.what();
            _exit(7);
        } catch (...) {
            _exit(5);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    const std::string error = test::ReadAll(message);
    EXPECT_NE(error.find(store), std::string::npos) << error;
    EXPECT_EQ(error.find("rollback"), std::string::npos) << error;
    EXPECT_EQ(QueryText(store, "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(JsonOf(StoreSummary(store)).dump(1), JsonOf(FileSummary({first})).dump(1));
    // With room again, the log is imported whole.
    Import(store, big);
    EXPECT_EQ(JsonOf(StoreSummary(store)).dump(1), JsonOf(FileSummary({first, big})).dump(1));
}

// Cancelled in the middle of a log (visitWritten returns false, as the window's cancel does):
// that log is rolled back, the logs before it stay, and the store goes on being used.
TEST(StoreKill, ACancelledImportRollsBackTheLogBeingRead) {
    TempDir dir;
    const std::string first = dir.Write("u_ex261201.log", DayLog("2026-12-01", 300));
    // More visits than the writer thread takes in one batch, so that some are written and
    // some still queued when the import is cancelled; and URLs the first log has not.
    std::string text = DayLog("2026-12-02", 12000, 1);
    for (std::size_t at = text.find("/news/"); at != std::string::npos; at = text.find("/news/", at))
        text.replace(at, 6, "/later/");
    const std::string second = dir.Write("u_ex261202.log", text);
    const std::string store = dir.path() + "/h.sqlite3";
    const auto opened = OpenSqliteStore(store, true);
    opened->Import(first, {});
    ImportOptions options;
    options.visitWritten = [](std::int64_t written) { return written < 9000; };
    EXPECT_THROW(opened->Import(second, options), Cancelled);
    EXPECT_EQ(JsonOf(opened->Summarize({})).dump(1), JsonOf(FileSummary({first})).dump(1));
    EXPECT_EQ(QueryText(store, "SELECT count(*) FROM sources"), "1");
    // The same store object imports the log again, whole.
    const std::vector<SourceImport> again = opened->Import(second, {});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].outcome, Outcome::Added);
    EXPECT_EQ(JsonOf(opened->Summarize({})).dump(1), JsonOf(FileSummary({first, second})).dump(1));
    EXPECT_EQ(QueryText(store, "PRAGMA integrity_check"), "ok");
}

// While an import holds its transaction open, another process reads the store as it was
// before that source (WAL), and sees the source once it is committed.
TEST(StoreReaders, AReaderIsNotHeldUpByAnImport) {
    TempDir dir;
    const std::string first = dir.Write("u_ex261201.log", DayLog("2026-12-01", 100));
    const std::string second = dir.Write("u_ex261202.log", DayLog("2026-12-02", 100, 1));
    const std::string store = dir.path() + "/h.sqlite3";
    Import(store, first);
    const std::int64_t before = OpenSqliteStore(store, false)->Info().visits;

    int paused[2], resume[2];
    ASSERT_EQ(pipe(paused), 0);
    ASSERT_EQ(pipe(resume), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ImportOptions options;
        options.visitWritten = [&](std::int64_t written) {
            if (written == 50) {  // halfway through the second log: wait for the reader
                char byte = 'p';
                if (write(paused[1], &byte, 1) != 1 || read(resume[0], &byte, 1) != 1) _exit(3);
            }
            return true;
        };
        OpenSqliteStore(store, true)->Import(second, options);
        _exit(0);
    }
    char byte = 0;
    ASSERT_EQ(read(paused[0], &byte, 1), 1);
    // The reader opens the store and reads while the writer holds its transaction.
    const StoreInfo during = OpenSqliteStore(store, false)->Info();
    const Summary summaryDuring = StoreSummary(store);
    EXPECT_EQ(QueryText(store, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(during.visits, before);
    EXPECT_EQ(during.sources.size(), 1u);
    EXPECT_EQ(Crawled(summaryDuring), before);
    ASSERT_EQ(write(resume[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(JsonOf(StoreSummary(store)).dump(1), JsonOf(FileSummary({first, second})).dump(1));
    for (const int fd : {paused[0], paused[1], resume[0], resume[1]}) close(fd);
}

// --- Verdicts kept in the store ---

// The verdicts table of `store` for a test's own statements: SQLite's, or a ClickHouse store's,
// with its rows of the same key folded when `folded`.
std::string VerdictsTable(const std::string& store, bool folded = true) {
    if (!IsClickHouseAddress(store)) return "verdicts";
    return store.substr(store.rfind('/') + 1) + ".verdicts" + (folded ? " FINAL" : "");
}

// `sql` on `store`, its rows a line each and their fields joined by '|', as QueryText gives them.
std::string StoreQuery(const std::string& store, const std::string& sql) {
    if (!IsClickHouseAddress(store)) return QueryText(store, sql);
    std::string out = test::SharedClickHouse()->Query(sql);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    std::replace(out.begin(), out.end(), '\t', '|');
    return out;
}

// Baidu's crawlers of two days, one genuine, one fake, one unverifiable (no reverse name), and a
// Bing crawler whose name is foreign: a dnsmasq on loopback answers.
class StoreVerdicts : public ::testing::TestWithParam<Backend> {
  protected:
    void SetUp() override {
        if (test::DnsmasqBinary().empty()) GTEST_SKIP() << "dnsmasq is not installed";
        store_ = NewStore(GetParam(), dir_, "h.sqlite3");
        SKIP_WITHOUT(store_);
        dns_ = std::make_unique<test::Dnsmasq>(std::vector<std::string>{
            "local=/baidu.com/", "local=/notbaidu.com/", "local=/example.net/",
            "local=/search.msn.com/",
            "ptr-record=75.108.181.220.in-addr.arpa,crawl-75.baidu.com",
            "address=/crawl-75.baidu.com/220.181.108.75",
            "ptr-record=6.108.181.220.in-addr.arpa,crawl.notbaidu.com",
            "address=/crawl.notbaidu.com/220.181.108.6",
            "ptr-record=3.39.55.157.in-addr.arpa,host-3.example.net"});
        const struct {
            const char* ip;
            std::string_view agent;
            int day1, day2;  // hits
        } crawlers[] = {{"220.181.108.75", kBaiduUa, 3, 1},
                        {"220.181.108.6", kBaiduUa, 2, 4},
                        {"220.181.108.9", kBaiduUa, 0, 2},
                        {"157.55.39.3", kBingUa, 5, 1}};
        for (int day = 1; day <= 2; ++day) {
            const std::string date = "2026-12-0" + std::to_string(day);
            std::string log = Header(kFull);
            for (const auto& c : crawlers)
                for (int i = 0; i < (day == 1 ? c.day1 : c.day2); ++i)
                    log += Record(kFull, {{"date", date},
                                          {"c-ip", c.ip},
                                          {"cs(User-Agent)", std::string(c.agent)}});
            logs_.push_back(dir_.Write("u_ex26120" + std::to_string(day) + ".log", log));
        }
    }

    test::RunResult Run(std::vector<std::string> args) {
        const std::vector<std::string> env = {"XDG_CACHE_HOME=" + dir_.path() + "/cache",
                                              "HOME=" + dir_.path(),
                                              std::string("KESTROVA_STORE_PASSWORD=") +
                                                  test::ClickHouseServer::Password};
        return test::RunCli(args, dir_.path(), &env);
    }
    test::RunResult Verify(std::vector<std::string> args) {
        args.insert(args.begin(), {"verify", "--json", "--no-cache", "--dns-server", dns_->server()});
        return Run(args);
    }

    // Each engine's {hits, verified, fake, unverifiable} by id, from verify's or summary's JSON.
    static std::map<std::string, std::vector<std::int64_t>> Shares(const std::string& out,
                                                                   bool fromSummary) {
        std::map<std::string, std::vector<std::int64_t>> shares;
        const auto json = nlohmann::ordered_json::parse(out);
        for (const auto& e : json["engines"]) {
            if (e["hits"].get<std::int64_t>() == 0) continue;
            shares[e["id"].get<std::string>()] = {
                fromSummary ? -1 : e["hits"].get<std::int64_t>(),
                e["verified_hits"].get<std::int64_t>(), e["fake_hits"].get<std::int64_t>(),
                e["unverifiable_hits"].get<std::int64_t>()};
        }
        return shares;
    }
    static std::map<std::string, std::vector<std::int64_t>> WithoutHits(
        std::map<std::string, std::vector<std::int64_t>> shares) {
        for (auto& [id, values] : shares) values[0] = -1;
        return shares;
    }

    TempDir dir_;
    std::unique_ptr<test::Dnsmasq> dns_;
    std::vector<std::string> logs_;
    std::string store_;
};

TEST_P(StoreVerdicts, TheSummaryOfTheStoreGivesTheSharesOfTheVerification) {
    ASSERT_EQ(Run({"import", "--store", store_, logs_[0], logs_[1]}).exitCode, 0);
    // Without verdicts, the summary of the store is that of the logs, without shares.
    test::RunResult run = Run({"summary", "--json", "--store", store_});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_FALSE(nlohmann::ordered_json::parse(run.out)["engines"][0].contains("fake_hits"));

    const test::RunResult verified = Verify({"--store", store_, logs_[0], logs_[1]});
    ASSERT_EQ(verified.exitCode, 0) << verified.err;
    const auto expected = Shares(verified.out, false);
    EXPECT_EQ(expected.at("baidu"), (std::vector<std::int64_t>{12, 4, 6, 2}));
    EXPECT_EQ(expected.at("bing"), (std::vector<std::int64_t>{6, 0, 6, 0}));
    // Each address's verdict, reason code and the day it was found.
    const std::string today =
        FormatDay(static_cast<std::int64_t>(std::time(nullptr)) / 86400);
    EXPECT_EQ(StoreQuery(store_, "SELECT engine, client, verdict, reason, found = '" + today +
                                     "' FROM " + VerdictsTable(store_) + " ORDER BY engine, client"),
              "baidu|220.181.108.6|fake|not-under-suffixes|1\n"
              "baidu|220.181.108.75|verified|forward-confirmed|1\n"
              "baidu|220.181.108.9|unverifiable|no-reverse-name-reverse-only|1\n"
              "bing|157.55.39.3|fake|not-under-suffixes|1");

    run = Run({"summary", "--json", "--store", store_});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Shares(run.out, true), WithoutHits(expected));
    // A day of the store: the shares of that day's visits, as the verification of its log.
    run = Run({"summary", "--json", "--store", store_, "--from", "2026-12-02", "--to", "2026-12-02"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const test::RunResult day2 = Verify({logs_[1]});
    ASSERT_EQ(day2.exitCode, 0) << day2.err;
    EXPECT_EQ(Shares(run.out, true), WithoutHits(Shares(day2.out, false)));
    // Text: a line per engine with verdicts.
    run = Run({"summary", "--store", store_});
    EXPECT_NE(run.out.find("4 verified, 6 fake, 2 unverifiable"), std::string::npos) << run.out;
}

TEST_P(StoreVerdicts, VerifyWithoutLogsVerifiesTheAddressesOfTheStore) {
    ASSERT_EQ(Run({"import", "--store", store_, logs_[0], logs_[1]}).exitCode, 0);
    const test::RunResult fromStore = Verify({"--store", store_});
    ASSERT_EQ(fromStore.exitCode, 0) << fromStore.err;
    const test::RunResult fromLogs = Verify({logs_[0], logs_[1]});
    EXPECT_EQ(Shares(fromStore.out, false), Shares(fromLogs.out, false));
    EXPECT_EQ(StoreQuery(store_, "SELECT count(*) FROM " + VerdictsTable(store_)), "4");
    // The verdict last found is the one that counts: an address found fake later.
    StoreQuery(store_, "INSERT INTO " + VerdictsTable(store_, false) +
                           " VALUES ('220.181.108.75', 'baidu', 'fake', 'not-under-suffixes', "
                           "'2999-01-01'" + (IsClickHouseAddress(store_) ? ", 1)" : ")"));
    const test::RunResult run = Run({"summary", "--json", "--store", store_});
    EXPECT_EQ(Shares(run.out, true).at("baidu"), (std::vector<std::int64_t>{-1, 0, 10, 2}));
    // A DNS server that answers nothing: its "unverifiable" is no finding, and none is kept.
    const test::SilentDnsServer silent;
    const std::string everyVerdict =
        "SELECT client, engine, verdict, reason, found FROM " + VerdictsTable(store_) +
        " ORDER BY client, engine, found";
    const std::string before = StoreQuery(store_, everyVerdict);
    const test::RunResult unanswered =
        Run({"verify", "--json", "--no-cache", "--dns-server", silent.server(), "--store", store_});
    EXPECT_EQ(unanswered.exitCode, 3) << unanswered.err;
    EXPECT_NE(unanswered.err.find("no verdicts kept in " + store_), std::string::npos)
        << unanswered.err;
    EXPECT_EQ(StoreQuery(store_, everyVerdict), before);
    // A store that cannot be used is an error before any DNS question; none is made from
    // nothing.
    const test::RunResult missing = Verify({"--store", dir_.path() + "/none.sqlite3"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_NE(missing.err.find("No crawl history at"), std::string::npos) << missing.err;
}

INSTANTIATE_TEST_SUITE_P(Backends, StoreVerdicts, kBackends, BackendName);

// --- The command line ---

std::string WithoutSeconds(const std::string& json) {
    auto parsed = nlohmann::ordered_json::parse(json);
    parsed.erase("seconds");
    return parsed.dump(1);
}

TEST(StoreCli, ImportInfoSummaryAndPrune) {
    TempDir dir;
    const std::string day1 = dir.Write("u_ex261201.log", DayLog("2026-12-01", 90));
    const std::string day2 = dir.Write("u_ex261202.log", DayLog("2026-12-02", 80, 4));
    const std::string adv = dir.Write("adv.log", LocalTimeLog());
    const std::string store = dir.path() + "/h.sqlite3";
    test::RunResult run =
        test::RunCli({"import", "--store", store, "--log-tz", "+8", day1, day2, adv}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(adv + ": 12 visits logged in local time (date-local, time-local), "
                                 "stored in UTC at +08:00"),
              std::string::npos)
        << run.out;
    run = test::RunCli({"import", "--store", store, dir.path()}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find(day1 + ": imported before, nothing added"), std::string::npos) << run.out;

    const test::RunResult fromStore =
        test::RunCli({"summary", "--json", "--tz", "+8", "--store", store}, dir.path());
    const test::RunResult fromLogs =
        test::RunCli({"summary", "--json", "--tz", "+8", day1, day2, adv}, dir.path());
    ASSERT_EQ(fromStore.exitCode, 0) << fromStore.err;
    EXPECT_EQ(WithoutSeconds(fromStore.out), WithoutSeconds(fromLogs.out));

    run = test::RunCli({"store", "info", "--json", "--store", store}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto info = nlohmann::ordered_json::parse(run.out);
    const std::int64_t visits = info["visits"];
    EXPECT_EQ(info["sources"], 3);
    EXPECT_EQ(info["first"], "2026-11-30");  // adv.log's early local hours are UTC the day before
    EXPECT_EQ(info["last"], "2026-12-02");

    run = test::RunCli({"store", "prune", "--before", "2026-12-02", "--store", store}, dir.path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    run = test::RunCli({"store", "info", "--json", "--store", store}, dir.path());
    info = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(info["first"], "2026-12-02");
    const Summary day2Summary = FileSummary({day2});
    EXPECT_EQ(info["visits"], Crawled(day2Summary) + 1);  // and day 1's undated record
    EXPECT_LT(info["visits"].get<std::int64_t>(), visits);
    // The pruned days' logs stay known.
    run = test::RunCli({"import", "--store", store, day1}, dir.path());
    EXPECT_NE(run.out.find("imported before"), std::string::npos) << run.out;

    // The default store is under XDG_DATA_HOME.
    const std::vector<std::string> env = {"XDG_DATA_HOME=" + dir.path() + "/data",
                                          "HOME=" + dir.path()};
    run = test::RunCli({"import", day1}, dir.path(), &env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::filesystem::exists(dir.path() + "/data/kestrova/history.sqlite3"));
}

// A day against the day before gives the same figures from the store as from the logs.
TEST(StoreCli, ADayAgainstTheDayBeforeAsTheLogsGiveIt) {
    TempDir dir;
    const std::string day1 = dir.Write("u_ex261201.log", DayLog("2026-12-01", 90, 0, false));
    const std::string day2 = dir.Write("u_ex261202.log", DayLog("2026-12-02", 80, 4, false));
    const std::string store = dir.path() + "/h.sqlite3";
    ASSERT_EQ(test::RunCli({"import", "--store", store, day1, day2}, dir.path()).exitCode, 0);
    const std::vector<std::string> period = {"summary", "--json",  "--from", "2026-12-02",
                                             "--to",    "2026-12-02", "--compare"};
    std::vector<std::string> storeArgs = period, logArgs = period;
    storeArgs.insert(storeArgs.end(), {"--store", store});
    logArgs.insert(logArgs.end(), {day1, day2});
    const test::RunResult fromStore = test::RunCli(storeArgs, dir.path());
    const test::RunResult fromLogs = test::RunCli(logArgs, dir.path());
    ASSERT_EQ(fromStore.exitCode, 0) << fromStore.err;
    ASSERT_EQ(fromLogs.exitCode, 0) << fromLogs.err;
    const auto now = nlohmann::ordered_json::parse(fromStore.out);
    const auto logs = nlohmann::ordered_json::parse(fromLogs.out);
    ASSERT_EQ(now["engines"].size(), logs["engines"].size());
    std::int64_t changed = 0;
    for (std::size_t i = 0; i < now["engines"].size(); ++i) {
        const auto& a = now["engines"][i];
        const auto& b = logs["engines"][i];
        EXPECT_EQ(a["hits"], b["hits"]) << a["id"];
        EXPECT_EQ(a["delta"], b["delta"]) << a["id"];
        EXPECT_EQ(now["previous"]["engines"][i]["hits"], logs["previous"]["engines"][i]["hits"]);
        changed += a["delta"]["hits"] != 0 ? 1 : 0;
    }
    EXPECT_GT(changed, 0);
    EXPECT_EQ(now["previous"]["range"]["from"], "2026-12-01");
}

TEST(StoreCli, BadCommandLinesAndStores) {
    TempDir dir;
    const std::string missing = dir.path() + "/none.sqlite3";
    const std::string garbage = dir.Write("garbage.sqlite3", std::string(3000, 'g'));
    const struct {
        std::vector<std::string> args;
        int exit;
        std::string err;
    } cases[] = {
        {{"summary", "--store", missing}, 1, "No crawl history at " + missing},
        {{"summary", "--store", garbage}, 1, garbage},
        {{"store", "info", "--store", garbage}, 1, garbage},
        {{"summary", "--store", missing, "x.log"}, 2, "do not go together"},
        {{"summary", "--store", missing, "--compare"}, 2, "--compare needs --from and --to"},
        {{"summary", "--store", missing, "--from", "1.12.2026"}, 2, "YYYY-MM-DD"},
        {{"store", "prune", "--store", missing}, 2, "--before"},
        {{"import", "--log-tz", "Asia/Shanghai", "x.log"}, 2, "--log-tz"},
        {{"store", "frobnicate"}, 2, "unknown action"},
    };
    for (const auto& c : cases) {
        const test::RunResult run = test::RunCli(c.args, dir.path());
        EXPECT_EQ(run.exitCode, c.exit) << c.args[0] << " " << run.err;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    }
}

}  // namespace
}  // namespace kestrova::insight
