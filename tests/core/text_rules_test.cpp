// The run time's text rules: integer conversion, ASCII upper case, substring position, and the
// case-folded search that the keyword and crawler views run over every line.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../CaseName.h"
#include "RunTimeError.h"
#include "TextRules.h"

namespace kestrova {
namespace {

constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();

// ---- StrToInt -------------------------------------------------------------------------------

struct AcceptCase {
    std::string_view text;
    std::int32_t value;
};

std::ostream& operator<<(std::ostream& out, const AcceptCase& c) {
    return out << '"' << c.text << '"';
}

class StrToIntAccepts : public ::testing::TestWithParam<AcceptCase> {};

TEST_P(StrToIntAccepts, ReadsTheValue) {
    EXPECT_EQ(StrToInt(GetParam().text), GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(
    Decimal, StrToIntAccepts,
    ::testing::Values(AcceptCase{"0", 0}, AcceptCase{"00", 0}, AcceptCase{"7", 7},
                      AcceptCase{"100", 100}, AcceptCase{" 1", 1}, AcceptCase{"     42", 42},
                      AcceptCase{"+5", 5}, AcceptCase{"-5", -5}, AcceptCase{"-0", 0},
                      AcceptCase{" -0", 0}, AcceptCase{"  +0", 0}, AcceptCase{"0100", 100},
                      AcceptCase{"000000000000000000000000000000042", 42},
                      AcceptCase{"-0000000000000000000000002147483648", kMin},
                      AcceptCase{"2147483647", kMax}, AcceptCase{"+2147483647", kMax},
                      AcceptCase{"-2147483648", kMin}, AcceptCase{"-2147483647", -kMax}),
    [](const ::testing::TestParamInfo<AcceptCase>& paramInfo) {
        return testing_names::CaseName(paramInfo.param.text);
    });

INSTANTIATE_TEST_SUITE_P(
    Hexadecimal, StrToIntAccepts,
    ::testing::Values(AcceptCase{"$0", 0}, AcceptCase{"$A", 10}, AcceptCase{"$a", 10},
                      AcceptCase{"x10", 16}, AcceptCase{"X10", 16}, AcceptCase{"0x10", 16},
                      AcceptCase{"0X1a", 26}, AcceptCase{"-x10", -16}, AcceptCase{"+0x10", 16},
                      AcceptCase{"  $ff", 255}, AcceptCase{"0x0000000000001", 1},
                      AcceptCase{"$000000000FFFFFFFF", -1}, AcceptCase{"$7FFFFFFF", kMax},
                      AcceptCase{"$80000000", kMin}, AcceptCase{"$FFFFFFFF", -1},
                      AcceptCase{"$ffffffff", -1}, AcceptCase{"0xDeadBeef", -559038737},
                      AcceptCase{"-$1", -1}, AcceptCase{"-$FFFFFFFF", 1},
                      AcceptCase{"-$80000000", kMin}, AcceptCase{"-0x7FFFFFFF", -kMax},
                      AcceptCase{"0x00", 0}, AcceptCase{"0x1", 1}),
    [](const ::testing::TestParamInfo<AcceptCase>& paramInfo) {
        return testing_names::CaseName(paramInfo.param.text);
    });

class StrToIntRejects : public ::testing::TestWithParam<std::string_view> {};

TEST_P(StrToIntRejects, ThrowsWithTheTextAsTyped) {
    const std::string_view text = GetParam();
    try {
        const std::int32_t value = StrToInt(text);
        ADD_FAILURE() << "read as " << value;
    } catch (const RunTimeError& error) {
        EXPECT_EQ(std::string(error.what()),
                  "'" + std::string(text) + "' is not a valid integer value");
    }
}

INSTANTIATE_TEST_SUITE_P(Malformed, StrToIntRejects,
                         ::testing::Values("", " ", "   ", "-", "+", " -", "$", "x", "X", "0x",
                                           "0X", "-$", "+0x", "0x-1", "$-1", "+-1", "-+1", "--1",
                                           "++1", "- 1", "$ 1", "0x 1", "1 ", " 1 ", "1\t", "\t1",
                                           "\n1", "1\n", "1e3", "1.0", "1,000", "12a", "a12", "0b1",
                                           "0$1", "0xx1", "$$1", "00x1", "$0x1", "0x1g", "$G",
                                           "\xC2\xA0"
                                           "1",  // no-break space before the digit
                                           "\xEF\xBC\x91\xEF\xBC\x92",  // full-width digits １２
                                           "٣",                         // Arabic-Indic digit three
                                           "abc"),
                         [](const ::testing::TestParamInfo<std::string_view>& paramInfo) {
                             return testing_names::CaseName(paramInfo.param);
                         });

INSTANTIATE_TEST_SUITE_P(OutOfRange, StrToIntRejects,
                         ::testing::Values("2147483648", "+2147483648", "-2147483649", "4294967295",
                                           "99999999999999999999", "18446744073709551617",
                                           "0000000000000000002147483648", "$100000000",
                                           "0x1FFFFFFFF", "-$100000000", "$FFFFFFFFF",
                                           "x000000000100000000"),
                         [](const ::testing::TestParamInfo<std::string_view>& paramInfo) {
                             return testing_names::CaseName(paramInfo.param);
                         });

TEST(StrToInt, ErrorTextKeepsSpacesAndNonAscii) {
    // The message quotes the box's text byte for byte, including blanks and UTF-8.
    try {
        StrToInt(" 第一页 ");
        ADD_FAILURE() << "accepted";
    } catch (const RunTimeError& error) {
        EXPECT_STREQ(error.what(), "' 第一页 ' is not a valid integer value");
    }
    try {
        StrToInt("");
        ADD_FAILURE() << "accepted";
    } catch (const RunTimeError& error) {
        EXPECT_STREQ(error.what(), "'' is not a valid integer value");
    }
}

TEST(IntToStr, WritesPlainDecimal) {
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(IntToStr(100), "100");
    EXPECT_EQ(IntToStr(-100), "-100");
    EXPECT_EQ(IntToStr(kMin), "-2147483648");
    EXPECT_EQ(IntToStr(kMax), "2147483647");
    EXPECT_EQ(IntToStr(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    for (std::int32_t value : {kMin, -1, 0, 1, 99, kMax}) {
        EXPECT_EQ(StrToInt(IntToStr(value)), value);
    }
}

// ---- UpperCase and Pos ----------------------------------------------------------------------

TEST(UpperCase, FoldsOnlyAsciiLowerCaseLetters) {
    EXPECT_EQ(UpperCase("mozilla/5.0+(compatible;+baiduspider/2.0)"),
              "MOZILLA/5.0+(COMPATIBLE;+BAIDUSPIDER/2.0)");
    // Neighbours of the letter ranges: @ [ ` { differ from letters only in the case bit.
    EXPECT_EQ(UpperCase("@az[`AZ{"), "@AZ[`AZ{");
    EXPECT_EQ(UpperCase(""), "");
    for (std::string_view text :
         {"é", "É", "ß", "\xEF\xBD\x81" /* full-width ａ */, "中文日志", "ÿ", "\xC3", "\xFF\xFE"}) {
        EXPECT_EQ(UpperCase(text), text);
    }
    EXPECT_EQ(UpperCase("café ｂar 百度"), "CAFé ｂAR 百度");
}

TEST(UpperCase, EveryByteOutsideAToZIsKept) {
    for (int c = 0; c < 256; ++c) {
        const std::string byte(1, static_cast<char>(c));
        const char expected =
            (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : static_cast<char>(c);
        EXPECT_EQ(UpperCase(byte), std::string(1, expected)) << "byte " << c;
    }
}

struct PosCase {
    std::string_view sub;
    std::string_view text;
    std::size_t position;
};

// The one ASCII case-insensitive comparison: equal exactly when the two UpperCase copies are.
TEST(EqualsFolded, AgreesWithUpperCase) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"c-ip", "C-IP"},       {"cs(User-Agent)", "CS(USER-AGENT)"}, {"UTF8", "utf8"},
        {"baiduspider", "BaiduSpider"}, {"", ""}, {"a", ""}, {"ab", "abc"}, {"@", "`"},
        {"[", "{"},             {"é", "É"},          {"\xC3\xA9", "\xC3\xA9"}, {"z", "Z"}};
    for (const auto& [a, b] : cases) {
        SCOPED_TRACE(a + " ~ " + b);
        EXPECT_EQ(EqualsFolded(a, b), UpperCase(a) == UpperCase(b));
        EXPECT_EQ(EqualsFolded(b, a), EqualsFolded(a, b));
    }
    EXPECT_TRUE(EqualsFolded("Date Time c-IP", "date time C-ip"));
    EXPECT_FALSE(EqualsFolded("@", "`"));  // 0x40 and 0x60 differ by the case bit, not letters
    // Every pair of bytes.
    for (int x = 0; x < 256; ++x)
        for (int y = 0; y < 256; ++y) {
            const std::string a(1, static_cast<char>(x)), b(1, static_cast<char>(y));
            ASSERT_EQ(EqualsFolded(a, b), UpperCase(a) == UpperCase(b)) << x << " " << y;
        }
}

TEST(Pos, OneBasedByteExactPosition) {
    const std::vector<PosCase> cases = {
        {"b", "abc", 2},       {"abc", "abc", 1},  {"bc", "abcbc", 2},       {"a", "aaa", 1},
        {"x", "abc", 0},       {"abcd", "abc", 0}, {"B", "abc", 0},          {"", "abc", 0},
        {"", "", 0},           {"a", "", 0},       {" ", "a b", 2},          {"é", "café", 4},
        {"文", "日志文件", 7}, {"\xA9", "é", 2},   {"GET /", "x GET /a", 3},
    };
    for (const PosCase& c : cases) {
        EXPECT_EQ(Pos(c.sub, c.text), c.position) << '"' << c.sub << "\" in \"" << c.text << '"';
    }
}

// ---- FoldedFinder ---------------------------------------------------------------------------

// The rule that the finder must reproduce: Pos of the upper-cased needle in the upper-cased
// haystack, as a 0-based offset.
std::size_t ReferenceFind(std::string_view needle, std::string_view haystack) {
    const std::size_t position = Pos(UpperCase(needle), UpperCase(haystack));
    return position == 0 ? std::string_view::npos : position - 1;
}

void ExpectSameAsReference(const FoldedFinder& finder, std::string_view needle,
                           std::string_view haystack) {
    const std::size_t expected = ReferenceFind(needle, haystack);
    EXPECT_EQ(finder.find(haystack), expected)
        << "needle \"" << needle << "\" haystack \"" << haystack << '"';
    EXPECT_EQ(finder.containedIn(haystack), expected != std::string_view::npos)
        << "needle \"" << needle << "\" haystack \"" << haystack << '"';
}

TEST(FoldedFinder, Table) {
    struct Case {
        std::string_view needle;
        std::string_view haystack;
        std::size_t offset;
    };
    constexpr std::size_t kNone = std::string_view::npos;
    const std::vector<Case> cases = {
        {"baiduspider", "Mozilla/5.0+(compatible;+Baiduspider/2.0)", 25},
        {"BINGBOT", "Mozilla/5.0+(compatible;+bingbot/2.0)", 25},
        {"360spider", "Chrome/50.0.2661.102+Safari/537.36;+360Spider", 36},
        {"sogou+web+spider", "Sogou web spider/4.0", kNone},
        {"mozilla", "Mozilla/5.0", 0},
        {"a", "A", 0},
        {"A", "a", 0},
        {"a", "", kNone},
        {"", "abc", kNone},
        {"", "", kNone},
        {"abc", "ab", kNone},
        {"[", "{", kNone},  // differ only in the case bit, but are no letters
        {"@", "`", kNone},
        {"`", "@", kNone},
        {"{x", "[X{X", 2},
        {"é", "É", kNone},  // non-ASCII letters are compared as they are
        {"ß", "SS", kNone},
        {"ａ", "Ａ", kNone},
        {"百度", "来自百度的访问", 6},
        {"get /", "2026-12-01 00:00:01 10.0.0.4 GET /index.html", 29},
        {"/5.0", "Mozilla/5.0", 7},
        {"aab", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", 38},
        {"aab", "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", kNone},
    };
    for (const Case& c : cases) {
        const FoldedFinder finder(c.needle);
        EXPECT_EQ(finder.find(c.haystack), c.offset)
            << "needle \"" << c.needle << "\" haystack \"" << c.haystack << '"';
        ExpectSameAsReference(finder, c.needle, c.haystack);
    }
}

TEST(FoldedFinder, NeedleIsUpperCasedAndEmptyNeverMatches) {
    EXPECT_EQ(FoldedFinder("Baiduspider").upperNeedle(), "BAIDUSPIDER");
    EXPECT_EQ(FoldedFinder("café").upperNeedle(), "CAFé");
    EXPECT_TRUE(FoldedFinder("").empty());
    EXPECT_FALSE(FoldedFinder("").containedIn("anything"));
    EXPECT_FALSE(FoldedFinder(" ").empty());
    EXPECT_TRUE(FoldedFinder(" ").containedIn("a b"));
}

// A match at every offset of long haystacks, with near misses before it, so that both the
// blocks of sixteen starts and the last overlapping block are crossed at every alignment.
TEST(FoldedFinder, FindsAtEveryOffset) {
    for (std::string_view needle : {"baiduspider", "x", "/5.0", "GET /", "360SPIDER",
                                    "a-needle-longer-than-one-block-of-16"}) {
        const FoldedFinder finder(needle);
        std::string folded(needle);
        for (char& c : folded) {
            if (c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 32);
            else if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c + 32);
        }
        for (std::size_t length = needle.size(); length < 90; length += 7) {
            for (std::size_t at = 0; at + needle.size() <= length; ++at) {
                std::string haystack(length, '.');
                // A near miss: the needle without its last byte just before the match.
                if (at >= needle.size() && needle.size() > 1) {
                    haystack.replace(at - needle.size(), needle.size() - 1, folded, 0,
                                     needle.size() - 1);
                }
                haystack.replace(at, needle.size(), folded);
                ASSERT_EQ(finder.find(haystack), at)
                    << "needle \"" << needle << "\" haystack \"" << haystack << '"';
                ASSERT_EQ(ReferenceFind(needle, haystack), at);
            }
            const std::string without(length, '.');
            ASSERT_EQ(finder.find(without), std::string_view::npos);
        }
    }
}

// Random needles and haystacks over a small alphabet of letters in both cases, the case-bit
// neighbours @ [ ` {, and multi-byte UTF-8, compared with the reference rule.
TEST(FoldedFinder, AgreesWithUpperCaseAndPosOnRandomText) {
    const std::vector<std::string> alphabet = {"a", "A", "b", "B", "z", "Z",  "@",  "[",   "`",
                                               "{", " ", "é", "É", "ß", "ａ", "中", "\xC3"};
    std::mt19937 random(5);
    auto randomText = [&](std::size_t maxPieces) {
        std::string text;
        const std::size_t pieces = random() % (maxPieces + 1);
        for (std::size_t i = 0; i < pieces; ++i) text += alphabet[random() % alphabet.size()];
        return text;
    };
    for (int round = 0; round < 4000; ++round) {
        const std::string needle = randomText(4);
        const FoldedFinder finder(needle);
        for (int h = 0; h < 3; ++h) {
            const std::string haystack = randomText(round % 2 == 0 ? 12 : 70);
            ExpectSameAsReference(finder, needle, haystack);
        }
    }
}

}  // namespace
}  // namespace kestrova
