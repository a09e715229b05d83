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
#include "Summary.h"
#include "SummaryReport.h"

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

}  // namespace
}  // namespace kestrova::insight
