// The verification against DNS answers a faker can publish, from a responder of our own
// (hostile_dns.py) on loopback: names with control bytes or formula text, the longest labels
// and names, many PTR records, CNAME loops, answers to other questions, truncated and broken
// packets, answers too late. What the resolver library refuses or cannot parse must come out
// "unverifiable" with no host, never "verified"; a foreign name is "fake"; a host is kept byte
// for byte and printed escaped.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "CliRun.h"
#include "DnsmasqFixture.h"
#include "Verifier.h"

namespace kestrova::insight {
namespace {

using nlohmann::json;
using test::TempDir;

constexpr std::size_t Baidu = 0;
constexpr std::size_t Google = 1;
constexpr int TimeoutMs = 200;

// hostile_dns.py run with a rules file, stopped at the end.
class HostileDns {
  public:
    explicit HostileDns(const json& rules) {
        const std::string rulesFile = dir_.Write("rules.json", json{{"rules", rules}}.dump());
        int ready[2];
        if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        pid_ = fork();
        if (pid_ < 0) throw std::runtime_error("fork failed");
        if (pid_ == 0) {
            dup2(ready[1], 1);
            execlp("python3", "python3", KESTROVA_HOSTILE_DNS, rulesFile.c_str(), "-",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(ready[1]);
        // The responder prints its port once it listens; the pipe ends early if it exits.
        std::string text;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (text.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd readable{ready[0], POLLIN, 0};
            char chunk[32];
            ssize_t n = 0;
            if (left.count() <= 0 || poll(&readable, 1, int(left.count())) != 1 ||
                (n = read(ready[0], chunk, sizeof chunk)) <= 0)
                break;
            text.append(chunk, std::size_t(n));
        }
        close(ready[0]);
        if (text.find('\n') != std::string::npos) port_ = std::stoi(text);
        if (port_ == 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
            throw std::runtime_error("hostile_dns.py did not start");
        }
    }
    ~HostileDns() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    HostileDns(const HostileDns&) = delete;
    HostileDns& operator=(const HostileDns&) = delete;

    std::string server() const { return "127.0.0.1:" + std::to_string(port_); }

  private:
    TempDir dir_;
    pid_t pid_ = -1;
    int port_ = 0;
};

std::string Reverse(const std::string& ip) {
    std::string name = ParseAddress(ip)->ReverseName();
    name.pop_back();
    return name;
}

json Labels(std::vector<std::string> labels) {
    json out = json::array();
    for (const std::string& label : labels) {
        std::string latin;  // hostile_dns.py reads each character 0-255 as one byte
        for (const char c : label) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x80) {
                latin += c;
            } else {
                latin += static_cast<char>(0xC0 | (byte >> 6));
                latin += static_cast<char>(0x80 | (byte & 0x3F));
            }
        }
        out.push_back(latin);
    }
    return out;
}

json PtrRecord(const std::vector<std::string>& labels) {
    return {{"type", "PTR"}, {"labels", Labels(labels)}};
}

json PtrName(const std::string& name) {
    return {{"type", "PTR"}, {"name", name}};
}

json Rule(const std::string& qname, const std::string& qtype, json answers,
          json extra = json::object()) {
    // A single record in braces, {PtrName(...)}, is an array of one with GCC and a copy of the
    // record with clang: both mean one record.
    if (answers.is_object()) {
        json one = json::array();
        one.push_back(std::move(answers));
        answers = std::move(one);
    }
    json rule = {{"qname", qname}, {"qtype", qtype}, {"answers", std::move(answers)}};
    rule.update(extra);
    return rule;
}

// A's A record pointing back to `ip`.
json Forward(const std::string& host, const std::string& ip, json extra = json::object()) {
    return Rule(host, ip.find(':') == std::string::npos ? "A" : "AAAA",
                json::array({{{"type", ip.find(':') == std::string::npos ? "A" : "AAAA"},
                              {"address", ip}}}),
                std::move(extra));
}

std::string Repeat(char c, std::size_t n) {
    return std::string(n, c);
}

struct HostileCase {
    const char* name;
    std::size_t engine;
    std::string ip;
    json rules;
    Verdict verdict;
    std::string host;        // exactly, byte for byte
    const char* reasonPart;  // nullptr: not checked
    // Verified on its own: a server that misbehaves on the connection (closes it, answers
    // nothing usable) can end every query in flight to it, and their reasons would mix.
    bool alone = false;
};

std::vector<HostileCase> Cases() {
    std::vector<HostileCase> cases;
    int next = 1;
    auto ip = [&next] { return "45.77.0." + std::to_string(next++); };
    auto add = [&](const char* name, std::size_t engine, const std::string& address,
                   std::vector<json> rules, Verdict verdict, std::string host, const char* reason) {
        cases.push_back({name, engine, address, json(rules), verdict, std::move(host), reason});
    };
    {
        const std::string a = ip();
        add("genuine", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrName("crawl-1.baidu.com")}),
             Forward("crawl-1.baidu.com", a)},
            Verdict::Verified, "crawl-1.baidu.com", "forward-confirmed");
    }
    {
        const std::string a = ip();
        add("control bytes in a label", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrRecord({"crawl\x01\x1b[31m", "baidu", "com"})})},
            Verdict::Unverifiable, "", "unusable answer");
    }
    {
        const std::string a = ip();
        add("formula text, foreign", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrRecord({"=cmd|' /C calc'!A0", "evil", "example"})})},
            Verdict::Unverifiable, "", "unusable answer");
    }
    {
        const std::string a = ip();
        add("formula text under the engine's domain", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrRecord({"=cmd|' /C calc'!A0", "baidu", "com"})}),
             Forward("=cmd|' /C calc'!A0.baidu.com", a)},
            Verdict::Unverifiable, "", "unusable answer");
    }
    {
        const std::string a = ip();
        add("leading minus kept as text", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrRecord({"-cmd", "evil", "example"})})}, Verdict::Fake,
            "-cmd.evil.example", "is not under baidu.com");
    }
    {
        const std::string a = ip();
        add("a dot inside a label is no label boundary", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrRecord({"crawl.baidu", "com"})}),
             Forward("crawl.baidu.com", a)},
            Verdict::Unverifiable, "", "unusable answer");
    }
    {
        const std::string a = ip();
        add("NUL in a label", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrRecord({std::string("crawl\0x", 7), "baidu", "com"})})},
            Verdict::Unverifiable, "", "unusable answer");
    }
    {
        const std::string a = ip();
        add("bytes above 127 in a label", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrRecord({"\xE7\x99\xBE\xE5\xBA\xA6", "baidu", "com"})})},
            Verdict::Unverifiable, "", "unusable answer");
    }
    {
        const std::string a = ip();
        const std::string host = Repeat('a', 63) + ".evil.example";
        add("63-octet label, foreign", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrRecord({Repeat('a', 63), "evil", "example"})})},
            Verdict::Fake, host, "is not under");
    }
    {
        const std::string a = ip();
        const std::string host = Repeat('b', 63) + ".crawl.baidu.com";
        add("63-octet label, genuine", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrName(host)}), Forward(host, a)}, Verdict::Verified, host,
            "forward-confirmed");
    }
    {
        const std::string a = ip();
        // 253 characters of text, 255 octets on the wire: the longest name there is.
        const std::string host = Repeat('c', 63) + "." + Repeat('c', 63) + "." + Repeat('c', 63) +
                                 "." + Repeat('d', 51) + ".baidu.com";
        add("255-octet name, genuine", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrName(host)}), Forward(host, a)}, Verdict::Verified, host,
            "forward-confirmed");
    }
    {
        const std::string a = ip();
        add("name longer than 255 octets", Baidu, a,
            {Rule(Reverse(a), "PTR",
                  {PtrRecord({Repeat('e', 63), Repeat('e', 63), Repeat('e', 63), Repeat('e', 63),
                              "baidu", "com"})})},
            Verdict::Fake, "", "not host names");
    }
    {
        const std::string a = ip();
        json answers = json::array();
        for (int i = 0; i < 30; ++i)
            answers.push_back(PtrName(i == 20 ? "crawl-late.baidu.com"
                                              : "f" + std::to_string(i) + ".evil.example"));
        add("30 PTR records (over TCP), the engine's name past the first 8", Baidu, a,
            {Rule(Reverse(a), "PTR", answers), Forward("crawl-late.baidu.com", a)}, Verdict::Fake,
            "f0.evil.example", "is not under");
    }
    {
        const std::string a = ip();
        json answers = json::array();
        for (int i = 0; i < 30; ++i)
            answers.push_back(PtrName(i == 1 ? "crawl-early.baidu.com"
                                             : "f" + std::to_string(i) + ".evil.example"));
        add("30 PTR records (over TCP), the engine's name second", Baidu, a,
            {Rule(Reverse(a), "PTR", answers), Forward("crawl-early.baidu.com", a)},
            Verdict::Verified, "crawl-early.baidu.com", "forward-confirmed");
    }
    {
        const std::string a = ip();
        add("CNAME loop instead of a PTR record", Google, a,
            {Rule(Reverse(a), "PTR",
                  {{{"type", "CNAME"}, {"name", "a.loop.example"}},
                   {{"type", "CNAME"}, {"owner", "a.loop.example"}, {"name", "b.loop.example"}},
                   {{"type", "CNAME"}, {"owner", "b.loop.example"}, {"name", "a.loop.example"}}})},
            Verdict::Fake, "", "no reverse DNS name");
    }
    {
        const std::string a = ip();
        add("CNAME loop instead of the forward address", Google, a,
            {Rule(Reverse(a), "PTR", {PtrName("crawl-loop.googlebot.com")}),
             Rule("crawl-loop.googlebot.com", "A",
                  {{{"type", "CNAME"}, {"name", "a.loop.example"}},
                   {{"type", "CNAME"},
                    {"owner", "a.loop.example"},
                    {"name", "crawl-loop.googlebot.com"}}})},
            Verdict::Fake, "crawl-loop.googlebot.com", "has no A record");
    }
    {
        const std::string a = ip();
        add("forward answer for another name", Google, a,
            {Rule(Reverse(a), "PTR", {PtrName("crawl-o.googlebot.com")}),
             Rule("crawl-o.googlebot.com", "A",
                  {{{"type", "A"}, {"owner", "other.googlebot.com"}, {"address", a}}})},
            Verdict::Fake, "crawl-o.googlebot.com", "has no A record");
    }
    {
        const std::string a = ip();
        add("forward answer of another address", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrName("crawl-x.baidu.com")}),
             Forward("crawl-x.baidu.com", "45.77.1.1")},
            Verdict::Fake, "crawl-x.baidu.com", "resolves to 45.77.1.1");
    }
    {
        const std::string a = ip();
        add("PTR record of another address", Google, a,
            {Rule(Reverse(a), "PTR",
                  {{{"type", "PTR"},
                    {"owner", Reverse("45.77.9.9")},
                    {"name", "crawl-other.googlebot.com"}}}),
             Forward("crawl-other.googlebot.com", a)},
            Verdict::Fake, "", "no reverse DNS name");
    }
    {
        const std::string a = ip();
        add("answer with another id", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrName("crawl-id.baidu.com")}, {{"mode", "wrong_id"}}),
             Forward("crawl-id.baidu.com", a)},
            Verdict::Unverifiable, "", "timed out");
        cases.back().alone = true;
    }
    {
        const std::string a = ip();
        add("answer to another question", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrName("crawl-q.baidu.com")}, {{"mode", "wrong_qname"}}),
             Forward("crawl-q.baidu.com", a)},
            Verdict::Unverifiable, "", "timed out");
        cases.back().alone = true;
    }
    {
        const std::string a = ip();
        add("answer cut inside its record", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrName("crawl-cut.baidu.com")},
                  {{"mode", "cut"}, {"cut", 12 + 26 + 4 + 14}}),
             Forward("crawl-cut.baidu.com", a)},
            Verdict::Unverifiable, "", nullptr);
    }
    {
        const std::string a = ip();
        add("bytes that are no DNS message", Baidu, a,
            {Rule(Reverse(a), "PTR", json::array(), {{"mode", "garbage"}})}, Verdict::Unverifiable,
            "", "timed out");
        cases.back().alone = true;
    }
    {
        const std::string a = ip();
        add("compression pointer to itself", Baidu, a,
            {Rule(Reverse(a), "PTR", json::array(), {{"mode", "pointer_loop"}})},
            Verdict::Unverifiable, "", "unusable answer");
    }
    {
        const std::string a = ip();
        add("truncated over UDP, TCP closed", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrName("crawl-tc.baidu.com")}, {{"mode", "tcp_close"}}),
             Forward("crawl-tc.baidu.com", a)},
            Verdict::Unverifiable, "", "no answer");
        cases.back().alone = true;
    }
    {
        const std::string a = ip();
        add("PTR answer after the time-out", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrName("crawl-slow.baidu.com")},
                  {{"delay_ms", 3 * TimeoutMs}}),
             Forward("crawl-slow.baidu.com", a)},
            Verdict::Unverifiable, "", "timed out");
        cases.back().alone = true;
    }
    {
        const std::string a = ip();
        add("forward answer after the time-out", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrName("crawl-slowa.baidu.com")}),
             Forward("crawl-slowa.baidu.com", a, {{"delay_ms", 3 * TimeoutMs}})},
            Verdict::Unverifiable, "crawl-slowa.baidu.com", "timed out");
        cases.back().alone = true;
    }
    {
        const std::string a = ip();
        add("server failure", Baidu, a, {Rule(Reverse(a), "PTR", json::array(), {{"rcode", 2}})},
            Verdict::Unverifiable, "", "no answer");
        cases.back().alone = true;
    }
    {
        const std::string a = ip();
        add("look-alike suffix", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrName("crawl.baidu.com.evil.example")}),
             Forward("crawl.baidu.com.evil.example", a)},
            Verdict::Fake, "crawl.baidu.com.evil.example", "is not under");
    }
    {
        const std::string a = ip();
        add("upper case name", Baidu, a,
            {Rule(Reverse(a), "PTR", {PtrName("CRAWL-UP.BAIDU.COM")}),
             Forward("crawl-up.baidu.com", a)},
            Verdict::Verified, "crawl-up.baidu.com", "forward-confirmed");
    }
    {
        const std::string a = "2a00:1450:4001::5";
        add("IPv6, genuine", Google, a,
            {Rule(Reverse(a), "PTR", {PtrName("crawl-v6.googlebot.com")}),
             Forward("crawl-v6.googlebot.com", a)},
            Verdict::Verified, "crawl-v6.googlebot.com", "forward-confirmed");
    }
    return cases;
}

VerifyOptions Options(const std::string& server) {
    VerifyOptions options;
    options.dns.server = server;
    options.dns.timeoutMs = TimeoutMs;
    options.dns.tries = 1;
    options.useCache = false;
    return options;
}

bool HavePython() {
    return access("/usr/bin/python3", X_OK) == 0;
}

// One responder for all cases, one verification of all their addresses but those that must be
// asked alone.
TEST(HostileDns, VerdictsStayRight) {
    if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
    const std::vector<HostileCase> cases = Cases();
    json rules = json::array();
    std::vector<Candidate> together;
    for (const HostileCase& c : cases) {
        for (const json& rule : c.rules) rules.push_back(rule);
        if (!c.alone) together.push_back({c.engine, c.ip, 1});
    }
    HostileDns dns(rules);
    Verifier verifier(Options(dns.server()));
    std::vector<VerifyResult> results = verifier.Verify(together);
    for (const HostileCase& c : cases)
        if (c.alone) results.push_back(verifier.Verify({{c.engine, c.ip, 1}}).at(0));
    ASSERT_EQ(results.size(), cases.size());
    std::size_t nextTogether = 0, nextAlone = together.size();
    for (const HostileCase& c : cases) {
        const VerifyResult& r = results[c.alone ? nextAlone++ : nextTogether++];
        SCOPED_TRACE(std::string(c.name) + " (" + c.ip + "): " + r.reason());
        ASSERT_EQ(r.ip, c.ip);
        EXPECT_EQ(VerdictName(r.verdict), VerdictName(c.verdict));
        EXPECT_EQ(r.host, c.host);
        if (c.reasonPart != nullptr) {
            EXPECT_NE(r.reason().find(c.reasonPart), std::string::npos);
        }
        // A verdict's text holds no byte a terminal could act on.
        for (const char ch : r.host + r.reason()) {
            EXPECT_TRUE(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7f);
        }
    }
}

// However wide the window, no more than MaxQueriesInFlight queries are out at once; slow
// answers keep the window full.
TEST(HostileDnsLimits, AtMost256QueriesInFlight) {
    if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
    HostileDns dns(
        json::array({Rule("*", "PTR", json::array(), {{"rcode", 3}, {"delay_ms", 100}})}));
    VerifyOptions options = Options(dns.server());
    options.window = 100000;
    std::vector<Candidate> candidates;
    for (int i = 0; i < 600; ++i)
        candidates.push_back(
            {Google, "45.78." + std::to_string(i / 256) + "." + std::to_string(i % 256), 1});
    Verifier verifier(options);
    const std::vector<VerifyResult> results = verifier.Verify(candidates);
    for (const VerifyResult& r : results) EXPECT_EQ(r.verdict, Verdict::Fake) << r.ip << r.reason();
    EXPECT_EQ(verifier.stats().peakInFlight, MaxQueriesInFlight);
    EXPECT_EQ(verifier.stats().queries, 600u);
}

// kestrova-cli prints what a log and DNS hand it escaped: no control byte reaches the terminal.
TEST(HostileDnsCli, TextOutputEscapesControlBytes) {
    if (!HavePython()) GTEST_SKIP() << "python3 is not installed";
    const std::string fake = "45.77.3.1";
    HostileDns dns(json::array({Rule(Reverse(fake), "PTR", {PtrName("-cmd.evil.example")})}));
    TempDir dir;
    const std::string log =
        dir.Write("u_ex261201.log",
                  "#Fields: date time c-ip cs(User-Agent)\n"
                  "2026-12-01 00:00:01 " +
                      fake +
                      " Baiduspider\n"
                      "2026-12-01 00:00:02 1.2.3.4\x1b]0;owned\x07\x1b[2J Baiduspider\n"
                      "2026-12-01 00:00:03 =cmd|'/C\x0b"
                      "calc'!A0 Googlebot\n");
    const std::vector<std::string> env = {"XDG_CACHE_HOME=" + dir.path(), "HOME=" + dir.path(),
                                          "LC_ALL=C"};
    const test::RunResult run =
        test::RunCli({"verify", "--no-cache", "--dns-server", dns.server(), log}, dir.path(), &env);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char ch : run.out)
        EXPECT_TRUE(ch == '\n' || static_cast<unsigned char>(ch) >= 0x20) << run.out;
    EXPECT_NE(run.out.find("-cmd.evil.example"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1.2.3.4\\x1b]0;owned\\x07\\x1b[2J"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("=cmd|'/C\\x0bcalc'!A0"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace kestrova::insight
