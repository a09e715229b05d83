// kestrova-cli summary end to end: the built binary run on small logs, its exit codes (0 done,
// 1 a file that cannot be read, 2 a bad command line), its JSON and its text table.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "archive_fixtures.h"
#include "summary_fixtures.h"

namespace kestrova::insight {
namespace {

using namespace kestrova::insight::testing;

using kestrova::test::RunCli;
using kestrova::test::RunResult;

class CliSummary : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrova-cli-summary-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Two daily logs: Google at 23:30 UTC on the first day, Baidu from a CDN-fronted site
        // on the second; the second day's log has no sc-status and no time-taken.
        constexpr std::string_view kCdn =
            "date time c-ip cs(User-Agent) cs-uri-stem X-Forwarded-For";
        day1_ =
            Write("u_ex261201.log",
                  Header(kIis10) + Record(kIis10, {{"time", "23:30:00"}, {"sc-status", "404"}}) +
                      Record(kIis10, {{"cs(User-Agent)", std::string(kBrowserUa)}}));
        day2_ =
            Write("u_ex261202.log",
                  Header(kCdn) + Record(kCdn, {{"date", "2026-12-02"},
                                               {"cs(User-Agent)", std::string(kBaiduUa)},
                                               {"c-ip", "10.0.0.9"},
                                               {"X-Forwarded-For", "220.181.108.1,+10.1.1.1"}}));
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    RunResult Run(const std::vector<std::string>& args) { return RunCli(args, dir_); }

    static nlohmann::json Engine(const nlohmann::json& json, std::string_view token) {
        for (const auto& engine : json["engines"])
            if (engine["token"] == token) return engine;
        return nullptr;
    }

    std::string dir_, day1_, day2_;
};

struct BadLine {
    const char* name;
    std::vector<std::string> args;  // "DAY1" stands for a good log
    const char* message;
};

TEST_F(CliSummary, BadCommandLinesExitWithTwoAndTheUsage) {
    const std::vector<BadLine> cases = {
        {"no file", {}, "no FILE"},
        {"unknown option", {"--bogus", "DAY1"}, "unknown option '--bogus'"},
        {"tz out of range", {"--tz", "+25:00", "DAY1"}, "--tz"},
        {"tz past +14:00", {"--tz", "+14:30", "DAY1"}, "--tz"},
        {"tz with a unit", {"--tz", "8h", "DAY1"}, "--tz"},
        {"tz as a zone name", {"--tz", "Asia/Shanghai", "DAY1"}, "--tz"},
        {"tz with three digits", {"--tz", "+800", "DAY1"}, "--tz"},
        {"tz without value", {"DAY1", "--tz"}, "needs a value"},
        {"json with a value", {"--json=yes", "DAY1"}, "takes no value"},
        {"empty field name", {"--client-ip-field=", "DAY1"}, "--client-ip-field"},
        {"from not a date", {"--from", "2026-13-01", "DAY1"}, "--from wants a date"},
        {"to not a date", {"--to", "12/01/2026", "DAY1"}, "--to wants a date"},
        {"from after to", {"--from", "2026-12-02", "--to", "2026-12-01", "DAY1"}, "is after"},
        {"compare without a range", {"--compare", "DAY1"}, "--compare needs --from and --to"},
        {"compare with an open range", {"--compare", "--from", "2026-12-01", "DAY1"},
         "--compare needs --from and --to"},
        {"compare-from alone", {"--compare-from", "2026-11-01", "DAY1"}, "go together"},
        {"site empty", {"--site", "", "DAY1"}, "--site wants a site name"},
        {"both comparisons",
         {"--compare", "--from", "2026-12-01", "--to", "2026-12-01", "--compare-from",
          "2026-11-01", "--compare-to", "2026-11-02", "DAY1"},
         "not both"},
    };
    for (const BadLine& c : cases) {
        std::vector<std::string> args = {"summary"};
        for (const std::string& arg : c.args) args.push_back(arg == "DAY1" ? day1_ : arg);
        const RunResult result = Run(args);
        EXPECT_EQ(result.exitCode, 2) << c.name;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << c.name << ": " << result.err;
        EXPECT_NE(result.err.find("summary [--json]"), std::string::npos)
            << c.name << ": usage missing";
        EXPECT_TRUE(result.out.empty()) << c.name;
    }
}

TEST_F(CliSummary, EachInputThatCannotBeSummarisedIsNamedAndTheOthersAreSummarised) {
    const std::string missing = dir_ + "/u_ex000000.log";
    const std::string gzip = Write("u_ex261130.log.gz", std::string("\x1F\x8B\x08\x00", 4) +
                                                            Header(kIis10) + Record(kIis10));
    std::string png = "\x89PNG\r\n\x1A\n";
    for (int i = 0; i < 300; ++i) png += static_cast<char>((i * 53 + 7) % 256);
    png += "\nGooglebot bingbot\n";
    const std::string picture = Write("u_ex261129.log", png);
    const std::string emptyFolder = dir_ + "/W3SVC9";
    std::filesystem::create_directories(emptyFolder);
    const RunResult result =
        Run({"summary", "--json", missing, day1_, gzip, picture, emptyFolder, day2_});
    EXPECT_EQ(result.exitCode, 1);
    const std::vector<std::string> named = {
        "kestrova-cli: Cannot open file \"" + missing + "\"",
        // Compressed logs are read as such: this one's stream is damaged at once.
        "kestrova-cli: Cannot read \"" + gzip + "\". gzip decompression failed",
        "kestrova-cli: " + picture + ": does not look like an IIS log (0 of ",
        "kestrova-cli: " + emptyFolder + ": no IIS log files (u_ex*.log, ex*.log, u_extend*.log, "
                                         "*_x.log) in this folder\n",
    };
    for (const std::string& line : named)
        EXPECT_NE(result.err.find(line), std::string::npos) << line << "\n" << result.err;
    const nlohmann::json json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["files"], 3);  // the two logs and the picture, which was read
    EXPECT_EQ(json["lines"], 3);  // the logs' records only
    EXPECT_EQ(json["malformed"], 0);
    ASSERT_EQ(json["not_logs"].size(), 1u);
    EXPECT_EQ(json["not_logs"][0]["file"], picture);
    EXPECT_EQ(Engine(json, "Googlebot")["hits"], 1);
    EXPECT_EQ(Engine(json, "Baiduspider")["hits"], 1);
    EXPECT_EQ(Engine(json, "bingbot")["hits"], 0);

    // Nothing that could be read: nothing on stdout.
    const RunResult none = Run({"summary", missing});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_TRUE(none.out.empty()) << none.out;
    // All well: 0, and the text summary says nothing about failures.
    const RunResult good = Run({"summary", day1_, day2_});
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_TRUE(good.err.empty()) << good.err;
}

// The sites of a folder of W3SVC<n> folders, one kept by --site in JSON and text, from the logs
// and from the crawl history alike.
TEST_F(CliSummary, SitesOfAFolderAndOneKept) {
    const std::string logs = dir_ + "/sites";
    std::filesystem::create_directories(logs + "/W3SVC1");
    std::filesystem::create_directories(logs + "/W3SVC2");
    Write("sites/W3SVC1/u_ex261201.log", Header(kIis75) + Record(kIis75) + Record(kIis75, {{"c-ip", "1.1.1.1"}}));
    Write("sites/W3SVC2/u_ex261201.log",
          Header(kIis75) + Record(kIis75, {{"cs(User-Agent)", std::string(kBaiduUa)}, {"sc-status", "404"}}));
    const std::string store = dir_ + "/h.sqlite3";
    ASSERT_EQ(Run({"import", "--store", store, logs}).exitCode, 0);
    for (const std::vector<std::string>& input : {std::vector<std::string>{logs},
                                                  std::vector<std::string>{"--store", store}}) {
        std::vector<std::string> args = {"summary", "--json", "--site", "W3SVC2"};
        args.insert(args.end(), input.begin(), input.end());
        const RunResult kept = Run(args);
        ASSERT_EQ(kept.exitCode, 0) << kept.err;
        const nlohmann::json json = nlohmann::json::parse(kept.out);
        EXPECT_EQ(json["site"], "W3SVC2") << input[0];
        EXPECT_EQ(json["other_sites"], 2) << input[0];
        EXPECT_EQ(json["sites"], nlohmann::json::parse(R"([
            {"site": "W3SVC1", "hits": 2, "ips": 2, "engines": {"google": 2}},
            {"site": "W3SVC2", "hits": 1, "ips": 1, "engines": {"baidu": 1}}])")) << input[0];
        EXPECT_EQ(Engine(json, "Googlebot")["hits"], 0) << input[0];
        EXPECT_EQ(Engine(json, "Baiduspider")["status_codes"],
                  nlohmann::json::parse(R"({"404": {"hits": 1, "top_urls": [{"url": "/", "hits": 1}]}})"))
            << input[0];
    }
    const RunResult text = Run({"summary", "--site", "W3SVC2", logs});
    EXPECT_NE(text.out.find("Sites (only W3SVC2 counted below; 2 crawler records of other sites left out):"),
              std::string::npos) << text.out;
    EXPECT_NE(text.out.find("    404: / 1\n"), std::string::npos) << text.out;
}

TEST_F(CliSummary, AFolderMeansItsIisLogsInDateOrder) {
    const std::string site = dir_ + "/logs";
    std::filesystem::create_directories(site + "/W3SVC1");
    std::filesystem::create_directories(site + "/W3SVC2");
    for (const std::string name : {"W3SVC1/u_ex261202.log", "W3SVC2/u_ex261201.log",
                                   "W3SVC1/u_ex261201_x.log", "ex261130.log", "readme.txt"})
        Write("logs/" + name, Record(kIis75));
    const RunResult result = Run({"summary", "--json", "--progress", site});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(nlohmann::json::parse(result.out)["files"], 4);
    // The progress lines name the files in the order they were read.
    std::vector<std::string> order;
    for (std::size_t at = result.err.find("] "); at != std::string::npos;
         at = result.err.find("] ", at + 1)) {
        const std::size_t end = result.err.find(':', at);
        const std::string path = result.err.substr(at + 2, end - at - 2);
        if (order.empty() || order.back() != path) order.push_back(path);
    }
    EXPECT_EQ(order, (std::vector<std::string>{site + "/ex261130.log", site + "/W3SVC2/u_ex261201.log",
                                               site + "/W3SVC1/u_ex261201_x.log",
                                               site + "/W3SVC1/u_ex261202.log"}))
        << result.err;
}

TEST_F(CliSummary, TimeZoneWrittenAsPeopleWriteIt) {
    for (const std::string tz : {"+08:00", "+8", "8", "+0800", "UTC+8", "utc+08:00", "GMT+8"}) {
        const RunResult result = Run({"summary", "--json", "--tz", tz, day1_});
        ASSERT_EQ(result.exitCode, 0) << tz << ": " << result.err;
        // 23:30 UTC is 07:30 the next day at +08:00.
        EXPECT_EQ(Engine(nlohmann::json::parse(result.out), "Googlebot")["by_day_hour"],
                  nlohmann::json({{"2026-12-02 07", 1}}))
            << tz;
    }
    const RunResult west = Run({"summary", "--json", "--tz=-05:30", day1_});
    ASSERT_EQ(west.exitCode, 0) << west.err;
    EXPECT_EQ(Engine(nlohmann::json::parse(west.out), "Googlebot")["by_day_hour"],
              nlohmann::json({{"2026-12-01 18", 1}}));
}

TEST_F(CliSummary, JsonOverTwoFilesWithTimeZoneAndClientField) {
    const RunResult result = Run(
        {"summary", day1_, "--json", "--tz=+08:00", "--client-ip-field", "X-Forwarded-For", day2_});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json json = nlohmann::json::parse(result.out);
    EXPECT_EQ(json["files"], 2);
    EXPECT_EQ(json["lines"], 3);
    EXPECT_EQ(json["malformed"], 0);
    EXPECT_TRUE(json["seconds"].is_number_float());
    ASSERT_EQ(json["engines"].size(), 24u);  // every catalogue row
    EXPECT_EQ(json["engines"][0]["engine"], "百度搜索");
    EXPECT_EQ(json["engines"][3]["engine"], "360搜索");

    const nlohmann::json google = Engine(json, "Googlebot");
    EXPECT_EQ(google["hits"], 1);
    // 23:30 UTC is 07:30 the next day at +08:00.
    EXPECT_EQ(google["by_day_hour"], nlohmann::json({{"2026-12-02 07", 1}}));
    EXPECT_EQ(google["status"]["4xx"], 1);
    EXPECT_EQ(google["top_urls"][0]["errors"], 1);
    // The first file has no X-Forwarded-For field: its record has no client address, and
    // "no address" is not a distinct address.
    EXPECT_EQ(google["ips"], 0);

    const nlohmann::json baidu = Engine(json, "Baiduspider");
    EXPECT_EQ(baidu["hits"], 1);
    EXPECT_EQ(baidu["ips"], 1);
    // The first file logs sc-status and time-taken: the second file's hits are counted apart.
    EXPECT_EQ(baidu["status"]["not_logged"], 1);
    EXPECT_EQ(baidu["time_taken_ms"]["count"], 0);

    const nlohmann::json bing = Engine(json, "bingbot");
    EXPECT_EQ(bing["hits"], 0);
    EXPECT_EQ(bing["by_day"], nlohmann::json::object());
    EXPECT_EQ(bing["top_urls"], nlohmann::json::array());
}

TEST_F(CliSummary, NotLoggedIsNullInJsonAndSaidInText) {
    const RunResult json = Run({"summary", "--json", day2_});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const nlohmann::json parsed = nlohmann::json::parse(json.out);
    for (const auto& engine : parsed["engines"]) {
        EXPECT_TRUE(engine["status"].is_null()) << engine["token"];
        EXPECT_TRUE(engine["time_taken_ms"].is_null()) << engine["token"];
    }

    const RunResult text = Run({"summary", day2_});
    ASSERT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("百度搜索"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Status:      not logged"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Time taken:  not logged"), std::string::npos) << text.out;
}

TEST_F(CliSummary, AClientFieldThatNoRecordHoldsIsWarnedAbout) {
    const RunResult missing = Run({"summary", "--client-ip-field", "X-Real-IP", day1_});
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_NE(missing.err.find("warning: no crawler record has a value in field X-Real-IP"),
              std::string::npos)
        << missing.err;
    const RunResult present = Run({"summary", "--client-ip-field", "X-Forwarded-For", day2_});
    EXPECT_EQ(present.exitCode, 0);
    EXPECT_TRUE(present.err.empty()) << present.err;
}

// An archive argument is read member by member: the JSON is that of the logs unpacked; a member
// that is not a log is a note (exit 0), an encrypted one an error naming archive and member
// (exit 1, the summary of the others still printed).
TEST_F(CliSummary, AnArchiveIsReadMemberByMember) {
    const std::string plain = test::ReadAll(day1_), plain2 = test::ReadAll(day2_);
    const std::string zip = dir_ + "/2026-12.zip";
    WriteArchive(zip, "zip", "",
                 {{"W3SVC1/", ""}, {"W3SVC1/u_ex261201.log", plain}, {"readme.txt", "notes"}});
    const std::string gz = dir_ + "/u_ex261202.log.gz";
    WriteArchive(gz, "raw", "gzip", {{"data", plain2}});

    auto counts = [](const RunResult& result) {
        nlohmann::json json = nlohmann::json::parse(result.out);
        json.erase("seconds");
        return json;
    };
    // The first day unpacked into the member's folder, which names its site.
    std::filesystem::create_directories(dir_ + "/unpacked/W3SVC1");
    const std::string day1InFolder = dir_ + "/unpacked/W3SVC1/u_ex261201.log";
    std::filesystem::copy_file(day1_, day1InFolder);
    const RunResult unpacked = Run({"summary", "--json", day1InFolder, day2_});
    const RunResult packed = Run({"summary", "--json", zip, gz});
    ASSERT_EQ(packed.exitCode, 0) << packed.err;
    EXPECT_EQ(counts(packed), counts(unpacked));
    EXPECT_EQ(packed.err, "kestrova-cli: note: skipped " + zip + ":readme.txt (not a log)\n");

    const std::string locked = dir_ + "/locked.zip";
    WriteArchive(locked, "zip", "",
                 {{"u_ex261202.log", plain2, true}, {"u_ex261201.log", plain}});
    const RunResult failed = Run({"summary", "--json", locked});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.err, "kestrova-cli: Cannot read \"" + locked +
                              ":u_ex261202.log\". The member is encrypted\n");
    EXPECT_EQ(counts(failed), counts(Run({"summary", "--json", day1_})));
}

// A day against the day before, in UTC and at +08:00 (where Google's 23:30 UTC visit of the
// first moves to the second day); a log named for a day of neither period is never opened, so
// a missing one is no error.
TEST_F(CliSummary, ADayAgainstTheDayBefore) {
    struct Case {
        const char* tz;
        int googleNow, googleBefore, baiduNow;
    };
    const std::string missing = dir_ + "/u_ex261120.log";
    for (const Case c : {Case{"0", 0, 1, 1}, Case{"+8", 1, 0, 1}}) {
        const RunResult result = Run({"summary", "--json", "--tz", c.tz, "--from", "2026-12-02",
                                      "--to", "2026-12-02", "--compare", missing, day1_, day2_});
        ASSERT_EQ(result.exitCode, 0) << c.tz << ": " << result.err;
        EXPECT_EQ(result.err, "") << c.tz;
        const nlohmann::json json = nlohmann::json::parse(result.out);
        EXPECT_EQ(json["range"], (nlohmann::json{{"from", "2026-12-02"}, {"to", "2026-12-02"}}));
        EXPECT_EQ(json["previous"]["range"]["from"], "2026-12-01") << c.tz;
        EXPECT_EQ(Engine(json, "Googlebot")["hits"], c.googleNow) << c.tz;
        EXPECT_EQ(Engine(json["previous"], "Googlebot")["hits"], c.googleBefore) << c.tz;
        EXPECT_EQ(Engine(json, "Googlebot")["delta"]["hits"], c.googleNow - c.googleBefore) << c.tz;
        EXPECT_EQ(Engine(json, "Baiduspider")["hits"], c.baiduNow) << c.tz;
        // u_ex261201 may be the first week's log: it is read for the second day too.
        EXPECT_EQ(json["not_opened"], nlohmann::json::array({missing})) << c.tz;
    }
    const RunResult text = Run({"summary", "--from", "2026-12-02", "--to", "2026-12-02",
                                "--compare", day1_, day2_});
    EXPECT_EQ(text.exitCode, 0) << text.err;
    EXPECT_NE(text.out.find("Dates 2026-12-02 to 2026-12-02"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("Against 2026-12-01 to 2026-12-01"), std::string::npos) << text.out;
}

TEST_F(CliSummary, HelpExitsWithZero) {
    const RunResult result = Run({"summary", "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("--client-ip-field NAME"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace kestrova::insight
