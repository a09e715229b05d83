// Visits counted by several threads at once (Summarizer::AddVisits, as a crawl history's summary
// reads them) give the same summary as the same visits counted one by one: every figure, every
// address's hits, each status code's pages, the directories and the sites.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "DnsmasqFixture.h"
#include "Summary.h"
#include "SummaryReport.h"
#include "archive_fixtures.h"
#include "summary_fixtures.h"

namespace kestrova::insight {
namespace {

using Json = nlohmann::ordered_json;

// Visits of every kind a store holds, with the strings they point into.
struct VisitSet {
    std::vector<std::string> addresses, urls, sites, queries, others;
    std::vector<Visit> visits;
};

VisitSet MakeVisits(std::size_t count, unsigned seed) {
    VisitSet set;
    for (int i = 0; i < 900; ++i)
        set.addresses.push_back(i == 0 ? "" : "10." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ".7");
    for (int i = 0; i < 700; ++i)
        set.urls.push_back(i % 7 == 0 ? "/" : "/news/" + std::to_string(i % 13) + "/p" + std::to_string(i) + ".html");
    set.urls.push_back("");
    set.sites = {"", "a.example", "b.example", "W3SVC2"};
    set.queries = {"", "id=1", "q=%E4%B8%AD"};
    set.others = {"ZoominfoBot", "MojeekBot", "SeekportBot"};
    std::mt19937 random(seed);
    const auto pick = [&random](std::size_t n) { return static_cast<std::size_t>(random() % n); };
    const std::int64_t statuses[] = {200, 200, 200, 301, 304, 404, 500, 503, -1, 999};
    for (std::size_t i = 0; i < count; ++i) {
        Visit visit;
        visit.row = pick(4) == 0 ? OtherRow : pick(CatalogueSize - 1);
        if (visit.row == OtherRow) visit.otherName = set.others[pick(set.others.size())];
        if (Catalogue()[visit.row].SplitsDevices()) visit.mobile = pick(3) == 0;
        // A few addresses do most of the crawl, as on a real site.
        visit.address = set.addresses[pick(2) == 0 ? pick(20) : pick(set.addresses.size())];
        if (pick(50) != 0) {
            visit.day = 20454 + static_cast<std::int64_t>(pick(40));  // 2026-01-01 on
            visit.second = static_cast<int>(pick(86400));
            visit.localTime = pick(10) == 0;
        }
        if (pick(30) != 0) visit.status = statuses[pick(std::size(statuses))];
        if (pick(25) != 0) visit.url = set.urls[pick(2) == 0 ? pick(30) : pick(set.urls.size())];
        if (pick(8) != 0) visit.timeTaken = static_cast<std::uint32_t>(pick(3) == 0 ? 4000 + pick(20000) : pick(900));
        visit.site = set.sites[pick(set.sites.size())];
        visit.query = set.queries[pick(set.queries.size())];
        set.visits.push_back(visit);
    }
    return set;
}

// Everything a summary gives, the seconds it took aside.
Json Everything(const Summary& summary) {
    Json json = SummaryToJson(summary);
    json.erase("seconds");
    for (const NotALog& notLog : summary.notLogs) json["not_log_inputs"].push_back(notLog.input);
    for (const EngineSummary& engine : summary.engines) {
        Json& out = json["all"][Catalogue()[engine.engine].id];
        const std::map<std::string, std::int64_t> ips(engine.ipHits.begin(), engine.ipHits.end());
        for (const auto& [address, hits] : ips) out["ips"][address] = hits;
        for (const auto& [slot, hits] : engine.byDayHour) out["by_day_hour"][slot] = hits;
    }
    return json;
}

struct ParallelCase {
    const char* name;
    SummaryOptions options;
    std::size_t feeds;
};

SummaryOptions WithSite(std::string site) {
    SummaryOptions options;
    options.site = std::move(site);
    return options;
}

SummaryOptions InRangeAt(int tzOffsetMinutes) {
    SummaryOptions options;
    options.range = DateRange{20460, 20470};
    options.tzOffsetMinutes = tzOffsetMinutes;
    options.topUrlCount = 5;
    return options;
}

void PrintTo(const ParallelCase& c, std::ostream* os) {
    *os << c.name;
}

// The input the visits came from, as a store counts it: it logged sc-status and time-taken.
void AddTheInput(Summarizer& summarizer) {
    InputCounts counts;
    counts.lines = 50000;
    counts.statusLogged = counts.timeTakenLogged = true;
    summarizer.AddCounted("u_ex260101.log", counts);
}

class ParallelCount : public ::testing::TestWithParam<ParallelCase> {};

TEST_P(ParallelCount, GivesTheSummaryOfTheVisitsCountedOneByOne) {
    const ParallelCase& c = GetParam();
    const VisitSet set = MakeVisits(40000, 7);
    Summarizer one(c.options);
    AddTheInput(one);
    for (const Visit& visit : set.visits) one.AddVisit(visit);
    Summarizer many(c.options);
    AddTheInput(many);
    // Visits of the same address and URL come from different feeds, in no set order.
    many.AddVisits(c.feeds, [&set, feeds = c.feeds](std::size_t feed,
                                                     const std::function<void(const Visit&)>& add) {
        for (std::size_t i = feed; i < set.visits.size(); i += feeds) add(set.visits[i]);
    });
    const Json want = Everything(one.Finish());
    const Json got = Everything(many.Finish());
    EXPECT_EQ(got, want);
    // The fixture reaches what it is meant to: status codes with pages, several sites.
    EXPECT_GT(want["engines"][0]["status_codes"].size(), 5u);
    EXPECT_GE(want["sites"].size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ParallelCount,
    ::testing::Values(ParallelCase{"AllVisits", {}, 4}, ParallelCase{"OneFeed", {}, 1},
                      ParallelCase{"ManyFeeds", {}, 13},
                      ParallelCase{"OneSite", WithSite("b.example"), 5},
                      ParallelCase{"RangeAtAnOffset", InRangeAt(480), 3}),
    [](const ::testing::TestParamInfo<ParallelCase>& info) { return std::string(info.param.name); });

TEST(ParallelCount, AFeedThatThrowsEndsTheCountWithItsError) {
    const VisitSet set = MakeVisits(20000, 3);
    Summarizer summarizer;
    EXPECT_THROW(summarizer.AddVisits(6,
                                      [&set](std::size_t feed, const std::function<void(const Visit&)>& add) {
                                          for (std::size_t i = 0; i < set.visits.size(); ++i) {
                                              if (feed == 2 && i == 5000) throw std::runtime_error("disk");
                                              add(set.visits[i]);
                                          }
                                      }),
                 std::runtime_error);
}

// --- Inputs read on several threads at once ---

// A day of a site's log: engines, statuses, pages, addresses and a browser among them; the
// same addresses and pages come back in every file.
std::string DayOfLog(int day, int records) {
    constexpr std::string_view kFields =
        "date time s-sitename cs-uri-stem cs-uri-query c-ip cs(User-Agent) sc-status time-taken";
    const std::string_view agents[] = {testing::kGoogleUa, testing::kBaiduUa, testing::kBingUa,
                                       testing::kBrowserUa};
    const char* statuses[] = {"200", "200", "404", "301", "500", "-"};
    char date[16];
    std::snprintf(date, sizeof date, "2026-12-%02d", day);
    std::string log = testing::Header(kFields);
    for (int k = 0; k < records; ++k)
        log += testing::Record(kFields, {{"date", date},
                                         {"time", (k % 24 < 10 ? "0" : "") + std::to_string(k % 24) + ":30:00"},
                                         {"s-sitename", k % 5 == 0 ? "W3SVC2" : "W3SVC1"},
                                         {"cs-uri-stem", "/news/" + std::to_string(k % 17) + "/p" + std::to_string(k % 101)},
                                         {"cs-uri-query", k % 3 == 0 ? "id=" + std::to_string(k % 4) : "-"},
                                         {"c-ip", "66.249." + std::to_string(k % 9) + "." + std::to_string((k * day) % 37)},
                                         {"cs(User-Agent)", std::string(agents[(k + day) % 4])},
                                         {"sc-status", statuses[(k * 7 + day) % 6]},
                                         {"time-taken", std::to_string((k * 131) % 6000)}});
    return log;
}

struct FilesCase {
    const char* name;
    SummaryOptions options;
};

void PrintTo(const FilesCase& c, std::ostream* os) {
    *os << c.name;
}

class ParallelFiles : public ::testing::TestWithParam<FilesCase> {};

// Logs, a text that is no log (its input number is kept), an archive of two days, a file the
// range leaves unread, one that cannot be opened: read on several threads, they give what one
// Summarizer reading them in order gives.
TEST_P(ParallelFiles, GiveTheSummaryOfTheFilesReadInOrder) {
    test::TempDir dir;
    std::vector<std::string> paths;
    for (int day = 1; day <= 9; ++day) {
        char name[32];
        std::snprintf(name, sizeof name, "u_ex2612%02d.log", day);
        paths.push_back(dir.Write(name, DayOfLog(day, 300 + 40 * day)));
    }
    paths.insert(paths.begin() + 3, dir.Write("notes.txt", "no log here\nnor here\n"));
    testing::WriteArchive(dir.path() + "/month.zip", "zip", "",
                 {{"W3SVC1/u_ex261210.log", DayOfLog(10, 200)}, {"W3SVC1/u_ex261211.log", DayOfLog(11, 250)}});
    paths.push_back(dir.path() + "/month.zip");
    paths.push_back(dir.Write("u_ex261130.log", DayOfLog(30, 50)));
    paths.push_back(dir.path() + "/missing.log");
    const FilesCase& c = GetParam();

    Summarizer one(c.options);
    std::vector<std::string> errorsOne(paths.size()), errorsMany(paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        try {
            one.AddSource(paths[i]);
        } catch (const std::exception& e) {
            errorsOne[i] = e.what();
        }
    }
    Summarizer many(c.options);
    many.AddInParallel(paths.size(), [&](std::size_t i, Summarizer& part) {
        try {
            part.AddSource(paths[i]);
        } catch (const std::exception& e) {
            errorsMany[i] = e.what();
        }
    });
    const Json want = Everything(one.Finish());
    EXPECT_EQ(Everything(many.Finish()), want);
    EXPECT_EQ(errorsMany, errorsOne);
    EXPECT_FALSE(errorsOne.back().empty());
    EXPECT_EQ(want["not_logs"].size(), 1u);
}

// Plain logs are read several at once; a set with an archive or a compressed log one by one, so
// that only one input's pieces are in flight.
TEST(ParallelFiles, OnlyPlainLogsAreReadSeveralAtOnce) {
    test::TempDir dir;
    const std::string a = dir.Write("u_ex261201.log", DayOfLog(1, 5));
    const std::string b = dir.Write("u_ex261202.log", DayOfLog(2, 5));
    const std::string zip = dir.path() + "/month.zip";
    testing::WriteArchive(zip, "zip", "", {{"u_ex261203.log", DayOfLog(3, 5)}});
    const std::string missing = dir.path() + "/missing.log";
    const struct {
        std::vector<std::string> paths;
        bool several;
    } cases[] = {{{}, false}, {{a}, false}, {{a, b}, true}, {{a, zip, b}, false}, {{a, missing}, true}};
    for (const auto& c : cases) EXPECT_EQ(ReadSeveralAtOnce(c.paths), c.several) << c.paths.size();
}

SummaryOptions December() {
    SummaryOptions options;
    options.range = DateRange{20788, 20818};  // 2026-12-01 .. 2026-12-31
    return options;
}

INSTANTIATE_TEST_SUITE_P(Cases, ParallelFiles,
                         ::testing::Values(FilesCase{"Everything", {}}, FilesCase{"December", December()},
                                           FilesCase{"OneSite", WithSite("W3SVC2")}),
                         [](const ::testing::TestParamInfo<FilesCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrova::insight
