// The keyword scanner and the match list that the searches are built on.

#include <gtest/gtest.h>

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

std::vector<bool> Scanned(const TLogLines& lines, const std::string& keyword) {
    KeywordScanner scanner;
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
