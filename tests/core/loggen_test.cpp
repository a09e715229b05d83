// The log generator writes what IIS writes: the header block, lines of the fifteen default
// fields, CR LF line ends, the crawlers' user agents in the user-agent field, and the same
// bytes for the same seed in every encoding it offers.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "Unit_Veltro_Function.h"

namespace kestrova {
namespace {

constexpr std::string_view kHeader[] = {
    "#Software: Microsoft Internet Information Services 10.0",
    "#Version: 1.0",
    "#Date: 2026-12-01 00:00:00",
    "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
    "cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken",
};

class LogGenerator : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestrova-loggen-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs the generator with `arguments` and returns the bytes it wrote.
    std::string Generate(const std::string& arguments) {
        const std::string path = dir_ + "/out" + std::to_string(runs_++) + ".log";
        const std::string command =
            std::string(KESTROVA_LOGGEN) + " " + arguments + " -o '" + path + "'";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    std::string dir_;
    int runs_ = 0;
};

// Cuts at CR LF; fails the test on a lone CR or LF.
std::vector<std::string_view> CrLfLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        EXPECT_NE(end, std::string_view::npos) << "last line without CR LF";
        if (end == std::string_view::npos) break;
        const std::string_view line = text.substr(0, end);
        EXPECT_EQ(line.find_first_of("\r\n"), std::string_view::npos) << line;
        lines.push_back(line);
        text.remove_prefix(end + 2);
    }
    return lines;
}

// UTF-16 (after its mark) back to UTF-8, for the BMP text the generator writes.
std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
    std::string text;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        const unsigned unit = bigEndian ? (first << 8 | second) : (second << 8 | first);
        if (unit < 0x80) {
            text += static_cast<char>(unit);
        } else if (unit < 0x800) {
            text += static_cast<char>(0xC0 | unit >> 6);
            text += static_cast<char>(0x80 | (unit & 0x3F));
        } else {
            text += static_cast<char>(0xE0 | unit >> 12);
            text += static_cast<char>(0x80 | (unit >> 6 & 0x3F));
            text += static_cast<char>(0x80 | (unit & 0x3F));
        }
    }
    return text;
}

TEST_F(LogGenerator, DefaultLogHasHeaderAndFifteenFieldsPerLine) {
    const std::string log = Generate("--lines 5000 --seed 11");
    const std::vector<std::string_view> lines = CrLfLines(log);
    ASSERT_EQ(lines.size(), 5004u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(lines[i], kHeader[i]);

    bool crawlerSeen[5] = {};
    constexpr std::string_view kTokens[] = {"Baiduspider", "Googlebot", "Sogou+web+spider",
                                            "bingbot", "360Spider"};
    bool withoutMozilla = false;
    for (std::size_t i = 4; i < lines.size(); ++i) {
        const PieceList fields = SplitToList(lines[i], ' ');
        ASSERT_EQ(fields.size(), 15u) << lines[i];
        for (std::string_view field : fields) ASSERT_NE(field, " ") << "empty field: " << lines[i];
        EXPECT_TRUE(fields[0].starts_with("2026-12-01 ")) << lines[i];
        const std::string_view agent = fields[9];
        for (int k = 0; k < 5; ++k) crawlerSeen[k] |= agent.find(kTokens[k]) != agent.npos;
        withoutMozilla |= agent.find("Mozilla") == agent.npos;
    }
    for (int k = 0; k < 5; ++k) EXPECT_TRUE(crawlerSeen[k]) << kTokens[k];
    EXPECT_TRUE(withoutMozilla);
}

TEST_F(LogGenerator, SameSeedSameBytesOtherSeedOtherBytes) {
    const std::string first = Generate("--lines 2000 --seed 5");
    EXPECT_EQ(Generate("--lines 2000 --seed 5"), first);
    EXPECT_NE(Generate("--lines 2000 --seed 6"), first);
}

TEST_F(LogGenerator, SizeStopsAtTheLastWholeLineThatFits) {
    for (std::size_t size : {300000u, 1000001u}) {
        const std::string log = Generate("--size " + std::to_string(size));
        EXPECT_LE(log.size(), size);
        EXPECT_GT(log.size(), size - 4096);  // within one line of the size
        EXPECT_TRUE(log.ends_with("\r\n"));
    }
    EXPECT_LE(Generate("--size 1K").size(), 1024u);
}

TEST_F(LogGenerator, ShortLinesAndRepeatedHeaders) {
    const std::string log = Generate("--lines 3000 --seed 2 --short-lines 0.1 --header-every 500");
    const std::vector<std::string_view> lines = CrLfLines(log);
    ASSERT_EQ(lines.size(), 3000u + 6 * 4);
    std::size_t shortLines = 0, requestLines = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (requestLines % 500 == 0 && lines[i].starts_with("#")) {
            // A header block before every 500 request lines; later ones carry their own date.
            EXPECT_EQ(lines[i], kHeader[0]);
            EXPECT_EQ(lines[i + 1], kHeader[1]);
            EXPECT_TRUE(lines[i + 2].starts_with("#Date: 2026-12-01 ")) << lines[i + 2];
            EXPECT_EQ(lines[i + 3], kHeader[3]);
            i += 3;
            continue;
        }
        const std::size_t fields = PieceCount(lines[i], ' ');
        ASSERT_TRUE(fields == 15 || (fields >= 1 && fields < 10)) << lines[i];
        shortLines += fields < 10;
        ++requestLines;
    }
    EXPECT_EQ(requestLines, 3000u);
    EXPECT_GT(shortLines, 0u);
}

TEST_F(LogGenerator, EncodingsCarryTheSameText) {
    const std::string utf8 = Generate("--lines 1500 --seed 9");
    // The UTF-8 text holds multi-byte characters (paths in Chinese), so the UTF-16 forms are
    // more than widened ASCII.
    ASSERT_NE(std::find_if(utf8.begin(), utf8.end(), [](char c) { return c & 0x80; }), utf8.end());
    const std::string withMark = Generate("--lines 1500 --seed 9 --bom");
    EXPECT_EQ(withMark, "\xEF\xBB\xBF" + utf8);

    const std::string little = Generate("--lines 1500 --seed 9 --utf16le");
    ASSERT_TRUE(little.starts_with("\xFF\xFE"));
    EXPECT_EQ(Utf16ToUtf8(std::string_view(little).substr(2), false), utf8);

    const std::string big = Generate("--lines 1500 --seed 9 --utf16be");
    ASSERT_TRUE(big.starts_with("\xFE\xFF"));
    EXPECT_EQ(Utf16ToUtf8(std::string_view(big).substr(2), true), utf8);

    std::string lf = utf8;
    std::erase(lf, '\r');
    EXPECT_EQ(Generate("--lines 1500 --seed 9 --lf"), lf);
}

}  // namespace
}  // namespace kestrova
