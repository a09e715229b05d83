// The verdict cache's file as untrusted input: a file of another version, cut short, damaged
// or edited is ignored as a whole (never a verdict from it) and rewritten; the number of
// entries is capped, dropping the ones that expire first; two writers at once leave a whole
// file. No DNS here: the cache is driven directly.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <sstream>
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
    std::string File() const { return Directory() + "/verdicts.json"; }

    // A cache read from the directory, its warnings collected in warnings_.
    VerdictCache Open(std::size_t capacity = VerdictCache::DefaultCapacity) {
        warnings_.clear();
        return VerdictCache(Directory(), [this](const std::string& w) { warnings_.push_back(w); },
                            capacity);
    }

    // A valid file: a verified and a fake verdict.
    void WriteValidFile() {
        VerdictCache cache = Open();
        cache.Store("Baiduspider", "116.179.32.5", Verdict::Verified, "crawl.baidu.com",
                    "forward-confirmed", "fp", Now);
        cache.Store("Googlebot", "185.220.101.33", Verdict::Fake, "tor.example.net",
                    "tor.example.net is not under googlebot.com", "fp", Now);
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

TEST_F(CacheFileTest, SavedVerdictsComeBackWithVersionAndChecksum) {
    WriteValidFile();
    const nlohmann::json document = nlohmann::json::parse(ReadAll(File()));
    EXPECT_EQ(document["version"], VerdictCache::FormatVersion);
    EXPECT_EQ(document["checksum"], CacheChecksum(document["entries"].dump()));

    const VerdictCache cache = Open();
    EXPECT_TRUE(warnings_.empty());
    const auto verified = cache.Find("Baiduspider", "116.179.32.5", "fp", Now + 1);
    ASSERT_TRUE(verified.has_value());
    EXPECT_EQ(verified->verdict, Verdict::Verified);
    EXPECT_EQ(verified->host, "crawl.baidu.com");
    const auto fake = cache.Find("Googlebot", "185.220.101.33", "fp", Now + 1);
    ASSERT_TRUE(fake.has_value());
    EXPECT_EQ(fake->verdict, Verdict::Fake);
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

// The valid file's document changed by `edit`, then signed again: only the content is wrong.
std::string Resigned(const std::string& valid, const std::function<void(nlohmann::json&)>& edit) {
    nlohmann::json document = nlohmann::json::parse(valid);
    edit(document);
    document["checksum"] = CacheChecksum(document["entries"].dump());
    return document.dump();
}

const std::vector<Damage> Damages = {
    {"empty", [](const std::string&) { return std::string(); }},
    {"cut in half", [](const std::string& v) { return v.substr(0, v.size() / 2); }},
    {"last byte cut", [](const std::string& v) { return v.substr(0, v.size() - 2); }},
    {"binary garbage", [](const std::string&) { return std::string("\0\xff\xfe garbage", 12); }},
    {"fake turned verified, checksum left",
     [](const std::string& v) { return Replaced(v, "\"fake\"", "\"verified\""); }},
    {"one byte of a host changed",
     [](const std::string& v) { return Replaced(v, "crawl.baidu.com", "crawl.baidu.con"); }},
    {"expiry moved, checksum left",
     [](const std::string& v) {
         return Replaced(v, std::to_string(Now + VerdictCache::FakeSeconds),
                         std::to_string(Now + VerdictCache::FakeSeconds + 1));
     }},
    {"no checksum",
     [](const std::string& v) {
         nlohmann::json d = nlohmann::json::parse(v);
         d.erase("checksum");
         return d.dump();
     }},
    {"older version",
     [](const std::string& v) {
         nlohmann::json d = nlohmann::json::parse(v);
         d["version"] = 1;
         d.erase("checksum");
         return d.dump();
     }},
    {"newer version, signed",
     [](const std::string& v) {
         return Resigned(v, [](nlohmann::json& d) { d["version"] = VerdictCache::FormatVersion + 1; });
     }},
    {"version as text",
     [](const std::string& v) { return Resigned(v, [](nlohmann::json& d) { d["version"] = "2"; }); }},
    {"entry of the wrong type, signed",
     [](const std::string& v) {
         return Resigned(v, [](nlohmann::json& d) { d["entries"][0]["ip"] = 7; });
     }},
    {"unknown verdict, signed",
     [](const std::string& v) {
         return Resigned(v, [](nlohmann::json& d) { d["entries"][1]["verdict"] = "trusted"; });
     }},
    {"not an object", [](const std::string&) { return std::string("[]"); }},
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

TEST_F(CacheFileTest, SizeIsCappedDroppingWhatExpiresFirst) {
    constexpr std::size_t Capacity = 10;
    {
        VerdictCache cache = Open(Capacity);
        // Stored a minute apart: fake verdicts expire after a day, verified after a week.
        for (int i = 0; i < 30; ++i) {
            const Verdict verdict = i % 3 == 0 ? Verdict::Verified : Verdict::Fake;
            cache.Store("Googlebot", "8.8.8." + std::to_string(i), verdict, "", "", "fp",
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
                        "round " + std::to_string(round), "fp", Now);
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
    EXPECT_EQ(files, std::vector<std::string>{"verdicts.json"});
}

}  // namespace
}  // namespace kestrova::insight
