// The window's exports read back by real readers: CSV cells through Python's csv module, the
// IIS snippet through Python's XML parser, deny lists built from hostile client addresses.

#include "Exports.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "CliRun.h"
#include "DnsmasqFixture.h"

using namespace kestrova::insight;
using kestrova::test::Dnsmasq;
using kestrova::test::DnsmasqBinary;
using kestrova::test::ReadAll;
using kestrova::test::RunCli;
using kestrova::test::RunProgram;
using kestrova::test::RunResult;
using kestrova::test::TempDir;

namespace {

constexpr std::size_t Baidu = 0, Google = 1, Bing = 4;

// Runs `python3 -c script args...` without a shell; its standard output, or nullopt when it
// did not exit with 0 (its standard error then goes to the test's log).
std::optional<std::string> Python(const std::string& script, const std::vector<std::string>& args,
                                  const TempDir& dir) {
    std::vector<std::string> command = {"python3", "-c", script};
    command.insert(command.end(), args.begin(), args.end());
    const RunResult run = RunProgram(command, dir.path());
    if (run.exitCode != 0) {
        ADD_FAILURE() << "python3 failed: " << run.err;
        return std::nullopt;
    }
    return run.out;
}

struct CsvCase {
    const char* name;
    CsvCell cell;
    std::string written;   // the field's bytes in the file
    std::string readBack;  // what a CSV reader gives for it
};

const std::vector<CsvCase>& CsvCases() {
    static const std::vector<CsvCase> cases = {
        {"plain", "baiduspider", "baiduspider", "baiduspider"},
        {"status is not touched", "404", "404", "404"},
        {"formula", "=1+2", "'=1+2", "'=1+2"},
        {"command formula", "=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
        {"plus", "+SUM(A1)", "'+SUM(A1)", "'+SUM(A1)"},
        {"minus alone", "-", "'-", "'-"},
        {"negative number as text", "-5", "'-5", "'-5"},
        {"at", "@SUM(A1)", "'@SUM(A1)", "'@SUM(A1)"},
        {"tab", "\t=1", "'\t=1", "'\t=1"},
        {"carriage return", "\r=1", "\"'\r=1\"", "'\r=1"},
        {"formula sign later is fine", "a=1", "a=1", "a=1"},
        {"comma", "1.2.3.4, 5.6.7.8", "\"1.2.3.4, 5.6.7.8\"", "1.2.3.4, 5.6.7.8"},
        {"quotes", "say \"hi\"", "\"say \"\"hi\"\"\"", "say \"hi\""},
        {"line feed", "a\nb", "\"a\nb\"", "a\nb"},
        {"CR LF", "a\r\nb", "\"a\r\nb\"", "a\r\nb"},
        {"quoted formula", "=\"x\",y", "\"'=\"\"x\"\",y\"", "'=\"x\",y"},
        {"Chinese", "百度搜索 /中文.html", "百度搜索 /中文.html", "百度搜索 /中文.html"},
        {"empty", "", "", ""},
        {"invalid byte",
         "a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b",
         "a\uFFFDb"},
        {"overlong slash", "\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", "\uFFFD\uFFFD"},
        {"surrogate", "\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", "\uFFFD\uFFFD\uFFFD"},
        {"cut sequence", "\xE4\xB8", "\xEF\xBF\xBD", "\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
         "\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"number cell", CsvCell::Number(std::int64_t{-5}), "-5", "-5"},
        {"decimal cell", CsvCell::Number(-0.25, 2), "-0.25", "-0.25"},
    };
    return cases;
}

TEST(CsvExport, EachCellIsWrittenNeutralisedQuotedAndValid) {
    for (const CsvCase& c : CsvCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(CsvField(c.cell), c.written);
    }
}

TEST(CsvExport, DocumentHasAByteOrderMarkAndCrLfRows) {
    const std::vector<std::vector<std::string>> rows = {
        {"引擎", "抓取次数"}, {"百度搜索", "12"}, {}};
    EXPECT_EQ(CsvDocument(rows), "\xEF\xBB\xBF引擎,抓取次数\r\n百度搜索,12\r\n\r\n");
}

// One row per case and one row of all cases: Python's csv module must give back every cell.
TEST(CsvExport, PythonCsvReaderReadsBackEveryCell) {
    std::vector<std::vector<CsvCell>> rows;
    std::vector<CsvCell> all;
    nlohmann::json expected = nlohmann::json::array();
    nlohmann::json allExpected = nlohmann::json::array();
    for (const CsvCase& c : CsvCases()) {
        rows.push_back({CsvCell(c.name), c.cell});
        expected.push_back({c.name, c.readBack});
        all.push_back(c.cell);
        allExpected.push_back(c.readBack);
    }
    rows.push_back(all);
    expected.push_back(allExpected);

    TempDir dir;
    const std::string document = CsvDocument(rows);
    ASSERT_EQ(document.rfind("\xEF\xBB\xBF", 0), 0u);
    const std::string path = dir.Write("table.csv", document);
    // Strict UTF-8 decoding: an invalid byte in the file makes the script fail.
    const std::optional<std::string> out = Python(
        "import csv, json, sys\n"
        "with open(sys.argv[1], encoding='utf-8', newline='') as f:\n"
        "    text = f.read()\n"
        "assert text.startswith('\\ufeff')\n"
        "rows = list(csv.reader(text[1:].splitlines(keepends=True)))\n"
        "print(json.dumps(rows))\n",
        {path}, dir);
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(nlohmann::json::parse(*out), expected);
}

VerifyResult Result(std::size_t engine, std::string ip, std::int64_t hits, Verdict verdict) {
    VerifyResult r;
    r.engine = engine;
    r.ip = std::move(ip);
    r.hits = hits;
    r.verdict = verdict;
    return r;
}

// Fakes with every kind of c-ip a log can hold; more hits first in the listing.
std::vector<VerifyResult> HostileResults() {
    return {
        Result(Baidu, "garbage", 100, Verdict::Fake),
        Result(Google, "1.2.3.4, 5.6.7.8", 99, Verdict::Fake),
        Result(Google, "66.249.66.1\x1b[31m", 98, Verdict::Fake),
        Result(Google, "<add ipAddress=\"0.0.0.0\" allowed=\"true\" />", 97, Verdict::Fake),
        Result(Google, "\"&'<>", 96, Verdict::Fake),
        Result(Bing, "fe80::1%eth0", 95, Verdict::Fake),
        Result(Bing, "2001:4860:4801:10::1%25eth0", 94, Verdict::Fake),
        Result(Baidu, "10.0.0.1", 93, Verdict::Fake),  // not public: never a fake, never listed
        Result(Google, "garbage", 92, Verdict::Fake),  // rejected once
        Result(Google, "66.249.66.9", 50, Verdict::Fake),
        Result(Baidu, "::ffff:116.179.32.5", 40, Verdict::Fake),
        Result(Bing, "2001:4860:4801:0010:0000:0000:0000:0002", 30, Verdict::Fake),
        Result(Baidu, "66.249.66.9", 20, Verdict::Fake),  // the same address under another engine
        Result(Baidu, "116.179.32.5", 10, Verdict::Fake),
        Result(Google, "66.249.66.3", 500, Verdict::Verified),
        Result(Baidu, "220.181.108.4", 400, Verdict::Unverifiable),
    };
}

const std::vector<std::string> kListed = {"66.249.66.9", "116.179.32.5", "2001:4860:4801:10::2"};
const std::vector<std::string> kRejected = {"garbage",
                                            "1.2.3.4, 5.6.7.8",
                                            "66.249.66.1\x1b[31m",
                                            "<add ipAddress=\"0.0.0.0\" allowed=\"true\" />",
                                            "\"&'<>",
                                            "fe80::1%eth0",
                                            "2001:4860:4801:10::1%25eth0",
                                            "10.0.0.1"};

TEST(DenyList, OnlyWellFormedPublicFakeAddressesOnceEach) {
    const AddressList list = FakeAddressList(HostileResults());
    std::string expected;
    for (const std::string& address : kListed) expected += address + "\n";
    EXPECT_EQ(list.text, expected);
    EXPECT_EQ(list.rejected, kRejected);

    EXPECT_EQ(FakeAddressList({}).text, "");
    EXPECT_EQ(FakeAddressList({Result(Google, "66.249.66.3", 5, Verdict::Verified)}).text, "");
}

TEST(DenyList, IisSnippetIsValidXmlWithOneDenyEntryPerAddress) {
    TempDir dir;
    const char* const script =
        "import json, sys\n"
        "import xml.etree.ElementTree as ET\n"
        "root = ET.parse(sys.argv[1]).getroot()\n"
        "print(json.dumps([root.tag, root.attrib,\n"
        "                  [[e.tag, e.attrib] for e in root]]))\n";
    struct Case {
        const char* name;
        std::vector<VerifyResult> results;
        std::vector<std::string> addresses;
    };
    const std::vector<Case> cases = {
        {"hostile", HostileResults(), kListed},
        {"nothing fake", {Result(Google, "66.249.66.3", 5, Verdict::Verified)}, {}},
        {"only rejected", {Result(Google, "<x>&", 5, Verdict::Fake)}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const AddressList list = IisIpRestrictions(c.results);
        EXPECT_EQ(list.text.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n", 0), 0u);
        EXPECT_EQ(list.rejected, FakeAddressList(c.results).rejected);
        const std::optional<std::string> out =
            Python(script, {dir.Write("ipSecurity.xml", list.text)}, dir);
        ASSERT_TRUE(out.has_value());
        nlohmann::json entries = nlohmann::json::array();
        for (const std::string& address : c.addresses)
            entries.push_back({"add", {{"ipAddress", address}, {"allowed", "false"}}});
        const nlohmann::json expected = {"ipSecurity", {{"allowUnlisted", "true"}}, entries};
        EXPECT_EQ(nlohmann::json::parse(*out), expected);
    }
}

// kestrova-cli verify writing both deny-list forms from a log against a dnsmasq on loopback.
TEST(CliDenyLists, VerifyWritesThePlainListAndTheIisSnippet) {
    if (DnsmasqBinary().empty()) GTEST_SKIP() << "dnsmasq is not installed";
    TempDir dir;
    const Dnsmasq server({
        "local=/baidu.com/",
        "local=/example.net/",
        "ptr-record=75.108.181.220.in-addr.arpa,crawl-75.baidu.com",
        "address=/crawl-75.baidu.com/220.181.108.75",
        "ptr-record=6.108.181.220.in-addr.arpa,host-6.example.net",
        // Baidu promises reverse names only: an address without one is unverifiable, a foreign
        // name is fake.
        "ptr-record=7.108.181.220.in-addr.arpa,host-7.example.net",
    });
    const auto record = [](const std::string& ip) {
        return "2026-12-01 08:00:00 10.0.0.1 GET /a - 443 - " + ip +
               " Mozilla/5.0+(compatible;+Baiduspider/2.0) 200 0 0 15\n";
    };
    const std::string log = dir.Write(
        "u_ex261201.log",
        "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username "
        "c-ip cs(User-Agent) sc-status sc-substatus sc-win32-status time-taken\n" +
            record("220.181.108.75") + record("220.181.108.6") + record("::ffff:220.181.108.6") +
            record("220.181.108.7") + record("evil\x1b[2J"));
    const std::vector<std::string> env = {"XDG_CACHE_HOME=" + dir.path() + "/cache",
                                          "HOME=" + dir.path()};
    const auto run = [&](const std::vector<std::string>& args) {
        std::vector<std::string> all = {"verify", "--no-cache", "--dns-server", server.server()};
        all.insert(all.end(), args.begin(), args.end());
        return RunCli(all, dir.path(), &env);
    };

    const std::string plain = dir.path() + "/deny.txt", iis = dir.path() + "/deny.xml";
    const RunResult done = run({"--deny-list", plain, "--iis-deny", iis, log});
    ASSERT_EQ(done.exitCode, 0) << done.err;
    EXPECT_EQ(ReadAll(plain), "220.181.108.6\n220.181.108.7\n");
    EXPECT_EQ(ReadAll(iis),
              "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<ipSecurity allowUnlisted=\"true\">\n"
              "    <add ipAddress=\"220.181.108.6\" allowed=\"false\" />\n"
              "    <add ipAddress=\"220.181.108.7\" allowed=\"false\" />\n</ipSecurity>\n");

    struct Case {
        std::vector<std::string> args;
        int exitCode;
        const char* err;
    };
    const std::vector<Case> cases = {
        {{log, "--iis-deny"}, 2, "needs a value"},
        {{"--iis-deny", "", log}, 2, "--iis-deny wants a file name"},
        {{"--iis-deny", dir.path() + "/no/such/dir/deny.xml", log}, 1, "IIS IP restrictions"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const RunResult failed = run(c.args);
        EXPECT_EQ(failed.exitCode, c.exitCode) << failed.err;
        EXPECT_NE(failed.err.find(c.err), std::string::npos) << failed.err;
    }
    const RunResult help = RunCli({"verify", "--help"}, dir.path(), &env);
    EXPECT_NE(help.out.find("--iis-deny FILE"), std::string::npos);
}

}  // namespace
