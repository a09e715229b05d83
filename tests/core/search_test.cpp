// The keyword scanner and the match list that the searches are built on.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "KeywordScanner.h"
#include "LogLines.h"
#include "MatchList.h"
#include "TextRules.h"

namespace kestrova {
namespace {

TLogLines LinesOf(const std::string& text) {
    TextBuffer buffer;
    buffer.append(text);
    TLogLines lines;
    lines.SetText(std::move(buffer));
    return lines;
}

// What a search must answer for each line: UpperCase both, then Pos.
std::vector<bool> Reference(const TLogLines& lines, const std::string& keyword) {
    std::vector<bool> answers;
    for (std::int64_t i = 0; i < lines.Count(); ++i)
        answers.push_back(Pos(UpperCase(keyword), UpperCase(std::string(lines.Line(i)))) > 0);
    return answers;
}

std::vector<bool> Scanned(const TLogLines& lines, const std::string& keyword,
                          std::size_t step = KeywordScanner::kDefaultStepBytes) {
    KeywordScanner scanner(step);
    scanner.Reset(lines.Text(), keyword);
    std::vector<bool> answers;
    for (std::int64_t i = 0; i < lines.Count(); ++i) answers.push_back(scanner.Matches(lines.Line(i)));
    return answers;
}

TEST(KeywordScanner, AgreesWithUpperCaseAndPosOnATable) {
    const std::string text =
        "GET /a Mozilla\r\nmozilla\r\n\r\nMOZ\r\nILLA\nx mozillamozilla y\rBaiduspider\n"
        "ab\r\nb\r\n日志 Ämter ämter\r\n";
    const TLogLines lines = LinesOf(text);
    for (const std::string keyword :
         {"mozilla", "MOZILLA", "moz", "illa", "a\r\nb", "\n", "a", " ", "日志", "ämter", "Ämter",
          "baiduSPIDER", "zz", "", "mozillamozilla", "y"}) {
        EXPECT_EQ(Scanned(lines, keyword), Reference(lines, keyword)) << keyword;
    }
}

TEST(KeywordScanner, AgreesWithTheReferenceOnRandomText) {
    std::mt19937 rng(42);
    const std::string alphabet = "aAbB \r\n";
    for (int round = 0; round < 300; ++round) {
        std::string text;
        for (int i = 0; i < 200; ++i) text += alphabet[rng() % alphabet.size()];
        std::string keyword;
        for (std::size_t i = 0, n = 1 + rng() % 3; i < n; ++i) keyword += alphabet[rng() % 5];
        const TLogLines lines = LinesOf(text);
        ASSERT_EQ(Scanned(lines, keyword), Reference(lines, keyword)) << text << " / " << keyword;
    }
}

TEST(KeywordScanner, AnswersLinesAskedOutOfOrderAndAfterAReset) {
    const TLogLines lines = LinesOf("one bot\r\ntwo\r\nthree bot\r\nfour\r\n");
    KeywordScanner scanner;
    scanner.Reset(lines.Text(), "bot");
    EXPECT_TRUE(scanner.Matches(lines.Line(2)));
    EXPECT_TRUE(scanner.Matches(lines.Line(0)));
    EXPECT_FALSE(scanner.Matches(lines.Line(1)));
    EXPECT_TRUE(scanner.IsFor(lines.Text(), "bot"));
    scanner.Reset(lines.Text(), "four");
    EXPECT_FALSE(scanner.IsFor(lines.Text(), "bot"));
    EXPECT_FALSE(scanner.Matches(lines.Line(2)));
    EXPECT_TRUE(scanner.Matches(lines.Line(3)));
}

// Steps of a few bytes put step boundaries everywhere in a small text: every place of the
// keyword, before, on, just past and across a boundary, for every step.
TEST(KeywordScanner, StepBoundariesChangeNoAnswer) {
    const std::string filler = "ab cd\r\nefg\r\n\r\nhij klm\nn\r\n";
    for (std::size_t place = 0; place <= filler.size(); ++place) {
        std::string text = filler;
        text.insert(place, "Key");
        const TLogLines lines = LinesOf(text);
        for (const std::string keyword : {"key", "KE", "y", "eyab", "\nKey"}) {
            const std::vector<bool> expected = Reference(lines, keyword);
            for (std::size_t step : {1, 2, 3, 4, 5, 7, 11, 64}) {
                ASSERT_EQ(Scanned(lines, keyword, step), expected)
                    << "keyword " << keyword << " at " << place << ", step " << step;
            }
        }
    }
}

struct StepCase {
    const char* name;
    std::string text;
    std::string keyword;
    std::size_t step;
    std::vector<bool> expected;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

class KeywordStepCases : public ::testing::TestWithParam<StepCase> {};

TEST_P(KeywordStepCases, AnswersAsTheLinesRead) {
    const StepCase& c = GetParam();
    const TLogLines lines = LinesOf(c.text);
    EXPECT_EQ(Scanned(lines, c.keyword, c.step), c.expected);
    EXPECT_EQ(Reference(lines, c.keyword), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Boundaries, KeywordStepCases,
    ::testing::Values(
        // The first question searches line 0 and 8 bytes past it: "bot" starts at byte 9.
        StepCase{"matchJustPastTheFirstStep", "aaaa\nbbbbbbbot\ncc\n", "bot", 4, {false, true, false}},
        StepCase{"matchOnTheLastByteOfAStep", "aaaa\nbbbbbot\ncc\n", "bot", 4, {false, true, false}},
        // "spider" starts inside the searched stretch and ends outside it.
        StepCase{"matchSpanningTheStepEnd", "aaaa\nbbbbspider\ncc\n", "spider", 3, {false, true, false}},
        StepCase{"matchSpanningALineEnd", "xxmoz\nilla\nmozilla\n", "moz\nilla", 2, {false, false, false}},
        StepCase{"occurrenceRunningPastItsLine", "a mo\nzilla mozilla\n", "mozilla", 1, {false, true}},
        StepCase{"longLineLongerThanTheStep", "q\n0123456789abcdefBOT\nbot\n", "bot", 2, {false, true, true}},
        StepCase{"matchBeyondManyEmptySteps", "a\nb\nc\nd\ne\nf\ng\nh\nbot\n", "bot", 1,
                 {false, false, false, false, false, false, false, false, true}}),
    [](const auto& paramInfo) { return std::string(paramInfo.param.name); });

// The fault this catches: one question scanning the whole rest of a large text.
TEST(KeywordScanner, EachQuestionSearchesAtMostTheLineAndOneStepPastIt) {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + " without it\r\n";
    text += "the end holds the needle\r\n";
    const TLogLines lines = LinesOf(text);
    const std::size_t step = 256;
    const std::string keyword = "needle";
    KeywordScanner scanner(step);
    scanner.Reset(lines.Text(), keyword);
    std::size_t before = 0;
    for (std::int64_t i = 0; i < lines.Count(); ++i) {
        const bool match = scanner.Matches(lines.Line(i));
        EXPECT_EQ(match, i == lines.Count() - 1) << i;
        const std::size_t searched = scanner.SearchedBytes() - before;
        ASSERT_LE(searched, 2 * (lines.Line(i).size() + step + keyword.size())) << "line " << i;
        before = scanner.SearchedBytes();
    }
    // Bounded steps still pass over the text about once, not once per line.
    EXPECT_LT(scanner.SearchedBytes(), 2 * text.size());
}

// A line longer than a piece is answered a piece at a time: no question searches more than a
// piece (and the keyword's length) of it, and the answer is the same wherever the keyword lies,
// on a piece boundary, across one, at the line's very end, running past it, or nowhere.
TEST(KeywordScanner, LongLineIsAnsweredAPieceAtATime) {
    constexpr std::size_t piece = KeywordScanner::kLineStepBytes;
    const std::string keyword = "needle";
    const std::size_t lineSize = 3 * piece + piece / 2;
    struct Place {
        const char* name;
        std::size_t at;  // where "NEEDLE" is written into the long line; npos: nowhere
        bool inside;
    };
    const std::vector<Place> places = {
        {"first byte", 0, true},
        {"across the first boundary", piece - 3, true},
        {"on the second boundary", 2 * piece, true},
        {"last place", lineSize - 6, true},
        {"running past the line", lineSize - 3, false},
        {"nowhere", std::string::npos, false},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.name);
        std::string longLine(lineSize, 'x');
        // Past the line's end the rest of the keyword starts the next line.
        if (place.at != std::string::npos)
            longLine.replace(place.at, 6, "NEEDLE", std::min<std::size_t>(6, lineSize - place.at));
        const TLogLines lines =
            LinesOf("first\n" + longLine + "\n" + (place.inside ? "" : "DLE ") + "last needle\n");
        KeywordScanner scanner(16);
        scanner.Reset(lines.Text(), keyword);
        EXPECT_FALSE(scanner.Matches(lines.Line(0)));
        std::optional<bool> answer;
        int questions = 0;
        while (!answer) {
            const std::size_t before = scanner.SearchedBytes();
            answer = scanner.Step(lines.Line(1));
            ASSERT_LE(scanner.SearchedBytes() - before, piece + keyword.size()) << questions;
            ASSERT_LT(++questions, 10);
        }
        EXPECT_EQ(*answer, place.inside);
        if (place.inside) EXPECT_EQ(questions, int(place.at / piece) + 1);
        else EXPECT_EQ(questions, 4);
        EXPECT_TRUE(scanner.Matches(lines.Line(2)));
        EXPECT_EQ(Scanned(lines, keyword, 16), Reference(lines, keyword));
    }
}

// The window re-reads the keyword between lines and starts the scanner over when it changed;
// what the old keyword's look-ahead had found must not leak into the new keyword's answers.
TEST(KeywordScanner, KeywordChangedMidPassAnswersTheRestForTheNewOne) {
    std::string text;
    for (int i = 0; i < 40; ++i) text += (i % 3 == 0 ? "old " : "new ") + std::to_string(i) + "\r\n";
    const TLogLines lines = LinesOf(text);
    const std::vector<bool> oldAnswers = Reference(lines, "OLD");
    const std::vector<bool> newAnswers = Reference(lines, "new");
    for (std::size_t step : {1, 5, 17, 1000}) {
        for (std::int64_t change : {1, 7, 20, 39}) {
            KeywordScanner scanner(step);
            std::vector<bool> answers, expected;
            for (std::int64_t i = 0; i < lines.Count(); ++i) {
                const std::string keyword = i < change ? "OLD" : "new";
                if (!scanner.IsFor(lines.Text(), keyword)) scanner.Reset(lines.Text(), keyword);
                answers.push_back(scanner.Matches(lines.Line(i)));
                expected.push_back(i < change ? oldAnswers[i] : newAnswers[i]);
            }
            ASSERT_EQ(answers, expected) << "step " << step << ", change at " << change;
        }
    }
}

TEST(MatchList, CopiesOutliveTheLineListTheyCameFrom) {
    TMatchList matches;
    {
        TLogLines first = LinesOf("alpha\r\nbeta\r\n");
        matches.Add(first.Text(), first.Line(1));
        first = LinesOf("gamma\r\n");  // a load replaces the list
        matches.Add(first.Text(), first.Line(0));
    }
    ASSERT_EQ(matches.Count(), 2);
    EXPECT_EQ(matches[0], "beta");
    EXPECT_EQ(matches[1], "gamma");
    EXPECT_THROW(matches[2], std::out_of_range);
}

TEST(MatchList, KeepsEachLineWithItsTextAndItsWholeLength) {
    const TLogLines a = LinesOf("a0\na1\n");
    const TLogLines b = LinesOf("b0\n");
    TMatchList matches;
    // Lines of texts taken in turn: each entry reads from the text it was added with.
    matches.Add(a.Text(), a.Line(0));
    matches.Add(b.Text(), b.Line(0));
    matches.Add(b.Text(), b.Line(0));
    matches.Add(a.Text(), a.Line(1));
    // A line of 4 GiB and more keeps its length (only its place and length are kept, so a
    // view past the end of this small text is never read).
    const std::size_t huge = (std::size_t{1} << 32) + 5;
    matches.Add(a.Text(), std::string_view(a.Line(1).data(), huge));
    matches.Add(b.Text(), std::string_view(b.Line(0).data(), (std::size_t{1} << 32) - 1));
    ASSERT_EQ(matches.Count(), 6);
    EXPECT_EQ(matches[0], "a0");
    EXPECT_EQ(matches[1], "b0");
    EXPECT_EQ(matches[2], "b0");
    EXPECT_EQ(matches[3], "a1");
    EXPECT_EQ(matches[4].data(), a.Line(1).data());
    EXPECT_EQ(matches[4].size(), huge);
    EXPECT_EQ(matches[5].data(), b.Line(0).data());
    EXPECT_EQ(matches[5].size(), (std::size_t{1} << 32) - 1);
    EXPECT_EQ(matches[0].data(), a.Line(0).data());
}

TEST(MatchList, HoldsMillionsOfEntriesAcrossChunks) {
    const TLogLines lines = LinesOf("a\nbb\nccc\n");
    TMatchList matches;
    const std::int64_t n = 700'000;  // more than two chunks
    for (std::int64_t i = 0; i < n; ++i) matches.Add(lines.Text(), lines.Line(i % 3));
    ASSERT_EQ(matches.Count(), n);
    for (std::int64_t i : {std::int64_t{0}, std::int64_t{262'143}, std::int64_t{262'144}, n - 1})
        EXPECT_EQ(matches[i].size(), static_cast<std::size_t>(i % 3 + 1)) << i;
    matches.Clear();
    EXPECT_EQ(matches.Count(), 0);
}

}  // namespace
}  // namespace kestrova
