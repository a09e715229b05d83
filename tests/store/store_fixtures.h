#pragma once
// What the store tests share: the logs they import, the summaries they compare, and the two
// backends a case runs on (a SQLite file, a database on the test program's ClickHouse server).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ClickHouseFixture.h"
#include "SummaryReport.h"
#include "VisitStore.h"
#include "summary_cases.h"
#include "summary_fixtures.h"

namespace kestrova::insight::store_test {

using test::TempDir;
using namespace testing;

inline constexpr std::string_view kFull =
    "date time s-sitename s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
    "cs(User-Agent) sc-status sc-substatus sc-win32-status sc-bytes time-taken";
inline constexpr std::string_view kBlexUa = "Mozilla/5.0+(compatible;+BLEXBot/1.0;++http://webmeup.com/)";
inline constexpr std::string_view kBaiduMobileUa =
    "Mozilla/5.0+(Linux;u;Android+4.2.2;zh-cn;)+AppleWebKit/534.46+(KHTML,like+Gecko)+Version/"
    "5.1+Mobile+Safari/10600.6.3+(compatible;+Baiduspider/2.0;++http://www.baidu.com/search/"
    "spider.html)";

// A day of crawling: several engines and devices, statuses of every class and "-", URLs with
// queries (one holding SQL), repeated addresses, an undated record, a malformed one, browsers.
inline std::string DayLog(const std::string& date, int records, int seed = 0, bool undated = true) {
    std::string log = Header(kFull);
    const std::string_view agents[] = {kGoogleUa, kBaiduUa, kBaiduMobileUa, kBingUa, kBlexUa,
                                       kBrowserUa};
    const char* statuses[] = {"200", "200", "304", "404", "500", "-", "200", "301"};
    const char* urls[] = {"/", "/a.html", "/b');DROP+TABLE+visits;--", "/news/1", "/img/x.png"};
    for (int i = 0; i < records; ++i) {
        const int k = i + seed;
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", (k * 7) % 24, (k * 13) % 60, k % 60);
        log += Record(kFull, {{"date", date},
                              {"time", time},
                              {"s-sitename", "W3SVC1"},
                              {"cs-uri-stem", urls[k % 5]},
                              {"cs-uri-query", k % 3 == 0 ? "p=" + std::to_string(k % 4) : "-"},
                              {"c-ip", "66.249.66." + std::to_string(k % 7)},
                              {"cs(User-Agent)", std::string(agents[k % 6])},
                              {"sc-status", statuses[k % 8]},
                              {"sc-bytes", std::to_string(1000 + k)},
                              {"time-taken", k % 9 == 0 ? "-" : std::to_string((k * 37) % 500)}});
    }
    if (undated) log += Record(kFull, {{"date", "-"}, {"cs(User-Agent)", std::string(kBingUa)}});
    log += "2026-12-01 08:00:00 W3SVC1 short Googlebot\r\n";  // malformed
    return log;
}

// Two header blocks: the first logs neither sc-status nor time-taken.
inline std::string TwoBlocksLog() {
    constexpr std::string_view kShort = "date time cs-uri-stem c-ip cs(User-Agent)";
    std::string log = Header(kShort);
    for (int i = 0; i < 6; ++i)
        log += Record(kShort, {{"time", "0" + std::to_string(i) + ":10:00"},
                               {"cs-uri-stem", "/short/" + std::to_string(i % 2)}});
    log += Header(kFull) + DayLog("2026-12-02", 30).substr(Header(kFull).size());
    return log;
}

// IIS Advanced Logging: quoted fields, local times, TimeTakenMS.
inline std::string LocalTimeLog() {
    std::string log =
        "#Software: IIS Advanced Logging Module\r\n#Fields: date-local time-local s-computername "
        "cs-uri-stem c-ip cs(User-Agent) sc-status TimeTakenMS\r\n";
    for (int i = 0; i < 12; ++i)
        log += "2026-12-01 0" + std::to_string(i % 10) + ":59:30.123 \"WEB1\" \"/l/" +
               std::to_string(i % 3) + "\" \"66.249.66." + std::to_string(i % 4) +
               "\" \"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)\" " +
               (i % 4 == 0 ? "404" : "200") + " " + std::to_string(i * 11) + "\r\n";
    return log;
}

// Where the crawl goes and on which site: s-sitename, else cs-host, else the file's W3SVC
// folder; every class of status, codes outside 100..599 and "-", pages one and three folders
// deep, queries; a block of the default fields (no site field) last.
inline std::string SitesLog(const std::string& date) {
    constexpr std::string_view kSites =
        "date time s-sitename cs-host cs-uri-stem cs-uri-query c-ip cs(User-Agent) sc-status";
    std::string log = Header(kSites);
    const std::string_view agents[] = {kGoogleUa, kBaiduUa, kBingUa, kBlexUa};
    const char* statuses[] = {"200", "404", "301", "500", "-", "999", "200", "410", "206"};
    const char* urls[] = {"/", "/news/2026/a.html", "/news/2025/b.html", "/gone.html", "/shop/x/y/z",
                          "/news/"};
    const char* sites[] = {"W3SVC2", "-", "-", "W3SVC3"};
    const char* hosts[] = {"www.a.com", "www.b.com", "-", "-", "www.a.com"};
    for (int k = 0; k < 90; ++k)
        log += Record(kSites, {{"date", date},
                               {"time", "0" + std::to_string(k % 10) + ":00:00"},
                               {"s-sitename", sites[k % 4]},
                               {"cs-host", hosts[k % 5]},
                               {"cs-uri-stem", urls[k % 6]},
                               {"cs-uri-query", k % 4 == 1 ? "sort=" + std::to_string(k % 3) : "-"},
                               {"c-ip", "66.249.66." + std::to_string(k % 11)},
                               {"cs(User-Agent)", std::string(agents[k % 4])},
                               {"sc-status", statuses[k % 9]}});
    log += Header(kIis10);
    for (int k = 0; k < 7; ++k)
        log += Record(kIis10, {{"date", date}, {"cs-uri-stem", urls[k % 6]}, {"cs-uri-query", k % 2 ? "q" : "-"}});
    return log;
}

inline nlohmann::ordered_json JsonOf(const Summary& summary) {
    nlohmann::ordered_json json = SummaryToJson(summary);
    json.erase("seconds");
    // The range asked for, and what reading files left out by it: the counts are compared.
    json.erase("range");
    json.erase("outside_range");
    json.erase("not_opened");
    return json;
}

inline Summary FileSummary(const std::vector<std::string>& paths, const SummaryOptions& options = {}) {
    Summarizer summarizer(options);
    for (const std::string& path : paths) summarizer.AddSource(path);
    return summarizer.Finish();
}

// --- The backends ---

struct Backend {
    std::string name;
    bool clickhouse = false;
};
inline void PrintTo(const Backend& backend, std::ostream* os) {
    *os << backend.name;
}
inline const Backend kSqlite{"sqlite", false};
inline const Backend kClickHouse{"clickhouse", true};
inline const auto kBackends = ::testing::Values(kSqlite, kClickHouse);

// A new empty store of `backend`: the file `file` in `dir`, or a database of its own on the
// test program's ClickHouse server; empty when clickhouse-server is not installed.
inline std::string NewStore(const Backend& backend, const TempDir& dir, const std::string& file) {
    if (!backend.clickhouse) return dir.path() + "/" + file;
    test::ClickHouseServer* server = test::SharedClickHouse();
    return server ? server->Address(server->NewDatabase()) : std::string();
}

#define SKIP_WITHOUT(store)                                                                  \
    if (!(store).empty()) {                                                                  \
    } else                                                                                   \
        GTEST_SKIP() << "clickhouse-server is not installed (apt-get install clickhouse-server)"

// Keeps what a ClickHouse store's visits table holds as it was written: the server folds rows
// of the same key in the background, so that a row written twice would often be gone before a
// count that does not fold them is made.
inline void KeepDuplicates(const std::string& store) {
    if (IsClickHouseAddress(store))
        test::SharedClickHouse()->Query("SYSTEM STOP MERGES " + store.substr(store.rfind('/') + 1) +
                                        ".visits");
}

// Waits until a ClickHouse store's deletions (mutations, done in the background) are done, so
// that a deletion the store asked for, wrongly or not, shows.
inline void SettleDeletions(const std::string& store) {
    if (!IsClickHouseAddress(store)) return;
    const std::string sql = "SELECT count() FROM system.mutations WHERE is_done = 0 AND database = '" +
                            store.substr(store.rfind('/') + 1) + "'";
    for (int i = 0; i < 3000 && test::SharedClickHouse()->Query(sql) != "0\n"; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Opens a store of either backend. A ClickHouse store sends its visits 50 at a time, so that
// an import cut short has sent some.
inline std::unique_ptr<VisitStore> OpenTestStore(const std::string& store, bool create) {
    ClickHouseOptions options;
    options.password = test::ClickHouseServer::Password;
    options.batchRows = 50;
    return OpenStore(store, create, options);
}

// The case's name, and the backend's after it for any but SQLite.
inline std::string BackendName(const ::testing::TestParamInfo<Backend>& param) {
    return param.param.name;
}

template <typename Case>
inline std::string BackendCaseName(const ::testing::TestParamInfo<std::tuple<Case, Backend>>& info) {
    const Backend& backend = std::get<1>(info.param);
    return std::get<0>(info.param).name + (backend.clickhouse ? "_" + backend.name : std::string());
}

inline std::vector<SourceImport> Import(const std::string& store, const std::string& path,
                                 int logTz = 0) {
    ImportOptions options;
    options.logTzMinutes = logTz;
    return OpenTestStore(store, true)->Import(path, options);
}

// The store's summary of the days `first` to `last` (an end not given is open).
inline Summary StoreSummary(const std::string& store, SummaryOptions options = {},
                     std::optional<std::int64_t> first = std::nullopt,
                     std::optional<std::int64_t> last = std::nullopt) {
    constexpr std::int64_t Open = std::int64_t{1} << 40;
    if (first || last) options.range = DateRange{first.value_or(-Open), last.value_or(Open)};
    return OpenTestStore(store, false)->Summarize(options);
}

inline std::int64_t Crawled(const Summary& summary) {
    return TotalHits(summary);
}

}  // namespace kestrova::insight::store_test
