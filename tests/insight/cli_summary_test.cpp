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
        {"tz without sign and minutes", {"--tz", "8", "DAY1"}, "--tz"},
        {"tz without value", {"DAY1", "--tz"}, "needs a value"},
        {"json with a value", {"--json=yes", "DAY1"}, "takes no value"},
        {"empty field name", {"--client-ip-field=", "DAY1"}, "--client-ip-field"},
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

TEST_F(CliSummary, AFileThatCannotBeOpenedExitsWithOne) {
    const std::string missing = dir_ + "/u_ex000000.log";
    const RunResult result = Run({"summary", "--json", day1_, missing});
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_NE(result.err.find("Cannot open file \"" + missing + "\""), std::string::npos)
        << result.err;
    EXPECT_TRUE(result.out.empty()) << "no half summary";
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
    ASSERT_EQ(json["engines"].size(), 5u);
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
    const RunResult unpacked = Run({"summary", "--json", day1_, day2_});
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

TEST_F(CliSummary, HelpExitsWithZero) {
    const RunResult result = Run({"summary", "--help"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.out.find("--client-ip-field NAME"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace kestrova::insight
