// Archives and compressed logs: each written in the test by libarchive's writer, summarised
// member by member and compared with the summary of the same logs unpacked; members that are not
// logs, encrypted, packed by an unknown method or damaged; progress in unpacked bytes and a
// cancel inside a member.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <tuple>

#include "ArchiveFeed.h"
#include "Sniff.h"
#include "DnsmasqFixture.h"
#include "FileFeed.h"
#include "RunTimeError.h"
#include "Summary.h"
#include "summary_cases.h"
#include "SummaryReport.h"
#include "archive_fixtures.h"
#include "summary_fixtures.h"

namespace kestrova::insight {
namespace {

using namespace kestrova::insight::testing;
using Outcome = ArchiveMember::Outcome;

// The counts of a summary, its time aside.
nlohmann::ordered_json Counts(const Summary& summary) {
    nlohmann::ordered_json json = SummaryToJson(summary);
    json.erase("seconds");
    return json;
}

using testing::PrintTo;

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A day of crawler visits and browser hits; `records` of them, so a day can span many pieces.
std::string Day(int day, std::size_t records, bool utf8Mark = false) {
    const std::string date = "2026-12-0" + std::to_string(day);
    std::string text = utf8Mark ? "\xEF\xBB\xBF" : "";
    text += Header(kIis10);
    const std::string_view agents[] = {kGoogleUa, kBaiduUa, kBingUa, kBrowserUa};
    for (std::size_t i = 0; i < records; ++i)
        text += Record(kIis10, {{"date", date},
                                {"time", (i % 24 < 10 ? "0" : "") + std::to_string(i % 24) + ":0" +
                                             std::to_string(i % 10) + ":00"},
                                {"cs-uri-stem", "/news/" + std::to_string(i % 97) + ".html"},
                                {"c-ip", "66.249.66." + std::to_string(i % 200)},
                                {"cs(User-Agent)", std::string(agents[(i + day) % 4])},
                                {"sc-status", i % 13 == 0 ? "404" : "200"},
                                {"time-taken", std::to_string(i % 321)}});
    return text;
}

class Archives : public ::testing::Test {
  protected:
    std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }
    std::string Write(const std::string& name, const std::string& bytes) {
        return dir_.Write(name, bytes);
    }
    // The summary of the logs unpacked, each a file of its own in the member's folders (a
    // W3SVC<n> folder names the site of its records as it does in the archive).
    Summary Unpacked(const std::vector<PackedFile>& files) {
        Summarizer summarizer;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::size_t slash = files[i].name.rfind('/');
            const std::string folder = "plain" + std::to_string(i) + "/" +
                                       (slash == std::string::npos ? "" : files[i].name.substr(0, slash));
            std::filesystem::create_directories(Path(folder));
            summarizer.AddFile(Write(folder + "/plain.log", files[i].bytes));
        }
        return summarizer.Finish();
    }

    test::TempDir dir_;
};

std::vector<std::string> Names(const std::vector<ArchiveMember>& members, Outcome outcome) {
    std::vector<std::string> names;
    for (const ArchiveMember& member : members)
        if (member.outcome == outcome) names.push_back(member.name);
    return names;
}

struct FormatCase {
    const char* name;
    const char* file;    // the archive's file name
    const char* format;  // libarchive writer
    const char* filter;
    bool big;  // a day of some 20 MB: many pieces, the queue full
};

class ArchiveFormats : public Archives, public ::testing::WithParamInterface<FormatCase> {};

// Every log member is an input of its own, counted as the same log unpacked; the members come
// in order with their names.
TEST_P(ArchiveFormats, SummaryEqualsTheLogsUnpacked) {
    const FormatCase& c = GetParam();
    const std::string format = c.format;
    std::vector<PackedFile> days = {{"W3SVC1/u_ex261201.log", Day(1, 300)},
                                    {"W3SVC1/u_ex261202.log", Day(2, c.big ? 110000 : 500, true)},
                                    {"W3SVC1/u_ex261203.log", Day(3, 40)}};
    if (format == "raw") {  // one stream, no member names: no folder either
        days.resize(1);
        days[0].name = "u_ex261201.log";
    }
    std::vector<PackedFile> packed = days;
    if (format != "raw") packed.insert(packed.begin(), {"W3SVC1/", ""});
    const std::string archive = Path(c.file);
    WriteArchive(archive, c.format, c.filter, packed);

    Summarizer summarizer;
    std::vector<std::string> announced;
    const auto members = summarizer.AddSource(
        archive, {}, [&](const std::string& name) { announced.push_back(name); });
    const Summary summary = summarizer.Finish();

    std::vector<std::string> expected;
    for (const PackedFile& day : days)
        expected.push_back(format == "raw" ? archive : archive + ":" + day.name);
    EXPECT_EQ(Names(members, Outcome::Read), expected);
    ASSERT_EQ(members.size(), expected.size());  // the folder is no member
    EXPECT_EQ(announced, expected);
    EXPECT_EQ(members[0].bytes, days[0].bytes.size());
    EXPECT_EQ(Counts(summary), Counts(Unpacked(days)));
    EXPECT_GT(summary.lines, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ArchiveFormats,
    ::testing::Values(FormatCase{"MonthZip", "2026-12.zip", "zip", "", true},
                      FormatCase{"TarGz", "2026-12.tar.gz", "pax", "gzip", true},
                      FormatCase{"Tar", "2026-12.tar", "pax", "", false},
                      FormatCase{"SevenZip", "2026-12.7z", "7zip", "", false},
                      FormatCase{"Gzip", "u_ex261201.log.gz", "raw", "gzip", false},
                      FormatCase{"Bzip2", "u_ex261201.log.bz2", "raw", "bzip2", false},
                      FormatCase{"Xz", "u_ex261201.log.xz", "raw", "xz", false},
                      FormatCase{"Zstd", "u_ex261201.log.zst", "raw", "zstd", false}),
    CaseName<FormatCase>);

// A gzip per day, several in one summary, with a big one spanning many pieces, and one that
// starts with NULs as a log does that IIS was writing when the server stopped (blocks of NULs
// are also how a tar ends: it is still read as a log).
TEST_F(Archives, AGzipPerDayAddsUpAsTheDays) {
    const std::vector<PackedFile> days = {{"d1", Day(1, 200)},
                                          {"d2", Day(2, 110000)},
                                          {"d3", Day(3, 70, true)},
                                          {"d4", std::string(4096, '\0') + Day(4, 50)}};
    Summarizer summarizer;
    for (std::size_t i = 0; i < days.size(); ++i) {
        const std::string gz = Path("u_ex26120" + std::to_string(i + 1) + ".log.gz");
        WriteArchive(gz, "raw", "gzip", {days[i]});
        const auto members = summarizer.AddSource(gz);
        ASSERT_EQ(members.size(), 1u);
        EXPECT_EQ(members[0].outcome, Outcome::Read) << members[0].message;
        EXPECT_EQ(members[0].name, gz);
        const auto sources = ListSources(gz);
        ASSERT_EQ(sources.size(), 1u);
        EXPECT_EQ(sources[0].name, gz);
    }
    EXPECT_EQ(Counts(summarizer.Finish()), Counts(Unpacked(days)));
}

// Only members named as logs are read; the others are listed as skipped, folders not at all.
TEST_F(Archives, MembersThatAreNotLogsAreSkipped) {
    const std::vector<PackedFile> logs = {{"W3SVC1/u_ex261201.log", Day(1, 50)},
                                          {"W3SVC2/ex261202.LOG", Day(2, 50)},
                                          {"old/u_extend1", Day(3, 20)},
                                          {"site_x.log", Day(4, 20)}};
    std::vector<PackedFile> packed = {
        {"W3SVC1/", ""}, {"readme.txt", "Logs of December\r\n"}, {"W3SVC1/stats.csv", Day(1, 5)}};
    packed.insert(packed.end(), logs.begin(), logs.end());
    const std::string zip = Path("month.zip");
    WriteArchive(zip, "zip", "", packed);

    Summarizer summarizer;
    const auto members = summarizer.AddSource(zip);
    EXPECT_EQ(Names(members, Outcome::Skipped),
              (std::vector<std::string>{zip + ":readme.txt", zip + ":W3SVC1/stats.csv"}));
    for (const ArchiveMember& member : members)
        if (member.outcome == Outcome::Skipped) {
            EXPECT_EQ(member.message, "not a log");
        }
    EXPECT_EQ(Names(members, Outcome::Read).size(), logs.size());
    EXPECT_EQ(Counts(summarizer.Finish()), Counts(Unpacked(logs)));

    const auto sources = ListSources(zip);
    std::vector<std::string> listed;
    for (const SourceName& source : sources)
        listed.push_back(source.name + (source.log ? "" : " (skipped)"));
    EXPECT_EQ(listed, (std::vector<std::string>{
                          zip + ":readme.txt (skipped)", zip + ":W3SVC1/stats.csv (skipped)",
                          zip + ":W3SVC1/u_ex261201.log", zip + ":W3SVC2/ex261202.LOG",
                          zip + ":old/u_extend1", zip + ":site_x.log"}));
    EXPECT_EQ(sources[2].size, logs[0].bytes.size());
    const std::string plain = Write("u_ex261205.log", Day(5, 3));
    ASSERT_EQ(ListSources(plain).size(), 1u);
    EXPECT_EQ(ListSources(plain)[0].name, plain);
}

TEST(LogNames, ByExtensionOrIisPrefix) {
    for (const char* name :
         {"u_ex261201.log", "W3SVC1/u_ex26120108.log", "EX261201.LOG", "a\\b\\u_extend12.log",
          "extend3", "u_ex2612", "site_x.log", "access.log"})
        EXPECT_TRUE(IsLogName(name)) << name;
    for (const char* name : {"readme.txt", "example.txt", "export.csv", "u_ex.txt", "log", ".log",
                             "logs/", "W3SVC1/catalog", "a.log.txt"})
        EXPECT_FALSE(IsLogName(name)) << name;
}

// The first bytes of each format, and texts that only start like one.
TEST(Containers, AreToldByTheirFirstBytes) {
    using namespace std::string_literals;
    using namespace std::string_view_literals;
    std::string tar(512, '\0');
    tar.replace(257, 6, "ustar\0"sv);
    const std::pair<std::string, std::optional<std::string_view>> cases[] = {
        {"PK\x03\x04\x14\x00"s, "zip"},
        {"PK\x05\x06"s + std::string(18, '\0'), "zip"},
        {"\x1F\x8B\x08\x00"s, "gzip"},
        {"BZh91AY&SY"s, "bzip2"},
        {"BZh9\x17\x72\x45\x38\x50\x90"s, "bzip2"},
        {"\xFD"
         "7zXZ\x00\x00"s,
         "xz"},
        {"\x28\xB5\x2F\xFD"s, "zstd"},
        {"7z\xBC\xAF\x27\x1C\x00\x04"s, "7z"},
        {tar, "tar"},
        {"#Software: Microsoft Internet Information Services 10.0\r\n"s, std::nullopt},
        {"BZh is how this line starts\r\n"s, std::nullopt},
        {"PK"s, std::nullopt},
        {""s, std::nullopt},
        {"\xEF\xBB\xBF#Fields: date time\r\n"s, std::nullopt},
        {tar.substr(0, 260), std::nullopt},
    };
    for (const auto& [bytes, format] : cases) EXPECT_EQ(SniffContainer(bytes), format) << bytes;
}

// An encrypted member is an error naming the archive and the member; the others count.
TEST_F(Archives, AnEncryptedMemberFailsAndTheOthersCount) {
    const std::vector<PackedFile> logs = {{"W3SVC1/u_ex261201.log", Day(1, 80)},
                                          {"W3SVC1/u_ex261203.log", Day(3, 60)}};
    const std::string zip = Path("month.zip");
    WriteArchive(zip, "zip", "", {logs[0], {"W3SVC1/u_ex261202.log", Day(2, 70), true}, logs[1]});

    Summarizer summarizer;
    const auto members = summarizer.AddSource(zip);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[1].outcome, Outcome::Failed);
    EXPECT_EQ(members[1].message,
              "Cannot read \"" + zip + ":W3SVC1/u_ex261202.log\". The member is encrypted");
    EXPECT_EQ(Names(members, Outcome::Read).size(), 2u);
    EXPECT_EQ(Counts(summarizer.Finish()), Counts(Unpacked(logs)));
}

// A zip member packed by a method libarchive does not unpack: the method is named.
TEST_F(Archives, AnUnknownMethodFailsAndTheOthersCount) {
    const std::vector<PackedFile> logs = {{"u_ex261201.log", Day(1, 80)},
                                          {"u_ex261203.log", Day(3, 60)}};
    const std::string zip = Path("month.zip");
    WriteArchive(zip, "zip", "", {logs[0], {"u_ex261202.log", Day(2, 70)}, logs[1]},
                 "zip:compression=store");
    // Method 19 (IBM LZ77 z) in the member's local header and in its directory entry.
    std::string bytes = ReadBytes(zip);
    std::size_t patched = 0;
    for (std::size_t at = bytes.find("u_ex261202.log"); at != std::string::npos;
         at = bytes.find("u_ex261202.log", at + 1)) {
        // The name follows the fixed part: 30 bytes of a local header, 46 of a directory entry.
        for (const auto& [mark, fixed, method] :
             {std::tuple<std::string_view, std::size_t, std::size_t>{"PK\x03\x04", 30, 8},
              std::tuple<std::string_view, std::size_t, std::size_t>{"PK\x01\x02", 46, 10}}) {
            if (at >= fixed && bytes.compare(at - fixed, 4, mark) == 0) {
                bytes[at - fixed + method] = 19;
                bytes[at - fixed + method + 1] = 0;
                ++patched;
            }
        }
    }
    ASSERT_EQ(patched, 2u);
    Write("month.zip", bytes);

    Summarizer summarizer;
    const auto members = summarizer.AddSource(zip);
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[1].outcome, Outcome::Failed);
    EXPECT_NE(members[1].message.find("Cannot read \"" + zip + ":u_ex261202.log\". "),
              std::string::npos);
    EXPECT_NE(members[1].message.find("compression method"), std::string::npos)
        << members[1].message;
    EXPECT_EQ(Counts(summarizer.Finish()), Counts(Unpacked(logs)));
}

// A gzip cut short: the records before the cut count, the member is reported as cut short with
// the bytes read, and the last line, cut in two, is not counted.
TEST_F(Archives, ATruncatedGzipCountsTheRecordsBeforeTheCut) {
    const std::string day = Day(1, 60000);
    const std::string gz = Path("u_ex261201.log.gz");
    WriteArchive(gz, "raw", "gzip", {{"d", day}});
    const std::string whole = ReadBytes(gz);
    Write("u_ex261201.log.gz", whole.substr(0, whole.size() * 6 / 10));

    Summarizer summarizer;
    const auto members = summarizer.AddSource(gz);
    const Summary summary = summarizer.Finish();
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].outcome, Outcome::CutShort);
    EXPECT_GT(members[0].bytes, 0u);
    EXPECT_LT(members[0].bytes, day.size());
    EXPECT_EQ(members[0].message.rfind("Cannot read \"" + gz + "\". Cut short after " +
                                           std::to_string(members[0].bytes) + " bytes (",
                                       0),
              0u)
        << members[0].message;
    // The lines before the last break within the bytes read, less the four header lines.
    const std::string_view read = std::string_view(day).substr(0, members[0].bytes);
    const auto records = static_cast<std::int64_t>(
        std::count(read.begin(), read.begin() + static_cast<std::ptrdiff_t>(read.rfind('\n')),
                   '\n') +
        1 - 4);
    EXPECT_EQ(summary.lines, records);
    EXPECT_EQ(summary.malformed, 0);
}

struct DamageCase {
    const char* name;
    // Where 64 bytes are flipped: per mille of the way from the second member's name to the
    // third's, and bytes after that.
    std::size_t perMille, bytes;
    Outcome outcome;  // of the second member
};

class DamagedZip : public Archives, public ::testing::WithParamInterface<DamageCase> {};

// A zip member whose packed data is damaged: cut short when some of it was read, failed when
// none; the members after it still count, also when libarchive's reader can go no further
// (a damaged deflate stream at the start) and a fresh one has to be moved past the damage.
TEST_P(DamagedZip, DoesNotStopTheOtherMembers) {
    const DamageCase& c = GetParam();
    const std::vector<PackedFile> days = {{"u_ex261201.log", Day(1, 90)},
                                          {"u_ex261202.log", Day(2, 60000)},
                                          {"u_ex261203.log", Day(3, 70)}};
    const std::string zip = Path("month.zip");
    WriteArchive(zip, "zip", "", days);
    std::string bytes = ReadBytes(zip);
    const std::size_t second = bytes.find("u_ex261202.log");
    const std::size_t third = bytes.find("u_ex261203.log");
    ASSERT_NE(third, std::string::npos);
    ASSERT_LT(second, third);
    const std::size_t from = second + (third - second) * c.perMille / 1000 + c.bytes;
    for (std::size_t at = from; at < from + 64; ++at) bytes[at] = static_cast<char>(~bytes[at]);
    Write("month.zip", bytes);

    Summarizer summarizer;
    const auto members = summarizer.AddSource(zip);
    const Summary summary = summarizer.Finish();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].outcome, Outcome::Read);
    EXPECT_EQ(members[1].outcome, c.outcome) << members[1].message;
    EXPECT_EQ(members[1].message.rfind("Cannot read \"" + zip + ":u_ex261202.log\". ", 0), 0u)
        << members[1].message;
    EXPECT_EQ(members[2].outcome, Outcome::Read) << members[2].message;
    // Days 1 and 3 are counted in full: their hits per day are those of the plain logs.
    const Summary plain = Unpacked({days[0], days[2]});
    for (std::size_t e = 0; e < summary.engines.size(); ++e) {
        for (const char* day : {"2026-12-01", "2026-12-03"}) {
            const auto& got = summary.engines[e].byDay;
            const auto& want = plain.engines[e].byDay;
            EXPECT_EQ(got.count(day) ? got.at(day) : 0, want.count(day) ? want.at(day) : 0) << day;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Places, DamagedZip,
                         ::testing::Values(DamageCase{"Middle", 500, 0, Outcome::CutShort},
                                           // The deflate data's first block: a fatal error.
                                           DamageCase{"Start", 0, 214, Outcome::Failed}),
                         CaseName<DamageCase>);

// A line of no break longer than kLongestLine is read in parts, each a line of its own, in an
// archive member as in a plain file; the records after it count.
TEST_F(Archives, ALineLongerThanTheLongestIsReadInParts) {
    std::string log = Header(kIis10);
    log += std::string(kLongestLine * 2 + 1000, 'A') + "\r\n";
    log += Day(1, 30).substr(Header(kIis10).size());
    const std::string gz = Path("u_ex261201.log.gz");
    WriteArchive(gz, "raw", "gzip", {{"d", log}});

    Summarizer summarizer;
    const auto members = summarizer.AddSource(gz);
    ASSERT_EQ(members.size(), 1u);
    EXPECT_EQ(members[0].outcome, Outcome::Read);
    const Summary summary = summarizer.Finish();
    // Two or three parts, as the reads bring the line's end: never one line of 32 MiB.
    EXPECT_GE(summary.lines, 2 + 30);
    EXPECT_LE(summary.lines, 3 + 30);
    const Summary day = Unpacked({{"d", Day(1, 30)}});
    for (std::size_t e = 0; e < summary.engines.size(); ++e)
        EXPECT_EQ(summary.engines[e].hits, day.engines[e].hits);
    EXPECT_EQ(Counts(summary), Counts(Unpacked({{"d", log}})));
}

struct ProgressCase {
    const char* name;
    const char* file;
    const char* format;
    const char* filter;
    bool utf8Mark;  // pieces after the first then start with a mark of their own
};

class ArchiveProgress : public Archives, public ::testing::WithParamInterface<ProgressCase> {};

// Progress counts the unpacked bytes of each member, up to its size; a cancel inside a member
// stops the reading there (the unpacking thread with it).
TEST_P(ArchiveProgress, CountsUnpackedBytesAndCancelsInsideAMember) {
    const ProgressCase& c = GetParam();
    const std::string day = Day(2, 120000, c.utf8Mark);  // some 22 MB: pieces of 8 MB
    const std::string archive = Path(c.file);
    WriteArchive(archive, c.format, c.filter, {{"u_ex261202.log", day}});

    std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
    {
        Summarizer summarizer;
        summarizer.AddSource(archive, [&](std::uint64_t done, std::uint64_t total) {
            reports.emplace_back(done, total);
            return true;
        });
    }
    ASSERT_GE(reports.size(), 3u);
    for (std::size_t i = 0; i < reports.size(); ++i) {
        if (i > 0) {
            EXPECT_GE(reports[i].first, reports[i - 1].first);
        }
        EXPECT_LE(reports[i].first, reports[i].second);
        // In all: the size the zip states; for a gzip, an estimate from the packed bytes read.
        EXPECT_GE(reports[i].second, day.size() * 9 / 10) << i;
        EXPECT_LE(reports[i].second, day.size() * 11 / 10) << i;
    }
    EXPECT_EQ(reports.back(), std::make_pair(std::uint64_t{day.size()}, std::uint64_t{day.size()}));

    Summarizer summarizer;
    std::uint64_t stoppedAt = 0;
    EXPECT_THROW(summarizer.AddSource(archive,
                                      [&](std::uint64_t done, std::uint64_t) {
                                          stoppedAt = done;
                                          return done == 0;
                                      }),
                 Cancelled);
    EXPECT_GT(stoppedAt, 0u);
    EXPECT_LT(stoppedAt, day.size());
    const Summary partial = summarizer.Finish();
    EXPECT_GT(partial.lines, 0);
    EXPECT_LT(partial.lines, 120000);
}

INSTANTIATE_TEST_SUITE_P(Formats, ArchiveProgress,
                         ::testing::Values(ProgressCase{"Zip", "m.zip", "zip", "", true},
                                           ProgressCase{"Gzip", "d.log.gz", "raw", "gzip", false}),
                         CaseName<ProgressCase>);

}  // namespace
}  // namespace kestrova::insight
