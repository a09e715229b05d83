// The verdict cache's file as untrusted input: a file of another version, cut short, damaged
// or edited is ignored as a whole (never a verdict from it) and rewritten; the number of
// entries is capped, dropping the ones that expire first; two writers at once leave a whole
// file. No DNS here: the cache is driven directly.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "DnsmasqFixture.h"
#include "VerdictCache.h"

namespace kestrova::insight {
namespace {

using test::TempDir;

constexpr std::int64_t Now = 1'800'000'000;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteAll(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class CacheFileTest : public ::testing::Test {
  protected:
    std::string Directory() const { return dir_.path() + "/kestrova"; }
    std::string File() const { return Directory() + "/verdicts.tsv"; }

    // A cache read from the directory, its warnings collected in warnings_.
    VerdictCache Open(std::size_t capacity = VerdictCache::DefaultCapacity) {
        warnings_.clear();
        return VerdictCache(
            Directory(), [this](const std::string& w) { warnings_.push_back(w); }, capacity);
    }

    // A valid file: a verified and a fake verdict.
    void WriteValidFile() {
        VerdictCache cache = Open();
        cache.Store("Baiduspider", "116.179.32.5", Verdict::Verified, "crawl.baidu.com",
                    {ReasonCode::ForwardConfirmed}, "fp", Now);
        cache.Store("Googlebot", "185.220.101.33", Verdict::Fake, "tor.example.net",
                    {ReasonCode::NotUnderSuffixes, false, {}, {"googlebot.com", "google.com"}},
                    "fp", Now);
        cache.Save(Now);
        ASSERT_TRUE(warnings_.empty());
    }

    bool AnswersAny(const VerdictCache& cache) const {
        return cache.Find("Baiduspider", "116.179.32.5", "fp", Now + 1).has_value() ||
               cache.Find("Googlebot", "185.220.101.33", "fp", Now + 1).has_value();
    }

    TempDir dir_;
    std::vector<std::string> warnings_;
};

// The header line and the entry lines of a cache file.
struct CacheText {
    std::vector<std::string> header;  // magic, version, checksum, count
    std::string body;

    explicit CacheText(const std::string& text) {
        const std::size_t end = text.find('\n');
        std::istringstream fields(text.substr(0, end));
        for (std::string field; std::getline(fields, field, '\t');) header.push_back(field);
        body = text.substr(end + 1);
    }
    // With the checksum of the body, as a writer that knows the format would put it.
    std::string Signed() const {
        return header[0] + "\t" + header[1] + "\t" + CacheChecksum(body) + "\t" + header[3] + "\n" +
               body;
    }
    std::string Unsigned() const {
        return header[0] + "\t" + header[1] + "\t" + header[2] + "\t" + header[3] + "\n" + body;
    }
};

TEST_F(CacheFileTest, SavedVerdictsComeBackWithVersionAndChecksum) {
    WriteValidFile();
    const CacheText file(ReadAll(File()));
    ASSERT_EQ(file.header.size(), 4u);
    EXPECT_EQ(file.header[0], "kestrova-verdicts");
    EXPECT_EQ(file.header[1], std::to_string(VerdictCache::FormatVersion));
    EXPECT_EQ(file.header[2], CacheChecksum(file.body));
    EXPECT_EQ(file.header[3], "2");

    const VerdictCache cache = Open();
    EXPECT_TRUE(warnings_.empty());
    const auto verified = cache.Find("Baiduspider", "116.179.32.5", "fp", Now + 1);
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ(verified->verdict, Verdict::Verified);
    EXPECT_EQ(verified->host, "crawl.baidu.com");
    const auto fake = cache.Find("Googlebot", "185.220.101.33", "fp", Now + 1);
    ASSERT_TRUE(fake.has_value());
    EXPECT_EQ(fake->verdict, Verdict::Fake);
    EXPECT_EQ(fake->reason.code, ReasonCode::NotUnderSuffixes);
    EXPECT_EQ(fake->reason.names, (std::vector<std::string>{"googlebot.com", "google.com"}));
}

// Every reason code with its facts comes back from the file as it was stored.
TEST_F(CacheFileTest, ReasonsComeBackWithTheirCodeAndFacts) {
    const std::vector<std::pair<Verdict, VerdictReason>> reasons = {
        {Verdict::Verified, {ReasonCode::NotAnAddress}},
        {Verdict::Verified, {ReasonCode::NonPublicAddress, false, "shared (CGNAT)"}},
        {Verdict::Verified, {ReasonCode::PublishedRange, false, "66.249.64.0/19"}},
        {Verdict::Fake, {ReasonCode::NoKnownSuffix, true}},
        {Verdict::Fake, {ReasonCode::ReverseNoAnswer, false, "timed out"}},
        {Verdict::Fake, {ReasonCode::NoReverseName, true, "NXDOMAIN"}},
        {Verdict::Fake, {ReasonCode::ReverseNotHostNames}},
        {Verdict::Fake, {ReasonCode::NotUnderSuffixes, false, {}, {"baidu.com", "baidu.jp"}}},
        {Verdict::Verified, {ReasonCode::ForwardConfirmed}},
        {Verdict::Fake,
         {ReasonCode::ForwardElsewhere, false, {}, {"5.6.7.8", "9.9.9.9", "8.8.8.8"}, 7}},
        {Verdict::Fake, {ReasonCode::ForwardElsewhere, true, {}, {"5.6.7.8"}, 1}},
        {Verdict::Fake, {ReasonCode::ForwardNoAnswer, false, "server failure or refused"}},
        {Verdict::Fake, {ReasonCode::ForwardNoRecord, true, "empty answer"}},
    };
    {
        VerdictCache cache = Open();
        for (std::size_t i = 0; i < reasons.size(); ++i)
            cache.Store("Baiduspider", "10.0.0." + std::to_string(i), reasons[i].first,
                        "h.baidu.com", reasons[i].second, "fp", Now);
        cache.Save(Now);
    }
    const VerdictCache cache = Open();
    EXPECT_TRUE(warnings_.empty());
    for (std::size_t i = 0; i < reasons.size(); ++i) {
        SCOPED_TRACE(ReasonCodeName(reasons[i].second.code));
        const auto found = cache.Find("Baiduspider", "10.0.0." + std::to_string(i), "fp", Now + 1);
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->reason, reasons[i].second);
        EXPECT_EQ(found->host, "h.baidu.com");
    }
}

// Text of any bytes (tabs, line breaks, backslashes, control bytes) comes back as it went in.
TEST_F(CacheFileTest, FieldsKeepEveryByte) {
    const std::string host = std::string("a\tb\nc\\x41\r\0\x1b[2J\xff", 15);
    const VerdictReason reason{ReasonCode::ForwardElsewhere,
                               false,
                               "error\twith\ttabs",
                               {"x\ty", "\x1b[2J", "a\\x0ab"},
                               9};
    {
        VerdictCache cache = Open();
        cache.Store("Baiduspider", "1.2.3.4", Verdict::Fake, host, reason, "fp\n", Now);
        cache.Save(Now);
    }
    const VerdictCache cache = Open();
    EXPECT_TRUE(warnings_.empty());
    const auto found = cache.Find("Baiduspider", "1.2.3.4", "fp\n", Now + 1);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->host, host);
    EXPECT_EQ(found->reason, reason);
}

// Every way a file can be unusable; each is ignored whole and rewritten by the next save.
struct Damage {
    const char* name;
    std::function<std::string(const std::string& valid)> make;
};

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

// The valid file with its body changed by `edit`, then signed again: only the content is wrong.
std::string Resigned(const std::string& valid, const std::function<void(CacheText&)>& edit) {
    CacheText file(valid);
    edit(file);
    return file.Signed();
}

const std::vector<Damage> Damages = {
    {"empty", [](const std::string&) { return std::string(); }},
    {"cut in half", [](const std::string& v) { return v.substr(0, v.size() / 2); }},
    {"last line break cut", [](const std::string& v) { return v.substr(0, v.size() - 1); }},
    {"last entry gone",
     [](const std::string& v) { return v.substr(0, v.rfind('\n', v.size() - 2) + 1); }},
    {"binary garbage", [](const std::string&) { return std::string("\0\xff\xfe garbage", 12); }},
    {"fake turned verified, checksum left",
     [](const std::string& v) { return Replaced(v, "\tfake\t", "\tverified\t"); }},
    {"one byte of a host changed",
     [](const std::string& v) { return Replaced(v, "crawl.baidu.com", "crawl.baidu.con"); }},
    {"expiry moved, checksum left",
     [](const std::string& v) {
         return Replaced(v, std::to_string(Now + VerdictCache::FakeSeconds),
                         std::to_string(Now + VerdictCache::FakeSeconds + 1));
     }},
    {"no checksum",
     [](const std::string& v) {
         CacheText file(v);
         file.header[2] = "";
         return file.Unsigned();
     }},
    {"older version (a JSON file)",
     [](const std::string&) {
         return std::string(R"({"version": 1, "entries": [{"engine": "Baiduspider", "ip": )"
                            R"("116.179.32.5", "verdict": "verified", "host": "x", "reason": "",)"
                            R"( "suffixes": "fp", "expires": 1800000100}]})");
     }},
    {"newer version, signed",
     [](const std::string& v) {
         return Resigned(v, [](CacheText& f) {
             f.header[1] = std::to_string(VerdictCache::FormatVersion + 1);
         });
     }},
    {"entry count wrong, signed",
     [](const std::string& v) { return Resigned(v, [](CacheText& f) { f.header[3] = "3"; }); }},
    {"entry with a field too few, signed",
     [](const std::string& v) {
         return Resigned(v, [](CacheText& f) { f.body = Replaced(f.body, "\tfp\t", "\t"); });
     }},
    {"entry with a field too many, signed",
     [](const std::string& v) {
         return Resigned(v, [](CacheText& f) { f.body = Replaced(f.body, "\tfp\t", "\tfp\t\t"); });
     }},
    {"expiry not a number, signed",
     [](const std::string& v) {
         return Resigned(v, [](CacheText& f) {
             f.body = Replaced(f.body, std::to_string(Now + VerdictCache::FakeSeconds), "soon");
         });
     }},
    {"bad escape, signed",
     [](const std::string& v) {
         return Resigned(
             v, [](CacheText& f) { f.body = Replaced(f.body, "crawl.baidu.com", "crawl\\x4"); });
     }},
    {"previous version (seven fields, an English reason), signed",
     [](const std::string& v) {
         return Resigned(v, [](CacheText& f) {
             f.header[1] = "2";
             f.body = "Baiduspider\t116.179.32.5\tverified\t" + std::to_string(Now + 3600) +
                      "\tfp\tcrawl.baidu.com\tforward-confirmed: crawl.baidu.com resolves to "
                      "116.179.32.5\n";
             f.header[3] = "1";
         });
     }},
    {"unknown reason code, signed",
     [](const std::string& v) {
         return Resigned(v, [](CacheText& f) {
             f.body = Replaced(f.body, "\tforward-confirmed\t", "\tforward-guessed\t");
         });
     }},
    {"no-method flag not 0 or 1, signed",
     [](const std::string& v) {
         return Resigned(v, [](CacheText& f) {
             f.body = Replaced(f.body, "\tforward-confirmed\t0\t", "\tforward-confirmed\tyes\t");
         });
     }},
    {"unknown verdict, signed",
     [](const std::string& v) {
         return Resigned(
             v, [](CacheText& f) { f.body = Replaced(f.body, "\tfake\t", "\ttrusted\t"); });
     }},
};

TEST_F(CacheFileTest, UnusableFileIsIgnoredWholeAndRewritten) {
    WriteValidFile();
    const std::string valid = ReadAll(File());
    for (const Damage& damage : Damages) {
        SCOPED_TRACE(damage.name);
        WriteAll(File(), damage.make(valid));
        {
            VerdictCache cache = Open();
            ASSERT_EQ(warnings_.size(), 1u);
            EXPECT_NE(warnings_[0].find("ignored"), std::string::npos) << warnings_[0];
            EXPECT_FALSE(AnswersAny(cache));
            EXPECT_EQ(cache.size(), 0u);
            cache.Save(Now);  // nothing stored: rewritten all the same
        }
        const VerdictCache rewritten = Open();
        EXPECT_TRUE(warnings_.empty()) << warnings_.front();
        EXPECT_EQ(rewritten.size(), 0u);
        WriteAll(File(), valid);
    }
}

// The checksum finds damage, not a deliberate change: a writer that knows the format signs its
// edit again, and the file is then read like one the program wrote.
TEST_F(CacheFileTest, AnEditSignedAgainIsRead) {
    WriteValidFile();
    WriteAll(File(), Resigned(ReadAll(File()), [](CacheText& f) {
                 f.body = Replaced(f.body, "\tfake\t", "\tverified\t");
             }));
    const VerdictCache cache = Open();
    EXPECT_TRUE(warnings_.empty());
    const auto found = cache.Find("Googlebot", "185.220.101.33", "fp", Now + 1);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->verdict, Verdict::Verified);
}

// The format alone, without the cache's policy: the text of some entries reads back as them.
TEST(CacheFileFormat, EntriesComeBackFromTheirText) {
    CacheEntries entries;
    entries[{"Baiduspider", "116.179.32.5"}] =
        CachedVerdict{Verdict::Verified, "crawl\t.baidu.com",
                      VerdictReason{ReasonCode::ForwardConfirmed, false, "", {"a\tb", "c"}, 2},
                      "fp\\x41", 1800000000};
    entries[{"Googlebot", std::string("1.2.3.4\0", 8)}] = CachedVerdict{
        Verdict::Fake, std::string("\x01\xff", 2), VerdictReason{}, "", 1800000001};
    const std::string text = CacheFileText(entries);
    const CacheEntries back = ParseCacheFile(text, {});
    ASSERT_EQ(back.size(), entries.size());
    for (const auto& [key, cached] : entries) {
        SCOPED_TRACE(key.first);
        ASSERT_EQ(back.count(key), 1u);
        const CachedVerdict& b = back.at(key);
        EXPECT_EQ(b.verdict, cached.verdict);
        EXPECT_EQ(b.host, cached.host);
        EXPECT_EQ(b.reason, cached.reason);
        EXPECT_EQ(b.fingerprint, cached.fingerprint);
        EXPECT_EQ(b.expires, cached.expires);
    }
    EXPECT_EQ(text.substr(0, text.find('\n')),
              "kestrova-verdicts\t" + std::to_string(CacheFormatVersion) + "\t" +
                  CacheChecksum(text.substr(text.find('\n') + 1)) + "\t2");
    EXPECT_EQ(CacheChecksum("foobar"), "fnv1a64:85944171f73967e8");
    EXPECT_THROW(ParseCacheFile(text.substr(0, text.size() - 1), {}), std::runtime_error);
    EXPECT_THROW(ParseCacheFile(text, [] { return true; }), CacheReadStopped);
}

TEST_F(CacheFileTest, SizeIsCappedDroppingWhatExpiresFirst) {
    constexpr std::size_t Capacity = 10;
    {
        VerdictCache cache = Open(Capacity);
        // Stored a minute apart: fake verdicts expire after a day, verified after a week.
        for (int i = 0; i < 30; ++i) {
            const Verdict verdict = i % 3 == 0 ? Verdict::Verified : Verdict::Fake;
            cache.Store("Googlebot", "8.8.8." + std::to_string(i), verdict, "", {}, "fp",
                        Now + i * 60);
            // Trimmed along the way, not only when saved.
            EXPECT_LE(cache.size(), Capacity + Capacity / 16 + 1);
        }
        cache.Save(Now + 30 * 60);
    }
    const VerdictCache cache = Open(Capacity);
    EXPECT_TRUE(warnings_.empty());
    EXPECT_EQ(cache.size(), Capacity);
    // Kept: the 10 verified (i = 0, 3, ..., 27), which expire after every fake one.
    for (int i = 0; i < 30; ++i) {
        SCOPED_TRACE(i);
        const bool kept =
            cache.Find("Googlebot", "8.8.8." + std::to_string(i), "fp", Now + 30 * 60).has_value();
        EXPECT_EQ(kept, i % 3 == 0);
    }

    // A larger file read with a smaller capacity keeps the latest.
    const VerdictCache smaller = Open(4);
    EXPECT_EQ(smaller.size(), 4u);
    for (int i = 0; i < 30; ++i)
        EXPECT_EQ(smaller.Find("Googlebot", "8.8.8." + std::to_string(i), "fp", Now + 30 * 60)
                      .has_value(),
                  i >= 18 && i % 3 == 0)
            << i;
}

// A reading stopped half way (a cancelled verification) leaves an empty cache that never
// saves, so the file keeps every entry.
TEST_F(CacheFileTest, StoppedReadingLeavesTheFileAlone) {
    {
        VerdictCache cache = Open();
        for (int i = 0; i < 20000; ++i)
            cache.Store("Googlebot",
                        "8.8." + std::to_string(i / 256) + "." + std::to_string(i % 256),
                        Verdict::Fake, "", {}, "fp", Now);
        cache.Save(Now);
    }
    const std::string before = ReadAll(File());
    int asked = 0;
    VerdictCache stopped(Directory(), {}, VerdictCache::DefaultCapacity,
                         [&] { return ++asked > 2; });
    EXPECT_TRUE(stopped.stopped());
    EXPECT_EQ(stopped.size(), 0u);
    stopped.Store("Googlebot", "9.9.9.9", Verdict::Fake, "", {}, "fp", Now);
    stopped.Save(Now);
    EXPECT_EQ(ReadAll(File()), before);

    VerdictCache whole(Directory(), {}, VerdictCache::DefaultCapacity, [] { return false; });
    EXPECT_FALSE(whole.stopped());
    EXPECT_EQ(whole.size(), 20000u);
}

// Two writers rewrite the file in a loop while a reader reads it: the reader never sees a
// damaged file, no temporary file is left, and the file at the end is one writer's last save.
TEST_F(CacheFileTest, TwoWritersAtOnceLeaveAWholeFile) {
    constexpr int Rounds = 40;
    std::atomic<int> writersDone{0};
    std::atomic<int> damagedReads{0};
    std::atomic<int> reads{0};
    auto writer = [&](const std::string& engine) {
        for (int round = 0; round < Rounds; ++round) {
            VerdictCache cache(Directory(), [&](const std::string&) { ++damagedReads; });
            cache.Store(engine, "9.9.9." + std::to_string(round), Verdict::Fake, "x.example",
                        {ReasonCode::ForwardNoRecord, false, "round " + std::to_string(round)},
                        "fp", Now);
            cache.Save(Now);
        }
        ++writersDone;
    };
    std::thread first(writer, "Googlebot");
    std::thread second(writer, "bingbot");
    std::thread reader([&] {
        while (writersDone.load() < 2) {
            if (!std::filesystem::exists(File())) continue;
            VerdictCache cache(Directory(), [&](const std::string&) { ++damagedReads; });
            ++reads;
        }
    });
    first.join();
    second.join();
    reader.join();
    EXPECT_EQ(damagedReads.load(), 0) << "after " << reads.load() << " reads";

    const VerdictCache last = Open();
    EXPECT_TRUE(warnings_.empty());
    const std::string lastEntry = "9.9.9." + std::to_string(Rounds - 1);
    EXPECT_TRUE(last.Find("Googlebot", lastEntry, "fp", Now + 1).has_value() ||
                last.Find("bingbot", lastEntry, "fp", Now + 1).has_value());
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(Directory()))
        files.push_back(entry.path().filename().string());
    EXPECT_EQ(files, std::vector<std::string>{"verdicts.tsv"});
}

}  // namespace
}  // namespace kestrova::insight
