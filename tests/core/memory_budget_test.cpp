// What the process can still get (the system's available memory, the cgroup limits above it),
// and the load refusing a file that does not fit before it reads a byte.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <new>
#include <string>

#include "LogLines.h"
#include "MemoryBudget.h"

namespace kestrova {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();

// A made-up /proc and /sys/fs/cgroup: file path (relative to the fake root) -> contents.
struct MemoryCase {
    const char* name;
    std::map<std::string, std::string> files;
    std::uint64_t expected;
};

void PrintTo(const MemoryCase& c, std::ostream* os) { *os << c.name; }

class SystemMemoryCases : public ::testing::TestWithParam<MemoryCase> {
protected:
    void SetUp() override {
        // A parameterised test's name holds a slash: one folder, not two.
        std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        for (char& c : name)
            if (c == '/') c = '_';
        root_ = fs::temp_directory_path() /
                ("kestrova-memory-" + std::to_string(::getpid()) + "-" + name);
        fs::remove_all(root_);
        for (const auto& [path, text] : GetParam().files) {
            const fs::path file = root_ / path;
            fs::create_directories(file.parent_path());
            std::ofstream(file) << text;
        }
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_P(SystemMemoryCases, TakesTheLeastOfTheSystemAndEveryLimitingCgroup) {
    const std::string proc = (root_ / "proc").string();
    const std::string cgroup = (root_ / "cgroup").string();
    EXPECT_EQ(SystemAvailableMemory(proc, cgroup), GetParam().expected);
}

const std::string kMeminfo = "MemTotal:       24000000 kB\nMemFree:        20000000 kB\n"
                             "MemAvailable:   22000000 kB\nBuffers:           1000 kB\n";
const std::string kStat = "anon 300000\nfile 150000\nkernel 1000\nactive_file 100000\ninactive_file 50000\n";

INSTANTIATE_TEST_SUITE_P(
    Trees, SystemMemoryCases,
    ::testing::Values(
        MemoryCase{"nothingKnown", {}, kNone},
        MemoryCase{"meminfoOnly", {{"proc/meminfo", kMeminfo}}, 22000000ull * 1024},
        MemoryCase{"cgroupWithoutLimit",
                   {{"proc/meminfo", kMeminfo}, {"proc/self/cgroup", "0::/user/app\n"},
                    {"cgroup/user/app/memory.max", "max\n"}, {"cgroup/user/app/memory.current", "5000\n"}},
                   22000000ull * 1024},
        // The page cache the group holds can be reclaimed: 1000000 - (400000 - 150000).
        MemoryCase{"limitLessUseLessCache",
                   {{"proc/meminfo", kMeminfo}, {"proc/self/cgroup", "0::/user/app\n"},
                    {"cgroup/user/app/memory.max", "1000000\n"},
                    {"cgroup/user/app/memory.current", "400000\n"},
                    {"cgroup/user/app/memory.stat", kStat}},
                   750000},
        MemoryCase{"limitOnAParentGroup",
                   {{"proc/meminfo", kMeminfo}, {"proc/self/cgroup", "0::/user/app\n"},
                    {"cgroup/user/app/memory.max", "max\n"}, {"cgroup/user/memory.max", "2000000\n"},
                    {"cgroup/user/memory.current", "500000\n"}},
                   1500000},
        MemoryCase{"tighterOfTwoLimits",
                   {{"proc/meminfo", kMeminfo}, {"proc/self/cgroup", "0::/user/app/\n"},
                    {"cgroup/user/app/memory.max", "9000000\n"},
                    {"cgroup/user/app/memory.current", "8500000\n"},
                    {"cgroup/user/memory.max", "2000000\n"}, {"cgroup/user/memory.current", "1000000\n"}},
                   500000},
        MemoryCase{"usageOverTheLimit",
                   {{"proc/meminfo", kMeminfo}, {"proc/self/cgroup", "0::/app\n"},
                    {"cgroup/app/memory.max", "1000\n"}, {"cgroup/app/memory.current", "4000\n"}},
                   0},
        MemoryCase{"systemTighterThanTheGroup",
                   {{"proc/meminfo", "MemAvailable:       1000 kB\n"}, {"proc/self/cgroup", "0::/app\n"},
                    {"cgroup/app/memory.max", "900000000\n"}, {"cgroup/app/memory.current", "0\n"}},
                   1024000},
        // Version 1: the memory controller's own files, "no limit" written as a number near 2^63.
        MemoryCase{"v1Limit",
                   {{"proc/meminfo", kMeminfo},
                    {"proc/self/cgroup", "5:cpu,cpuacct:/x\n4:memory:/api/job\n0::/\n"},
                    {"cgroup/memory/api/job/memory.limit_in_bytes", "3000000\n"},
                    {"cgroup/memory/api/job/memory.usage_in_bytes", "1000000\n"},
                    {"cgroup/memory/api/job/memory.stat",
                     "cache 9\ntotal_active_file 200000\ntotal_inactive_file 100000\n"},
                    {"cgroup/memory/api/memory.limit_in_bytes", "9223372036854771712\n"},
                    {"cgroup/app/memory.max", "1000\n"}},
                   2300000},
        MemoryCase{"v1Unlimited",
                   {{"proc/meminfo", kMeminfo}, {"proc/self/cgroup", "4:memory:/api/job\n1:cpu:/app\n"},
                    {"cgroup/memory/api/job/memory.limit_in_bytes", "9223372036854771712\n"},
                    {"cgroup/memory/api/job/memory.usage_in_bytes", "1000000\n"},
                    {"cgroup/cpu/app/memory.limit_in_bytes", "1000\n"}},
                   22000000ull * 1024}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

class FakeMemoryTest : public ::testing::Test {
protected:
    void TearDown() override { SetMemorySource(nullptr); }
    void Limit(std::uint64_t bytes) {
        SetMemorySource([bytes] { return bytes; });
    }
    std::string WriteFile(const std::string& name, const std::string& bytes) {
        const fs::path file =
            fs::temp_directory_path() / ("kestrova-memory-" + std::to_string(::getpid()) + name);
        std::ofstream(file, std::ios::binary) << bytes;
        files_.push_back(file);
        return file.string();
    }
    ~FakeMemoryTest() override {
        for (const fs::path& file : files_) fs::remove(file);
    }
    std::vector<fs::path> files_;
};

TEST_F(FakeMemoryTest, RequireKeepsTheReserveFree) {
    Limit(MemoryReserve + 1000);
    EXPECT_NO_THROW(RequireMemory(1000));
    EXPECT_THROW(RequireMemory(1001), std::bad_alloc);
    Limit(MemoryReserve - 1);
    EXPECT_THROW(RequireMemory(0), std::bad_alloc);
    SetMemorySource(nullptr);
    EXPECT_NO_THROW(RequireMemory(1));  // this machine has a megabyte to spare
}

// The same 64 KiB of text, as UTF-8 and as UTF-16: the UTF-16 file must also fit its decoded
// copy. A limit between the two needs loads the first and refuses the second before reading,
// leaving the list empty as a failed read does.
TEST_F(FakeMemoryTest, LoadRefusesAFileThatCannotFitAndLeavesTheListEmpty) {
    std::string utf8, utf16 = "\xFF\xFE";
    for (int i = 0; utf8.size() < 65536; ++i) utf8 += "line " + std::to_string(i) + " of the log\r\n";
    for (char c : utf8) utf16 += std::string{c, '\0'};
    const std::string plain = WriteFile("plain.log", utf8);
    const std::string wide = WriteFile("wide.log", utf16.substr(0, utf8.size()));

    struct Case {
        const char* name;
        std::uint64_t headroom;
        std::string path;
        bool loads;
    };
    for (const Case& c : {Case{"utf8Fits", 70000 + 65536 / 16, plain, true},
                          Case{"utf8TooBig", 60000, plain, false},
                          Case{"utf16NeedsItsDecodedCopyToo", 70000 + 65536 / 16, wide, false},
                          Case{"utf16Fits", 2 * 70000 + 65536 / 16, wide, true}}) {
        SCOPED_TRACE(c.name);
        TLogLines lines;
        lines.SetText([] {
            TextBuffer before;
            before.append("earlier\n");
            return before;
        }());
        Limit(MemoryReserve + c.headroom);
        if (c.loads) {
            EXPECT_NO_THROW(lines.LoadFromFile(c.path));
            EXPECT_GT(lines.Count(), 1000);
        } else {
            EXPECT_THROW(lines.LoadFromFile(c.path), std::bad_alloc);
            EXPECT_EQ(lines.Count(), 0);
        }
    }
}

}  // namespace
}  // namespace kestrova
