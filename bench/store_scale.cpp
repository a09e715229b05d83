// kestrova-store-scale: fills a crawl history with a year of crawler visits written through the
// store's own writer (the VisitWriter an import uses; a SQLite file or a clickhouse:// address,
// the password from KESTROVA_STORE_PASSWORD as for kestrova-cli), one source per day as a daily log
// would be, and can write the same visits of the first days as IIS logs, so that a question to
// the store can be timed beside the same question over the logs the visits came from
// (bench/store_scale.py runs both). Deterministic by seed.
//
// The crawl: the 24 catalogue rows at the shares kestrova-loggen gives them, each engine with
// its own pool of client addresses (a million in all, a few of each pool doing most of the
// crawl), 500,000 URLs of which a few are fetched often, statuses, time-taken, mobile and PC
// crawlers, more visits by day than by night. With logs, each visit comes with browser lines
// around it (a crawler line is about one in six of a real log's).
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "DayHour.h"
#include "StoreImport.h"
#include "VisitStore.h"

namespace {

using namespace kestrova::insight;

// Hits per engine of the generated 1 GiB log (kestrova-loggen --size 1G --seed 11), by row id.
constexpr std::pair<std::string_view, int> kShares[] = {
    {"baidu", 222327},   {"google", 132964},       {"sogou", 44814},     {"360", 35685},
    {"bing", 66969},     {"bytespider", 66984},    {"yisou", 17873},     {"petal", 13463},
    {"yandex", 6621},    {"apple", 4492},          {"duckduckgo", 896},  {"gptbot", 13332},
    {"oai-searchbot", 3587}, {"chatgpt-user", 3619}, {"claudebot", 11140}, {"perplexitybot", 2223},
    {"amazonbot", 6588}, {"ccbot", 3568},          {"meta-externalagent", 9021},
    {"ahrefs", 13390},   {"semrush", 9078},        {"mj12", 3579},       {"dotbot", 1757},
    {"other", 6744}};
constexpr const char* kOtherBots[] = {"ZoominfoBot", "SeekportBot", "MojeekBot", "DataForSeoBot"};
constexpr std::array<double, 24> kHourWeight = {0.45, 0.3, 0.2, 0.15, 0.15, 0.2, 0.35, 0.6,
                                                0.9,  1.1, 1.2, 1.2,  1.1,  1.1, 1.2,  1.2,
                                                1.1,  1.0, 0.9, 0.9,  0.85, 0.8, 0.7,  0.55};
constexpr int kAddresses = 1'000'000;
constexpr int kUrls = 500'000;

struct Engine {
    std::size_t row = 0;
    double share = 0;
    int firstAddress = 0, addresses = 0;  // its pool in the million
};

struct Options {
    std::string store;
    std::int64_t visits = 100'000'000;
    int days = 365;
    std::int64_t firstDay = 0;  // 2026-01-01
    unsigned seed = 1;
    std::string logDir;  // write the first logDays days as IIS logs too
    int logDays = 0;
    int browserLines = 5;  // per visit, in the logs
};

[[noreturn]] void Usage() {
    std::fprintf(stderr,
                 "usage: kestrova-store-scale --store PATH|ADDRESS [--visits N] [--days N] [--seed S]\n"
                 "                                   [--logs DIR --log-days N [--browser-lines N]]\n");
    std::exit(2);
}

std::string Address(int index) {
    char text[24];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", 20 + index / 65536 % 200,
                  index / 256 % 256, index % 256, 1 + index % 7);
    return text;
}

class Generator {
  public:
    explicit Generator(const Options& options) : options_(options), random_(options.seed) {
        double sum = 0;
        for (const auto& [id, hits] : kShares) sum += hits;
        int first = 0;
        for (const auto& [id, hits] : kShares) {
            Engine engine;
            engine.row = RowById(id);
            engine.share = hits / sum;
            engine.firstAddress = first;
            engine.addresses = std::max(50, static_cast<int>(kAddresses * engine.share));
            first += engine.addresses;
            engines_.push_back(engine);
        }
        std::vector<double> weights;
        for (const Engine& engine : engines_) weights.push_back(engine.share);
        pick_ = std::discrete_distribution<int>(weights.begin(), weights.end());
    }

    // Writes day `index` of the year into `writer` as one source, and as a log when asked.
    void Day(VisitWriter& writer, int index) {
        const std::int64_t day = options_.firstDay + index;
        const std::string date = FormatDay(day);
        const std::string head = "#Software: kestrova-store-scale seed " +
                                 std::to_string(options_.seed) + " day " + date + "\n";
        std::ofstream log;
        if (index < options_.logDays) {
            log.open(options_.logDir + "/u_ex" + date.substr(2, 2) + date.substr(5, 2) +
                         date.substr(8, 2) + ".log",
                     std::ios::binary | std::ios::trunc);
            log << head
                << "#Fields: date time s-sitename cs-method cs-uri-stem cs-uri-query s-port "
                   "c-ip cs(User-Agent) sc-status sc-substatus sc-bytes time-taken\r\n";
        }
        if (writer.Begin(head)) {
            std::fprintf(stderr, "kestrova-store-scale: day %s is in the store already\n",
                         date.c_str());
            writer.Rollback();
            return;
        }
        const std::int64_t visits = options_.visits / options_.days +
                                    (index < options_.visits % options_.days ? 1 : 0);
        // The seconds of the day's visits, more by day than by night, in order.
        std::vector<int> seconds(static_cast<std::size_t>(visits));
        std::discrete_distribution<int> hour(kHourWeight.begin(), kHourWeight.end());
        std::uniform_int_distribution<int> second(0, 3599);
        for (int& s : seconds) s = hour(random_) * 3600 + second(random_);
        std::sort(seconds.begin(), seconds.end());

        SourceEnd end;
        end.written = visits;
        std::int64_t records = 0;
        StoredVisit visit;
        // Each visit's line among the source's lines (0 and 1 are the directives), as an import
        // numbers them: a ClickHouse store keys its visits by source and line.
        visit.at = 2;
        visit.urlLogged = true;
        visit.site = "W3SVC1";
        std::uniform_real_distribution<double> unit(0, 1);
        for (const int s : seconds) {
            const Engine& engine = engines_[static_cast<std::size_t>(pick_(random_))];
            visit.row = engine.row;
            visit.otherName = engine.row == OtherRow ? kOtherBots[random_() % 4] : "";
            visit.mobile.reset();
            if (Catalogue()[engine.row].SplitsDevices()) visit.mobile = unit(random_) < 0.6;
            // A few addresses of the pool do most of the crawl.
            visit.address = Address(engine.firstAddress +
                                    static_cast<int>(engine.addresses * std::pow(unit(random_), 3)));
            visit.time = day * 86400 + s;
            const int url = static_cast<int>(kUrls * std::pow(unit(random_), 2.5));
            visit.url = url < 20 ? "/" + std::to_string(url) + "/"
                                 : "/article/" + std::to_string(url / 100) + "/" +
                                       std::to_string(url) + ".html";
            visit.query = url % 10 == 3 ? "page=" + std::to_string(url % 7) : "";
            const double u = unit(random_);
            const int status = u < 0.80 ? 200 : u < 0.88 ? 304 : u < 0.91 ? 301 : u < 0.97 ? 404
                                                          : u < 0.99 ? 500 : 503;
            visit.status = status;
            visit.subStatus = 0;
            visit.bytes = status == 200 ? 2000 + static_cast<int>(60000 * unit(random_)) : 300;
            visit.timeTaken = static_cast<std::uint32_t>(15 + 400 * std::pow(unit(random_), 4) +
                                                         (unit(random_) < 0.01 ? 5000 : 0));
            writer.Write(visit);
            visit.at += 1 + (log.is_open() ? options_.browserLines : 0);
            end.first = std::min(end.first.value_or(*visit.time), *visit.time);
            end.last = std::max(end.last.value_or(*visit.time), *visit.time);
            ++records;
            if (log.is_open()) {
                WriteLine(log, date, s, visit, engine);
                for (int b = 0; b < options_.browserLines; ++b) WriteBrowserLine(log, date, s);
                records += options_.browserLines;
            }
        }
        end.name = log.is_open() ? "u_ex" + date + ".log" : "generated day " + date;
        end.head = head;
        end.lines = records + 2;
        end.importedTo = end.lines;
        end.counts.lines = records;
        end.counts.nonEmpty = records + 2;
        end.counts.logLines = records + 2;
        end.counts.statusLogged = end.counts.timeTakenLogged = true;
        end.counts.textLines = records + 2;
        writer.Commit(end);
        if (log.is_open()) {
            log.close();
            if (!log) std::fprintf(stderr, "kestrova-store-scale: cannot write the log of %s\n",
                                   date.c_str());
        }
    }

  private:
    static void Time(std::ofstream& log, const std::string& date, int s) {
        char time[16];
        std::snprintf(time, sizeof time, " %02d:%02d:%02d ", s / 3600, s / 60 % 60, s % 60);
        log << date << time;
    }

    void WriteLine(std::ofstream& log, const std::string& date, int s, const StoredVisit& visit,
                   const Engine& engine) {
        Time(log, date, s);
        const CatalogueRow& row = Catalogue()[engine.row];
        std::string agent = "Mozilla/5.0+(compatible;+" +
                            (engine.row == OtherRow ? visit.otherName : std::string(row.tokens[0])) +
                            "/2.0)";
        if (visit.mobile && *visit.mobile) agent += "+" + std::string(row.mobileMarkers[0]);
        log << "W3SVC1 GET " << visit.url << ' ' << (visit.query.empty() ? "-" : visit.query)
            << " 443 " << visit.address << ' ' << agent << ' ' << *visit.status << " 0 "
            << *visit.bytes << ' ' << *visit.timeTaken << "\r\n";
    }

    void WriteBrowserLine(std::ofstream& log, const std::string& date, int s) {
        Time(log, date, s);
        log << "W3SVC1 GET /article/" << random_() % 5000 << ".html - 443 "
            << Address(static_cast<int>(random_() % 4'000'000) + 1'000'000)
            << " Mozilla/5.0+(Windows+NT+10.0;+Win64;+x64)+AppleWebKit/537.36+(KHTML,+like+Gecko)"
               "+Chrome/131.0.0.0+Safari/537.36 200 0 "
            << 3000 + random_() % 40000 << ' ' << 5 + random_() % 200 << "\r\n";
    }

    Options options_;
    std::mt19937_64 random_;
    std::vector<Engine> engines_;
    std::discrete_distribution<int> pick_;
};

}  // namespace

int main(int argc, char** argv) {
    Options options;
    options.firstDay = *ParseDate("2026-01-01");
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 >= argc) Usage();
        const std::string value = argv[++i];
        if (arg == "--store") options.store = value;
        else if (arg == "--visits") options.visits = std::stoll(value);
        else if (arg == "--days") options.days = std::stoi(value);
        else if (arg == "--seed") options.seed = static_cast<unsigned>(std::stoul(value));
        else if (arg == "--logs") options.logDir = value;
        else if (arg == "--log-days") options.logDays = std::stoi(value);
        else if (arg == "--browser-lines") options.browserLines = std::stoi(value);
        else Usage();
    }
    if (options.store.empty() || options.days <= 0 || (options.logDays > 0 && options.logDir.empty()))
        Usage();
    try {
        ClickHouseOptions clickhouse;
        if (const char* password = std::getenv("KESTROVA_STORE_PASSWORD")) clickhouse.password = password;
        const auto store = OpenStore(options.store, true, clickhouse);
        auto& writer = dynamic_cast<VisitWriter&>(*store);
        Generator generator(options);
        for (int day = 0; day < options.days; ++day) {
            generator.Day(writer, day);
            if (day % 30 == 29) std::fprintf(stderr, "%d days written\n", day + 1);
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kestrova-store-scale: %s\n", e.what());
        return 1;
    }
    return 0;
}
