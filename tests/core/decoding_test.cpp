// Decoding of file bytes into UTF-8: byte-order marks, strict UTF-8, UTF-16 with lone
// surrogates, and the ANSI code page through iconv.

#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "LogLines.h"
#include "RunTimeError.h"
#include "Utf8.h"

namespace kestrova {
namespace {

const std::string NoMappingText =
    "No mapping for the Unicode character exists in the target multi-byte code page";

std::string Decode(std::string_view bytes, const std::string& codePage) {
    TextBuffer buffer;
    buffer.append(bytes);
    return std::string(DecodeText(std::move(buffer), DecodeOptions{codePage}).view());
}

// The bytes of a string literal, embedded NULs included.
template <std::size_t N>
std::string B(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::string codePage;  // the ANSI code page in effect
    std::string expected;
};

void PrintTo(const DecodeCase& c, std::ostream* out) { *out << c.name; }

class DecodeTextTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeTextTest, GivesUtf8) {
    const DecodeCase& c = GetParam();
    EXPECT_EQ(Decode(c.bytes, c.codePage), c.expected);
}

std::string CaseName(const testing::TestParamInfo<DecodeCase>& test) { return test.param.name; }

const std::string Fffd = "\xEF\xBF\xBD";

INSTANTIATE_TEST_SUITE_P(
    Marks, DecodeTextTest,
    testing::Values(
        DecodeCase{"Utf8MarkSkipped", B("\xEF\xBB\xBF" "a\xC3\xA9\r\n"), "CP1252", "a\xC3\xA9\r\n"},
        DecodeCase{"Utf8MarkOnly", B("\xEF\xBB\xBF"), "GBK", ""},
        DecodeCase{"Utf8FourByteAfterMark", B("\xEF\xBB\xBF\xF0\x9F\x98\x80"), "CP1252",
                   "\xF0\x9F\x98\x80"},
        DecodeCase{"Utf16LeMarkOnly", B("\xFF\xFE"), "UTF-8", ""},
        DecodeCase{"Utf16Le", B("\xFF\xFE" "a\0\xE9\0\x2D\x4E\r\0\n\0"), "UTF-8",
                   "a\xC3\xA9\xE4\xB8\xAD\r\n"},
        DecodeCase{"Utf16Be", B("\xFE\xFF\0a\0\xE9\x4E\x2D"), "UTF-8", "a\xC3\xA9\xE4\xB8\xAD"},
        DecodeCase{"Utf16LeOddLastByteIgnored", B("\xFF\xFE" "a\0b"), "UTF-8", "a"},
        DecodeCase{"Utf16BeOddLastByteIgnored", B("\xFE\xFF\0a\0b\0"), "UTF-8", "ab"},
        DecodeCase{"Utf16NulKept", B("\xFF\xFE" "a\0\0\0b\0"), "UTF-8", B("a\0b")},
        DecodeCase{"Utf16Pair", B("\xFF\xFE\x3D\xD8\x00\xDE"), "UTF-8", "\xF0\x9F\x98\x80"},
        DecodeCase{"Utf16LoneHighThenAscii", B("\xFF\xFE\x00\xD8" "a\0"), "UTF-8",
                   "\xED\xA0\x80" "a"},
        DecodeCase{"Utf16LoneHighAtEnd", B("\xFE\xFF\0a\xDB\xFF"), "UTF-8", "a\xED\xAF\xBF"},
        DecodeCase{"Utf16LoneLow", B("\xFF\xFE\x00\xDC" "a\0"), "UTF-8", "\xED\xB0\x80" "a"},
        DecodeCase{"Utf16PairReversed", B("\xFF\xFE\x00\xDC\x00\xD8"), "UTF-8",
                   "\xED\xB0\x80\xED\xA0\x80"},
        DecodeCase{"Utf16HighBeforeOddByte", B("\xFF\xFE\x00\xD8\x00"), "UTF-8", "\xED\xA0\x80"},
        DecodeCase{"ShorterThanMark", B("\xEF\xBB"), "UTF-8", Fffd},
        DecodeCase{"UnmarkedUtf8IsAnsi", B("\xC3\xA9"), "CP1252", "\xC3\x83\xC2\xA9"}),
    CaseName);

INSTANTIATE_TEST_SUITE_P(
    AnsiCodePages, DecodeTextTest,
    testing::Values(
        DecodeCase{"Cp1252Euro", B("a\x80" "b"), "CP1252", "a\xE2\x82\xAC" "b"},
        DecodeCase{"Cp1252Accent", B("caf\xE9"), "WINDOWS-1252", "caf\xC3\xA9"},
        DecodeCase{"Cp1252UndefinedByte", B("a\x81" "b\x9D"), "CP1252", "a" + Fffd + "b" + Fffd},
        DecodeCase{"GbkTwoByte", B("GET /\xD6\xD0\xCE\xC4 200"), "GBK",
                   "GET /\xE4\xB8\xAD\xE6\x96\x87 200"},
        DecodeCase{"GbkTrailInAsciiRange", B("\x81\x40" "ab"), "GBK", "\xE4\xB8\x82" "ab"},
        DecodeCase{"GbkTrailsInAsciiRangeInARow", B("\x81\x40\x81\x41\x81\x42" "c"), "GBK",
                   "\xE4\xB8\x82\xE4\xB8\x84\xE4\xB8\x85" "c"},
        DecodeCase{"GbkInvalidByteResumes", B("a\xFF\xD6\xD0" "b"), "GBK",
                   "a" + Fffd + "\xE4\xB8\xAD" "b"},
        DecodeCase{"GbkLeadBeforeLineBreak", B("\xD6\n\xD6\xD0"), "GBK",
                   Fffd + "\n\xE4\xB8\xAD"},
        DecodeCase{"GbkTruncatedAtEnd", B("ab\xD6"), "GBK", "ab" + Fffd},
        DecodeCase{"Gb18030FourByte", B("x\x81\x30\x81\x30" "y\x90\x30\x81\x30"), "GB18030",
                   "x\xC2\x80" "y\xF0\x90\x80\x80"},
        DecodeCase{"ShiftJis", B("\x82\xA0 \x83\x41"), "SHIFT_JIS", "\xE3\x81\x82 \xE3\x82\xA2"},
        DecodeCase{"Big5", B("\xA4\xA4" "a"), "BIG5", "\xE4\xB8\xAD" "a"},
        DecodeCase{"EbcdicTable", B("\xC1\x81\x40\xF1"), "IBM037", "Aa 1"},
        DecodeCase{"StatefulIso2022Jp", B("a\x1B$B\x30\x21\x1B(B" "b"), "ISO-2022-JP",
                   "a\xE4\xBA\x9C" "b"},
        DecodeCase{"Utf16AsCodePage", B("a\0\xE9\0"), "UTF-16LE", "a\xC3\xA9"},
        DecodeCase{"UnknownCodePageReadsUtf8", B("\xC3\xA9\xFF"), "NO-SUCH-CODEPAGE-42",
                   "\xC3\xA9" + Fffd}),
    CaseName);

// The ANSI code page UTF-8: well-formed text stays as it is; each maximal subpart of an
// ill-formed sequence becomes one U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Utf8AsAnsi, DecodeTextTest,
    testing::Values(
        DecodeCase{"WellFormedUnchanged", B("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\0z"), "UTF-8",
                   B("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\0z")},
        DecodeCase{"LoneContinuation", B("a\x80" "b"), "utf8", "a" + Fffd + "b"},
        DecodeCase{"OverlongTwoByte", B("\xC0\xAF"), "UTF-8", Fffd + Fffd},
        DecodeCase{"OverlongThreeByte", B("\xE0\x80\xAF"), "UTF-8", Fffd + Fffd + Fffd},
        DecodeCase{"Surrogate", B("\xED\xA0\x80"), "UTF-8", Fffd + Fffd + Fffd},
        DecodeCase{"AboveMax", B("\xF4\x90\x80\x80"), "UTF-8", Fffd + Fffd + Fffd + Fffd},
        DecodeCase{"NeverALead", B("\xF5" "a\xFF"), "UTF-8", Fffd + "a" + Fffd},
        DecodeCase{"TruncatedFourByte", B("\xF0\x9F\x98" "A"), "UTF-8", Fffd + "A"},
        DecodeCase{"TruncatedAtEnd", B("z\xE2\x82"), "UTF-8", "z" + Fffd},
        DecodeCase{"TruncatedThenLead", B("\xE2\x82\xE2\x82\xAC"), "UTF-8",
                   Fffd + "\xE2\x82\xAC"}),
    CaseName);

// The repair of text that leaves the program: each maximal subpart of an ill-formed sequence
// becomes one U+FFFD, as the decoding of an unmarked log under the code page UTF-8 does it.
TEST(ValidUtf8, ReplacesEachMaximalSubpart) {
    const std::string longAscii(70, 'a');  // past the 64-byte steps of the ASCII run
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {B("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\0z"), B("a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80\0z")},
        {"a\xFF" "b", "a" + Fffd + "b"},
        {"\xC0\xAF", Fffd + Fffd},
        {"\xE0\x80\xAF", Fffd + Fffd + Fffd},
        {"\xED\xA0\x80", Fffd + Fffd + Fffd},
        {"\xF4\x90\x80\x80", Fffd + Fffd + Fffd + Fffd},
        {"\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
        {"\xF0\x9F\x98" "A", Fffd + "A"},
        {"z\xE2\x82", "z" + Fffd},
        {"\xE2\x82\xE2\x82\xAC", Fffd + "\xE2\x82\xAC"},
        {longAscii + "\x80" + longAscii, longAscii + Fffd + longAscii},
        {longAscii + "\xE4\xB8", longAscii + Fffd},
    };
    for (const auto& [bytes, expected] : cases) {
        SCOPED_TRACE(testing::PrintToString(bytes));
        EXPECT_EQ(ValidUtf8(bytes), expected);
        EXPECT_EQ(Decode(bytes, "UTF-8"), expected) << "the decoding disagrees";
    }
}

TEST(ValidUtf8, AgreesWithTheDecodingOnRandomBytes) {
    std::mt19937 random(5);
    const std::string pieces[] = {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x98\x80", "\x80",
                                  "\xC3", "\xE4\xB8", "\xF0\x9F", "\xED\xA0", "\xFF", "\xF4\x90"};
    for (int round = 0; round < 200; ++round) {
        std::string bytes;
        const std::size_t count = random() % 100;
        for (std::size_t i = 0; i < count; ++i) bytes += pieces[random() % std::size(pieces)];
        const std::string valid = ValidUtf8(bytes);
        EXPECT_EQ(valid, Decode(bytes, "UTF-8")) << testing::PrintToString(bytes);
        EXPECT_EQ(ValidUtf8(valid), valid) << "repaired text is well-formed";
    }
}

// After the UTF-8 mark every ill-formed sequence fails the whole decoding, wherever it is.
TEST(DecodeTextStrictUtf8, IllFormedAnywhereFails) {
    const std::string illFormed[] = {
        B("\x80"),         B("\xC0\xAF"),         B("\xC1\xBF"),     B("\xE0\x80\xAF"),
        B("\xF0\x80\x80\xAF"), B("\xED\xA0\x80"), B("\xED\xBF\xBF"), B("\xF4\x90\x80\x80"),
        B("\xF5\x80\x80\x80"), B("\xFE"),         B("\xFF"),         B("\xE2\x82"),
        B("\xF0\x9F\x98"),
    };
    const std::string text(200, 'x');  // long enough for the 16- and 64-byte steps
    const std::size_t places[] = {0, 63, 64, text.size()};
    for (const std::string& bad : illFormed) {
        for (const std::size_t at : places) {
            const std::string bytes = "\xEF\xBB\xBF" + text.substr(0, at) + bad + text.substr(at);
            TextBuffer buffer;
            buffer.append(bytes);
            try {
                DecodeText(std::move(buffer), DecodeOptions{"UTF-8"});
                ADD_FAILURE() << "no error for " << testing::PrintToString(bad) << " at " << at;
            } catch (const RunTimeError& error) {
                EXPECT_EQ(error.what(), NoMappingText);
            }
        }
    }
}

TEST(DecodeTextUtf16, MarkWithOneByteFails) {
    for (const std::string& bytes : {B("\xFF\xFE" "a"), B("\xFE\xFF\0")}) {
        TextBuffer buffer;
        buffer.append(bytes);
        try {
            DecodeText(std::move(buffer), DecodeOptions{"UTF-8"});
            ADD_FAILURE() << "no error for " << testing::PrintToString(bytes);
        } catch (const RunTimeError& error) {
            EXPECT_EQ(error.what(), NoMappingText);
        }
    }
}

// Random text (mostly ASCII, as logs are, with runs of other characters) decoded from
// encodings made by iconv must come back as the UTF-8 it was made from: this reaches the
// 16-byte steps, the block ends and the ASCII runs of the code page decoders.
std::u32string RandomText(std::uint32_t seed, std::size_t length, const std::u32string& others) {
    std::mt19937 random(seed);
    std::u32string text;
    while (text.size() < length) {
        const auto run = random() % 40;
        for (std::uint32_t k = 0; k < run; ++k) text += static_cast<char32_t>(0x20 + random() % 95);
        text += random() % 8 == 0 ? U'\n' : U' ';
        const auto foreign = random() % 5;
        for (std::uint32_t k = 0; k < foreign; ++k) text += others[random() % others.size()];
    }
    return text;
}

std::optional<std::string> Iconv(const std::string& input, const char* from, const char* to) {
    const iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    std::string output(input.size() * 4 + 16, '\0');
    char* in = const_cast<char*>(input.data());
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result = iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    if (result == static_cast<std::size_t>(-1)) return std::nullopt;
    output.resize(output.size() - outLeft);
    return output;
}

TEST(DecodeTextRoundTrip, LongTextThroughEveryDecoder) {
    struct Encoding {
        const char* mark;  // prefixed bytes
        const char* iconvName;
        const char* codePage;
        std::u32string others;  // characters that the encoding has
    };
    const Encoding encodings[] = {
        {"\xFF\xFE", "UTF-16LE", "UTF-8", U"\u00E9\u4E2D\U0001F600\u0800\u07FF\uFFFD"},
        {"\xFE\xFF", "UTF-16BE", "UTF-8", U"\u00E9\u4E2D\U0001F600\u0800\u07FF\uFFFD"},
        {"\xEF\xBB\xBF", "UTF-8", "CP1252", U"\u00E9\u4E2D\U0001F600"},
        {"", "UTF-8", "UTF-8", U"\u00E9\u4E2D\U0001F600"},
        {"", "GBK", "GBK", U"\u4E2D\u6587\u767E\u5EA6\u4E02\u00B7"},
        {"", "GB18030", "GB18030", U"\u4E2D\u00E9\U0001F600\u0080"},
        {"", "BIG5", "BIG5", U"\u4E2D\u6587\u9AD4"},
        {"", "CP1252", "CP1252", U"\u20AC\u00E9\u00FF\u0152"},
        {"", "KOI8-R", "KOI8-R", U"\u0416\u0436\u2500"},
    };
    for (const Encoding& encoding : encodings) {
        const std::u32string text = RandomText(11, 300000, encoding.others);
        const std::string utf8 =
            *Iconv(std::string(reinterpret_cast<const char*>(text.data()), text.size() * 4),
                   "UTF-32LE", "UTF-8");
        const std::optional<std::string> encoded = Iconv(utf8, "UTF-8", encoding.iconvName);
        ASSERT_TRUE(encoded) << encoding.iconvName;
        EXPECT_TRUE(Decode(encoding.mark + *encoded, encoding.codePage) == utf8)
            << encoding.iconvName << " as " << encoding.codePage;
    }
}

// KESTROVA_ANSI_CODEPAGE, else the locale's charset; a plain ASCII locale counts as UTF-8.
class AnsiCodePageSetting : public testing::Test {
protected:
    void SetUp() override {
        for (const char* name : {"KESTROVA_ANSI_CODEPAGE", "LC_ALL", "LC_CTYPE", "LANG"}) {
            const char* value = std::getenv(name);
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
            unsetenv(name);
        }
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(AnsiCodePageSetting, SettingWins) {
    setenv("LC_ALL", "C.UTF-8", 1);
    setenv("KESTROVA_ANSI_CODEPAGE", "CP1252", 1);
    EXPECT_EQ(SystemAnsiCodePage(), "CP1252");
    TextBuffer bytes;
    bytes.append("\x80");
    EXPECT_EQ(DecodeText(std::move(bytes)).view(), "\xE2\x82\xAC");
}

TEST_F(AnsiCodePageSetting, PlainLocaleCountsAsUtf8) {
    setenv("LC_ALL", "C", 1);
    EXPECT_EQ(SystemAnsiCodePage(), "UTF-8");
    TextBuffer bytes;
    bytes.append("\xE4\xB8\xAD\x80");
    EXPECT_EQ(DecodeText(std::move(bytes)).view(), "\xE4\xB8\xAD" + Fffd);
}

TEST_F(AnsiCodePageSetting, LocaleCharset) {
    setenv("LC_ALL", "C.UTF-8", 1);
    EXPECT_EQ(SystemAnsiCodePage(), "UTF-8");
    setenv("KESTROVA_ANSI_CODEPAGE", "", 1);  // empty: not set
    EXPECT_EQ(SystemAnsiCodePage(), "UTF-8");
}

// A setting that iconv does not know reads unmarked files as UTF-8, and says so at start; a
// known one, a name of UTF-8, or no setting at all says nothing.
TEST_F(AnsiCodePageSetting, UnknownSettingIsWarnedOfAndReadsAsUtf8) {
    setenv("LC_ALL", "C", 1);
    const std::vector<std::pair<const char*, bool>> cases{
        {"NO-SUCH-CODEPAGE", true}, {"GBK", false}, {"cp1252", false}, {"utf8", false},
        {"UTF-8", false},           {"", false},    {"CP9999", true},
    };
    for (const auto& [setting, warned] : cases) {
        setenv("KESTROVA_ANSI_CODEPAGE", setting, 1);
        const std::string warning = AnsiCodePageWarning();
        if (!warned) {
            EXPECT_EQ(warning, "") << setting;
            continue;
        }
        EXPECT_EQ(warning, std::string("kestrova: KESTROVA_ANSI_CODEPAGE=") + setting +
                               " names no code page that iconv knows; files without a byte-order "
                               "mark are read as UTF-8\n");
        TextBuffer bytes;
        bytes.append("\xE4\xB8\xAD\x80");
        EXPECT_EQ(DecodeText(std::move(bytes)).view(), "\xE4\xB8\xAD" + Fffd) << setting;
    }
    unsetenv("KESTROVA_ANSI_CODEPAGE");
    EXPECT_EQ(AnsiCodePageWarning(), "");
}

// Text typed into the window reaches the core through Utf16ToUtf8: it must give the bytes the
// decoding of a UTF-16 log gives, lone surrogates included, so a keyword matches the line.
TEST(Utf16ToUtf8Test, AgreesWithTheDecodingOfAUtf16File) {
    const std::vector<std::u16string> cases = {
        u"",
        u"GET /index.html 200",
        u"\u00e9\u767e\u5ea6",                                   // 2 and 3 bytes
        u"\U0001F600 pair",                                        // a pair, 4 bytes
        std::u16string{u'a', char16_t(0xD800)},                    // high surrogate at the end
        std::u16string{char16_t(0xDC00), u'b'},                    // low surrogate first
        std::u16string{char16_t(0xD83D), u'x', char16_t(0xDE00)},  // a pair broken by x
        std::u16string{char16_t(0xDBFF), char16_t(0xDFFF)},        // the last pair
    };
    for (const std::u16string& units : cases) {
        std::string file = "\xFF\xFE";
        for (const char16_t unit : units) {
            file += static_cast<char>(unit & 0xFF);
            file += static_cast<char>(unit >> 8);
        }
        EXPECT_EQ(Utf16ToUtf8(units), Decode(file, "UTF-8")) << units.size() << " units";
    }
}

TEST(TextBufferTest, GrowsKeepingBytesAndZeroesOnResize) {
    TextBuffer buffer;
    buffer.append("head");
    std::string expected = "head";
    // Past the huge-page threshold, so the buffer moves to an aligned mapping.
    const std::string chunk(1 << 20, 'q');
    for (int k = 0; k < 5; ++k) {
        buffer.append(chunk);
        expected += chunk;
    }
    EXPECT_TRUE(buffer.view() == expected);
    buffer.resize(buffer.size() + 10);
    EXPECT_EQ(buffer.view().substr(expected.size()), std::string(10, '\0'));
    buffer.erase_front(4);
    EXPECT_EQ(buffer.view().substr(0, 3), "qqq");
    EXPECT_EQ(buffer.size(), expected.size() + 6);
    buffer.append("tail");
    EXPECT_EQ(buffer.view().substr(buffer.size() - 4), "tail");
    buffer.resize_uninitialized(3);
    buffer.shrink_to_fit();
    EXPECT_EQ(buffer.view(), "qqq");
    buffer.resize(8);
    EXPECT_EQ(buffer.view(), std::string("qqq\0\0\0\0\0", 8));
    TextBuffer moved = std::move(buffer);
    EXPECT_EQ(buffer.size(), 0u);
    EXPECT_EQ(moved.view().substr(0, 3), "qqq");
}

}  // namespace
}  // namespace kestrova
