// How the insight library reads logs that are less plain than IIS's defaults: quoted fields and
// records whose fields do not match their names, the habits of IIS Advanced Logging, files that
// are compressed or are no log at all, the IIS log files of a folder, and UTC offsets.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "CrawlerMatch.h"
#include "LogFolder.h"
#include "RecordReader.h"
#include "RunTimeError.h"
#include "Sniff.h"
#include "Summary.h"
#include "SummaryReport.h"
#include "summary_cases.h"
#include "summary_fixtures.h"

namespace kestrova::insight {
namespace {

using namespace kestrova::insight::testing;
using kestrova::insight::testing::PrintTo;

const EngineSummary& Engine(const Summary& summary, std::string_view token) {
    for (const EngineSummary& engine : summary.engines)
        if (CrawlerTable[engine.engine].token == token) return engine;
    throw std::runtime_error("no engine " + std::string(token));
}

// ---- Cutting a record into fields ----------------------------------------------------------

struct CutCase {
    const char* name;
    std::string line;
    std::vector<std::string> fields;  // all of them
};

class FieldCutting : public ::testing::TestWithParam<CutCase> {};

TEST_P(FieldCutting, QuotedStringsAreOneFieldWithoutTheirQuotes) {
    const CutCase& c = GetParam();
    std::vector<std::string_view> fields(c.fields.size() + 2);
    std::string unquoted;
    const std::size_t count = CutFields(c.line, fields.data(), fields.size(), unquoted);
    ASSERT_EQ(count, c.fields.size());
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(fields[i], c.fields[i]) << "field " << i;
    EXPECT_EQ(CountFields(c.line), c.fields.size());
    // Fewer places than fields: the count is still all of them, the places hold the first ones.
    if (count >= 2) {
        std::string scratch;
        EXPECT_EQ(CutFields(c.line, fields.data(), 1, scratch), count);
        EXPECT_EQ(fields[0], c.fields[0]);
    }
    // A value without a doubled quote is a view of the line itself.
    for (std::size_t i = 0; i < count; ++i)
        if (c.line.find("\"\"") == std::string::npos) {
            EXPECT_TRUE(fields[i].data() >= c.line.data() &&
                        fields[i].data() + fields[i].size() <= c.line.data() + c.line.size())
                << "field " << i << " is not in the line";
        }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FieldCutting,
    ::testing::Values(
        CutCase{"Plain", "a b c", {"a", "b", "c"}},
        CutCase{"EmptyBetweenTwoSpaces", "a  c", {"a", "", "c"}},
        CutCase{"QuotedWithSpaces", "a \"x y z\" c", {"a", "x y z", "c"}},
        CutCase{"QuotedFirstAndLast", "\"x y\" b \"z w\"", {"x y", "b", "z w"}},
        CutCase{"EmptyQuoted", "a \"\" c", {"a", "", "c"}},
        CutCase{"DoubledQuoteInside", "a \"say \"\"hi\"\" now\" c", {"a", "say \"hi\" now", "c"}},
        CutCase{"OnlyADoubledQuote", "\"\"\"\"", {"\""}},
        CutCase{"TwoFieldsWithDoubledQuotes", "\"a\"\"b\" \"c\"\" d\"", {"a\"b", "c\" d"}},
        CutCase{"UnclosedQuoteIsPlain", "a \"x y", {"a", "\"x", "y"}},
        CutCase{"QuoteFollowedByTextIsPlain", "a \"x\"y z", {"a", "\"x\"y", "z"}},
        CutCase{"QuoteInsideAPlainField", "a b\"c d\" e", {"a", "b\"c", "d\"", "e"}},
        CutCase{"QuotedSpaceAtTheEnd", "a \" \"", {"a", " "}},
        CutCase{"TrailingSpaceMakesAnEmptyField", "a b ", {"a", "b", ""}},
        CutCase{"LongPlainLineCountedByBlocks",
                "0 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20",
                {"0",  "1",  "2",  "3",  "4",  "5",  "6",  "7",  "8",  "9", "10",
                 "11", "12", "13", "14", "15", "16", "17", "18", "19", "20"}},
        CutCase{"ThirtyTwoBytes", "aa b c d e f g h i j k l m n o p",
                {"aa", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n", "o", "p"}},
        CutCase{"QuoteInTheLastBlockOfThirtyTwo",
                std::string(34, 'a') + " \"b c\"", {std::string(34, 'a'), "b c"}},
        CutCase{"QuotePastTheFirstBlock",
                "aaaaaaaaaaaaaaaaaaaa \"b c\" d", {"aaaaaaaaaaaaaaaaaaaa", "b c", "d"}}),
    CaseName<CutCase>);

// ---- Records under their #Fields names -----------------------------------------------------

// IIS Advanced Logging quotes every string field; its user agents and cookies hold spaces.
constexpr std::string_view kQuoted =
    "date time c-ip cs-uri-stem cs(Cookie) cs(User-Agent) sc-status sc-bytes time-taken";

std::string QuotedRecord(std::string_view agent, std::string_view cookie = "\"-\"",
                         std::string_view tail = "200 27028 1687") {
    return "2026-12-01 08:15:00 \"66.249.66.1\" \"/a\" " + std::string(cookie) + " " +
           std::string(agent) + " " + std::string(tail) + "\r\n";
}

constexpr std::string_view kQuotedGoogle =
    "\"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)\"";
constexpr std::string_view kQuotedBaidu =
    "\"Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)\"";

struct RecordCase {
    const char* name;
    std::string text;
    std::int64_t lines;
    std::int64_t malformed;
    std::int64_t google;
    std::int64_t baidu;
    std::int64_t google2xx;  // -1: not checked
    double googleMeanMs;     // -1: not checked
};

class RecordsOfTheirBlock : public ::testing::TestWithParam<RecordCase> {};

TEST_P(RecordsOfTheirBlock, AreReadWhereTheirNamesSayAndOthersAreMalformed) {
    const RecordCase& c = GetParam();
    const Summary summary = SummarizeText(c.text);
    EXPECT_EQ(summary.lines, c.lines);
    EXPECT_EQ(summary.malformed, c.malformed);
    const EngineSummary& google = Engine(summary, "Googlebot");
    EXPECT_EQ(google.hits, c.google);
    EXPECT_EQ(Engine(summary, "Baiduspider").hits, c.baidu);
    EXPECT_EQ(TotalHits(summary), c.google + c.baidu);
    if (c.google2xx >= 0) {
        ASSERT_TRUE(google.status);
        EXPECT_EQ(google.status->c2xx, c.google2xx);
        EXPECT_EQ(google.status->other, 0);
    }
    if (c.googleMeanMs >= 0) {
        ASSERT_TRUE(google.timeTaken);
        EXPECT_EQ(google.timeTaken->mean, c.googleMeanMs);
    }
    // A malformed record is counted there and nowhere else.
    EXPECT_LE(TotalHits(summary) + summary.malformed, summary.lines);
}

INSTANTIATE_TEST_SUITE_P(
    Logs, RecordsOfTheirBlock,
    ::testing::Values(
        // The fields after a quoted user agent are read from their own places: a 200 of 1687 ms,
        // not status "other" with the byte count as time-taken.
        RecordCase{"QuotedUserAgent", Header(kQuoted) + QuotedRecord(kQuotedGoogle), 1, 0, 1, 0,
                   1, 1687},
        RecordCase{"QuotedCookieWithSpacesBeforeTheStatus",
                   Header(kQuoted) + QuotedRecord(kQuotedGoogle, "\"a=1; b=2; c=3\""), 1, 0, 1, 0,
                   1, 1687},
        RecordCase{"QuotedBaiduWithSpacesIsCounted", Header(kQuoted) + QuotedRecord(kQuotedBaidu),
                   1, 0, 0, 1, -1, -1},
        RecordCase{"DoubledQuotesInAUserAgent",
                   Header(kQuoted) +
                       QuotedRecord("\"Googlebot/2.1 \"\"smartphone\"\" (+http://x)\""),
                   1, 0, 1, 0, 1, 1687},
        // One field more than the names: every field after the extra one would be misread.
        RecordCase{"OneFieldTooMany", Header(kIis10) + Record(kIis10, {{"sc-status", "200 7"}}),
                   1, 1, 0, 0, -1, -1},
        RecordCase{"UnquotedAgentWithSpaces",
                   Header(kIis10) +
                       Record(kIis10, {{"cs(User-Agent)", "Mozilla/5.0 (compatible; Googlebot/2.1)"}}),
                   1, 1, 0, 0, -1, -1},
        // Too few fields, and the token stands past where the last name's field would be when
        // the quoted agent is cut at its spaces: today's reader lost it without a count.
        RecordCase{"TooFewFieldsTokenPastTheLastName",
                   Header(kQuoted) + QuotedRecord(kQuotedGoogle, "\"-\"", "200 27028"), 1, 1, 0, 0,
                   -1, -1},
        RecordCase{"TooFewFieldsPlain",
                   Header(kIis10) + "2026-12-01 08:00:00 10.0.0.4 GET / - 443 - 66.249.66.1 "
                                    "Googlebot/2.1\r\n",
                   1, 1, 0, 0, -1, -1},
        // A directive with no names: no record can be read under it.
        RecordCase{"EmptyFieldsDirective", "#Fields:\r\n" + Record(kIis10), 1, 1, 0, 0, -1, -1},
        RecordCase{"BrowserWithWrongCountIsNoConcern",
                   Header(kIis10) + Record(kIis75, {{"cs(User-Agent)", "Firefox 1"}}) +
                       Record(kIis10),
                   2, 0, 1, 0, 1, 10}),
    CaseName<RecordCase>);

// ---- IIS Advanced Logging ------------------------------------------------------------------

struct AdvancedCase {
    const char* name;
    std::string text;
    int tzMinutes;
    std::int64_t lines;
    std::string dayHour;  // the one hour slot of the Googlebot hits; "" for none (undated)
    std::int64_t localTimeHits;
    std::optional<double> meanMs;  // none: not logged or no values
    std::string address;           // of the Googlebot hits
};

class AdvancedLogging : public ::testing::TestWithParam<AdvancedCase> {};

TEST_P(AdvancedLogging, HabitsAreRead) {
    const AdvancedCase& c = GetParam();
    SummaryOptions options;
    options.tzOffsetMinutes = c.tzMinutes;
    const Summary summary = SummarizeText(c.text, options);
    EXPECT_EQ(summary.lines, c.lines);
    EXPECT_EQ(summary.malformed, 0);
    EXPECT_TRUE(summary.notLogs.empty());
    EXPECT_EQ(summary.localTimeHits, c.localTimeHits);
    const EngineSummary& google = Engine(summary, "Googlebot");
    EXPECT_EQ(google.hits, 1);
    if (c.dayHour.empty())
        EXPECT_EQ(google.undated, 1);
    else
        EXPECT_EQ(google.byDayHour, (std::map<std::string, std::int64_t>{{c.dayHour, 1}}));
    ASSERT_TRUE(google.timeTaken) << "time-taken is logged";
    if (c.meanMs) {
        EXPECT_EQ(google.timeTaken->count, 1);
        EXPECT_EQ(google.timeTaken->mean, *c.meanMs);
    } else {
        EXPECT_EQ(google.timeTaken->count, 0);
        // No values: JSON says null, never a mean of 0; the text says not logged.
        const nlohmann::ordered_json json = SummaryToJson(summary)["engines"][1]["time_taken_ms"];
        EXPECT_TRUE(json["mean"].is_null()) << json.dump();
        EXPECT_TRUE(json["p95"].is_null()) << json.dump();
        EXPECT_NE(SummaryToText(summary).find("Time taken:  not logged"), std::string::npos);
    }
    EXPECT_EQ(google.ipHits, (std::unordered_map<std::string, std::int64_t>{{c.address, 1}}));
}

constexpr std::string_view kAdvanced =
    "date-local time-local s-computername c-ip cs-method cs-uri-stem cs(User-Agent) sc-status "
    "TimeTakenMS";

std::string AdvancedHeader() {
    return "#Software: IIS Advanced Logging Module\r\n#Version: 1.0\r\n"
           "#Start-Date: 2026-12-01 00:00:00.000\r\n#Fields: " +
           std::string(kAdvanced) + "\r\n";
}

const std::string kAdvancedRecord =
    "2026-12-01 23:15:32.546 \"WEB1\" \"66.249.66.1\" \"GET\" \"/a\" " +
    std::string(kQuotedGoogle) + " 200 1687\r\n";

INSTANTIATE_TEST_SUITE_P(
    Logs, AdvancedLogging,
    ::testing::Values(
        // Local date and time with milliseconds, not shifted by the offset; TimeTakenMS; a quoted
        // c-ip; #Start-Date and #End-Date; a line of only spaces.
        AdvancedCase{"WholeLogAtPlusEight",
                     AdvancedHeader() + kAdvancedRecord + "      \r\n#End-Date: 2026-12-01 23:59:59.999\r\n",
                     480, 1, "2026-12-01 23", 1, 1687, "66.249.66.1"},
        AdvancedCase{"TimeTakenMsIsTimeTaken",
                     Header("date time c-ip cs(User-Agent) TimeTakenMS") +
                         "2026-12-01 08:00:00 66.249.66.1 Googlebot/2.1 31\r\n",
                     0, 1, "2026-12-01 08", 0, 31, "66.249.66.1"},
        // With UTC date and time in the block, the local ones are only more fields.
        AdvancedCase{"UtcDateAndTimeGoFirst",
                     Header("date-local time-local date time c-ip cs(User-Agent) time-taken") +
                         "2026-12-02 07:00:00 2026-12-01 23:00:00 66.249.66.1 Googlebot/2.1 5\r\n",
                     60, 1, "2026-12-02 00", 0, 5, "66.249.66.1"},
        AdvancedCase{"QuotedClientAddressBehindAProxy",
                     Header("date time c-ip cs(User-Agent) time-taken") +
                         "2026-12-01 08:00:00 \"66.249.66.9, 10.0.0.1\" \"Googlebot/2.1\" 5\r\n",
                     0, 1, "2026-12-01 08", 0, 5, "66.249.66.9"},
        AdvancedCase{"LinesOfSpacesAreNoRecords",
                     Header(kIis10) + " \r\n" + Record(kIis10, {{"time-taken", "7"}}) +
                         "                \r\n",
                     0, 1, "2026-12-01 08", 0, 7, "66.249.66.1"},
        AdvancedCase{"NoTimeTakenValues",
                     Header(kIis10) + Record(kIis10, {{"time-taken", "-"}}), 0, 1,
                     "2026-12-01 08", 0, std::nullopt, "66.249.66.1"}),
    CaseName<AdvancedCase>);

TEST(AdvancedLogging, TheTextHeaderSaysLocalTimesAreNotShifted) {
    SummaryOptions options;
    options.tzOffsetMinutes = 480;
    const Summary summary = SummarizeText(AdvancedHeader() + kAdvancedRecord, options);
    EXPECT_NE(SummaryToText(summary).find(
                  "1 hits logged in local time (date-local, time-local): not shifted by --tz"),
              std::string::npos)
        << SummaryToText(summary);
    EXPECT_EQ(SummaryToJson(summary)["local_time_hits"], 1);
}

// ---- Files that are not logs ---------------------------------------------------------------

struct SniffCase {
    const char* name;
    std::string start;
    std::optional<std::string_view> format;
};

std::string TarStart() {
    std::string bytes(512, '\0');
    bytes.replace(0, 14, "u_ex261201.log");
    bytes.replace(257, 6, std::string("ustar\0", 6));
    return bytes;
}

class ContainerSignatures : public ::testing::TestWithParam<SniffCase> {};

TEST_P(ContainerSignatures, AreToldByTheirFirstBytes) {
    const SniffCase& c = GetParam();
    EXPECT_EQ(SniffContainer(c.start), c.format);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ContainerSignatures,
    ::testing::Values(
        SniffCase{"Gzip", std::string("\x1F\x8B\x08\x00\x00\x00\x00\x00", 8), "gzip"},
        SniffCase{"Zip", "PK\x03\x04\x14\x00", "zip"},
        SniffCase{"EmptyZip", "PK\x05\x06", "zip"},
        SniffCase{"Bzip2", "BZh91AY&SY", "bzip2"},
        SniffCase{"Xz", std::string("\xFD" "7zXZ\x00\x00", 7), "xz"},
        SniffCase{"SevenZip", "7z\xBC\xAF\x27\x1C\x00\x04", "7z"},
        SniffCase{"Zstd", "\x28\xB5\x2F\xFD\x24", "zstd"},
        SniffCase{"Tar", TarStart(), "tar"},
        SniffCase{"Log", Header(kIis10) + Record(kIis10), std::nullopt},
        SniffCase{"Empty", "", std::nullopt},
        SniffCase{"GzipCutShort", "\x1F", std::nullopt},
        SniffCase{"WordStartingLikeBzip2", "BZh is not a block size", std::nullopt},
        SniffCase{"TextStartingWithPK", "PK fields\r\n", std::nullopt},
        SniffCase{"UstarElsewhere", "ustar" + std::string(300, 'x'), std::nullopt},
        SniffCase{"Png", "\x89PNG\r\n\x1A\n", std::nullopt}),
    CaseName<SniffCase>);

class FileFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrova-reading-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Write(const std::string& name, const std::string& bytes) const {
        const std::string path = dir_ + "/" + name;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    std::string dir_;
};

using CompressedFiles = FileFixture;

TEST_F(CompressedFiles, AreRefusedNamingTheirFormatBeforeAnyLineIsRead) {
    // The body holds crawler records, so a file read as text would give hits.
    const std::string body = Header(kIis10) + Record(kIis10) + Record(kIis10);
    const std::vector<std::pair<std::string, std::string>> files = {
        {"u_ex261201.log.gz", std::string("\x1F\x8B\x08\x00", 4) + body},
        {"logs.zip", "PK\x03\x04" + body},
        {"u_ex261201.log.bz2", "BZh9" + body},
        {"logs.tar", TarStart() + body},
    };
    for (const auto& [name, bytes] : files) {
        const std::string path = Write(name, bytes);
        Summarizer summarizer;
        try {
            summarizer.AddFile(path);
            ADD_FAILURE() << name << " was read";
        } catch (const RunTimeError& e) {
            const std::string format(*SniffContainer(bytes));
            EXPECT_EQ(std::string(e.what()),
                      "Cannot read file \"" + path + "\". It is a " + format + " file, not a text log");
        }
        const Summary summary = summarizer.Finish();
        EXPECT_EQ(summary.files, 0) << name;
        EXPECT_EQ(summary.lines, 0) << name;
        EXPECT_EQ(TotalHits(summary), 0) << name;
    }
    // A short file is sniffed too, and a log shorter than a signature's place is read.
    const std::string gzipShort = Write("short.gz", std::string("\x1F\x8B", 2));
    Summarizer summarizer;
    EXPECT_THROW(summarizer.AddFile(gzipShort), RunTimeError);
    summarizer.AddFile(Write("u_ex261202.log", Record(kIis75)));
    EXPECT_EQ(Engine(summarizer.Finish(), "Googlebot").hits, 1);
}

struct LogLikeCase {
    const char* name;
    std::string bytes;
    bool notALog;
    std::int64_t lines;     // of NotALog, when it is not a log
    std::int64_t logLines;  // the same
    // Googlebot hits of the file: a crawler record of its block counts even in a file that is
    // no log (only records whose fields match their names are ever counted).
    std::int64_t googleHits = 0;
};

std::string Picture() {
    // A PNG's signature and chunks: binary, with a few line breaks and NULs by chance, and a
    // crawler's name in a text chunk.
    std::string bytes = "\x89PNG\r\n\x1A\n";
    static constexpr char header[] = "\0\0\0\rIHDR\0\0\x01\xF4\0\0\x01\xF4\x08\x06\0\0\0";
    bytes.append(header, sizeof header - 1);
    static constexpr char text[] = "tEXtComment\0Googlebot was here\n";
    bytes.append(text, sizeof text - 1);
    for (int i = 0; i < 400; ++i) bytes += static_cast<char>((i * 37 + 11) % 256);
    return bytes;
}

class LogLikeness : public ::testing::TestWithParam<LogLikeCase> {};

TEST_P(LogLikeness, FewerThanHalfOfTheLinesOfTheirBlockIsNoLog) {
    const LogLikeCase& c = GetParam();
    Summarizer summarizer;
    summarizer.AddText(Record(kIis75));  // a good input before
    summarizer.AddBytes(c.bytes);
    const Summary summary = summarizer.Finish();
    ASSERT_EQ(summary.notLogs.size(), c.notALog ? 1u : 0u);
    if (!c.notALog) return;
    const NotALog& input = summary.notLogs[0];
    EXPECT_EQ(input.input, 1u);
    if (c.lines >= 0) {
        EXPECT_EQ(input.lines, c.lines);
    }
    EXPECT_EQ(input.logLines, c.logLines);
    // Its lines are neither records nor malformed ones: only the good input's record is.
    EXPECT_EQ(summary.lines, 1);
    EXPECT_EQ(summary.malformed, 0);
    EXPECT_EQ(Engine(summary, "Googlebot").hits, 1 + c.googleHits);
    const nlohmann::ordered_json json = SummaryToJson(summary);
    EXPECT_EQ(json["not_logs"].size(), 1u);
    EXPECT_EQ(json["not_logs"][0]["lines"], input.lines);
    EXPECT_EQ(json["not_logs"][0]["log_lines"], c.logLines);
}

std::string Prose() {
    return "Release notes\r\n\r\nThis version reads logs faster.\r\nGooglebot and bingbot are "
           "counted.\r\n#1 thing to know: nothing.\r\n";
}

INSTANTIATE_TEST_SUITE_P(
    Files, LogLikeness,
    ::testing::Values(
        LogLikeCase{"Picture", Picture(), true, -1, 0},
        LogLikeCase{"Prose", Prose(), true, 4, 0},
        // Exactly half: still a log.
        LogLikeCase{"HalfDamaged",
                    Header(kIis10) + Record(kIis10) + "junk\r\njunk\r\njunk\r\njunk\r\njunk\r\n",
                    false, 0, 0},
        LogLikeCase{"MoreThanHalfDamaged",
                    Header(kIis10) + Record(kIis10) + "junk\r\njunk\r\njunk\r\njunk\r\njunk\r\nx\r\n",
                    true, 11, 5, 1},
        // #Start-Date and #End-Date are directives of the format like #Date.
        LogLikeCase{"StartAndEndDateDirectives",
                    "#Start-Date: 2026-12-01 00:00:00\r\n#End-Date: 2026-12-01 23:59:59\r\n"
                    "#Fields: date time c-ip\r\nx\r\ny\r\nz\r\n",
                    false, 0, 0},
        LogLikeCase{"CommentsAreNoDirectives", "# a\r\n# b\r\n# c\r\n#Version: 1.0\r\n", true, 4,
                    1},
        LogLikeCase{"QuotedRecordsCountAsTheirBlock",
                    Header(kQuoted) + "x\r\n" + QuotedRecord("\"Firefox 1 2 3\"") +
                        QuotedRecord("\"Firefox 1 2 3\"") + "y\r\nz\r\nw\r\nv\r\nu\r\n",
                    false, 0, 0},
        LogLikeCase{"EmptyFile", "", false, 0, 0},
        LogLikeCase{"OnlySpaces", "   \r\n \r\n", false, 0, 0}),
    CaseName<LogLikeCase>);

// ---- The IIS log files of a folder ---------------------------------------------------------

using LogFolders = FileFixture;

TEST_F(LogFolders, HoldTheirIisLogsAndArchivesInDateOrderSubfoldersToo) {
    for (const std::string name :
         {"W3SVC2/u_ex261202.log", "W3SVC1/u_ex261202.log", "W3SVC1/u_ex261201.log",
          "u_ex2612010900.log", "ex261130.log", "u_extend261203.log", "W3SVC1/u_ex261204_x.log",
          "custom_x.log", "U_EX261129.LOG", "notes.txt", "u_ex261201.log.gz", "u_ex261201.txt",
          "access.log", "W3SVC1/ex.log", "2026-11.ZIP", "W3SVC1/u_ex261203.log.bz2", "old.tar",
          "photo.png", "u_ex261206.7z", "u_ex261207.log.xz", "logs.tgz"})
        Write(name, "x\n");
    std::filesystem::create_directories(dir_ + "/u_ex261205.log");  // a folder is no file
    std::vector<std::string> got;
    for (const std::string& path : IisLogFilesOf(dir_)) got.push_back(path.substr(dir_.size() + 1));
    // Archives beside the logs, by the date of their names too.
    EXPECT_EQ(got, (std::vector<std::string>{
                       "U_EX261129.LOG", "ex261130.log", "W3SVC1/u_ex261201.log",
                       "u_ex261201.log.gz", "u_ex2612010900.log", "W3SVC1/u_ex261202.log",
                       "W3SVC2/u_ex261202.log", "W3SVC1/u_ex261203.log.bz2", "u_extend261203.log",
                       "W3SVC1/u_ex261204_x.log", "u_ex261206.7z", "u_ex261207.log.xz",
                       "2026-11.ZIP", "custom_x.log", "W3SVC1/ex.log", "logs.tgz", "old.tar"}));
    EXPECT_THROW(IisLogFilesOf(dir_ + "/none"), RunTimeError);
}

}  // namespace
}  // namespace kestrova::insight
