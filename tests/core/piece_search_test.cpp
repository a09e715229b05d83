// The crawler search's question, "does the user-agent piece of this line hold the token?",
// asked a step at a time: the same answers as PieceAt + containedIn, in bounded steps.

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "PieceTokenScanner.h"
#include "RunTimeError.h"
#include "TextRules.h"
#include "Unit_Veltro_Function.h"

namespace kestrova {
namespace {

constexpr std::size_t kUserAgent = 9;
constexpr std::size_t kStep = KeywordScanner::kLineStepBytes;
const std::string kToken = "Baiduspider";

enum class Answer { Holds, Lacks, NoSuchPiece };

// What the search answered before it went in steps: the piece by PieceAt, then containedIn.
Answer Reference(std::string_view line, std::size_t index, const std::string& token) {
    std::string_view piece;
    if (!PieceAt(line, index, piece)) return Answer::NoSuchPiece;
    return FoldedFinder(token).containedIn(piece) ? Answer::Holds : Answer::Lacks;
}

// Asks `scanner` about `line` until answered; counts the questions and checks that none of them
// examined more than a step and the token's length.
struct Stepped {
    Answer answer;
    int questions;
};

Stepped Ask(PieceTokenScanner& scanner, std::string_view line, std::size_t step,
            std::size_t tokenSize) {
    for (int questions = 1;; ++questions) {
        const std::size_t before = scanner.ExaminedBytes();
        std::optional<bool> found;
        try {
            found = scanner.Step(line);
        } catch (const RunTimeError& error) {
            EXPECT_STREQ(error.what(),
                         ("List index out of bounds (" + std::to_string(kUserAgent) + ")").c_str());
            EXPECT_LE(scanner.ExaminedBytes() - before, step + tokenSize)
                << "question " << questions;
            return {Answer::NoSuchPiece, questions};
        }
        EXPECT_LE(scanner.ExaminedBytes() - before, step + tokenSize) << "question " << questions;
        if (found) return {*found ? Answer::Holds : Answer::Lacks, questions};
    }
}

// The nine pieces before the user agent, 66 bytes with their spaces.
const std::string kPrefix = "2026-12-01 00:00:01 10.0.0.1 GET /index.html - 80 - 203.0.113.9 ";
const std::string kSuffix = " - 200 0 0 15";

// A user agent of `size` bytes with `word` written at `at` (npos: nowhere), then the rest.
std::string LongAgentLine(std::size_t size, std::size_t at, const std::string& word,
                          const std::string& suffix = kSuffix) {
    std::string agent(size, 'x');
    if (at != std::string::npos) agent.replace(at, word.size(), word);
    return kPrefix + agent + suffix;
}

// `at` counted from the line's start, for places named by the step boundaries.
std::size_t InAgent(std::size_t lineOffset) {
    return lineOffset - kPrefix.size();
}

// The line is made when the case runs: a table of lines of megabytes, made as the cases are
// registered, would be made by every test process of the program.
struct LongLineCase {
    const char* name;
    std::function<std::string()> line;
    Answer expected;
    int questions;  // the question that answers: the step that holds the deciding byte
};

void PrintTo(const LongLineCase& c, std::ostream* os) {
    *os << c.name;
}

const std::size_t kAgentSize = 3 * kStep + kStep / 2;

std::vector<LongLineCase> LongLines() {
    const std::string big = "BAIDUSPIDER";
    return {
        {"tokenOnAStepBoundary", [=] { return LongAgentLine(kAgentSize, InAgent(2 * kStep), big); },
         Answer::Holds, 3},
        {"tokenSpanningAStepBoundary", [=] { return LongAgentLine(kAgentSize, InAgent(2 * kStep - 5), "BaiduSpider"); },
         Answer::Holds, 3},
        {"tokenEndingOnAStepsLastByte", [=] { return LongAgentLine(kAgentSize, InAgent(kStep - big.size()), big); },
         Answer::Holds, 1},
        {"tokenAtTheFieldsLastByte", [=] { return LongAgentLine(kAgentSize, kAgentSize - big.size(), big); },
         Answer::Holds, 4},
        {"tokenJustPastTheFieldsEnd", [=] { return LongAgentLine(kAgentSize, std::string::npos, big, " baiduspider 200 0 0"); },
         Answer::Lacks, 4},
        {"tokenCutByTheFieldsEnd", [=] { return LongAgentLine(kAgentSize, kAgentSize - 5, "Baidu", " spider 200 0 0"); },
         Answer::Lacks, 4},
        {"tokenAbsent", [=] { return LongAgentLine(kAgentSize, std::string::npos, big); },
         Answer::Lacks, 4},
        {"fieldEndsAtAStepBoundary", [=] { return LongAgentLine(InAgent(2 * kStep) - 1, std::string::npos, big); },
         Answer::Lacks, 2},
        {"longQueryBeforeAMatchingAgent", [=] { return "2026-12-01 00:00:01 10.0.0.1 GET /a.aspx " + std::string(3 * kStep, 'q') + " 80 - 203.0.113.9 Mozilla/5.0+(compatible;+Baiduspider/2.0) - 200 0 0 15"; },
         Answer::Holds, 4},
        {"longQueryHoldingTheTokenNotTheAgent", [=] { return "2026-12-01 00:00:01 10.0.0.1 GET /a.aspx " + std::string(3 * kStep - 20, 'q') + big + " 80 - 203.0.113.9 Mozilla/5.0 - 200 0 0 15"; },
         Answer::Lacks, 4},
        {"fewerPiecesLong", [=] { return "2026-12-01 00:00:01 10.0.0.1 GET /a.aspx - 80 - " + std::string(kAgentSize, 'z'); },
         Answer::NoSuchPiece, 4},
        {"fewerPiecesShort", [=] { return "#Fields: date time s-ip cs-method"; },
         Answer::NoSuchPiece, 1},
        {"empty", [=] { return ""; },
         Answer::NoSuchPiece, 1},
        {"shortMatching", [=] { return kPrefix + "Mozilla/5.0+(compatible;+baiduspider/2.0)" + kSuffix; },
         Answer::Holds, 1},
        {"shortAgentLastWithItsToken", [=] { return kPrefix + "BaiduSpider"; },
         Answer::Holds, 1},
    };
}

class LongLineCases : public ::testing::TestWithParam<LongLineCase> {};

TEST_P(LongLineCases, AnswersAsPieceAtAndContainedInAStepAtATime) {
    const LongLineCase& c = GetParam();
    const std::string line = c.line();
    ASSERT_EQ(Reference(line, kUserAgent, kToken), c.expected) << "the case's own premise";
    PieceTokenScanner scanner(kUserAgent, kToken);
    const Stepped stepped = Ask(scanner, line, kStep, kToken.size());
    EXPECT_EQ(stepped.answer, c.expected);
    EXPECT_EQ(stepped.questions, c.questions);
    // Asked again, the line is answered afresh, the same way.
    EXPECT_EQ(Ask(scanner, line, kStep, kToken.size()).answer, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Lines, LongLineCases, ::testing::ValuesIn(LongLines()),
                         [](const auto& caseInfo) { return std::string(caseInfo.param.name); });

// Steps of a few bytes put step boundaries at every place of short lines: every cut of the
// pieces and of the token must give the answer of the whole line.
TEST(PieceTokenScanner, AnyStepGivesTheAnswerOfTheWholeLine) {
    std::mt19937 rng(11);
    const std::string alphabet = "aAbB  x";
    for (int round = 0; round < 3000; ++round) {
        std::string line(rng() % 24, ' ');
        for (char& c : line) c = alphabet[rng() % alphabet.size()];
        const std::string token = round % 5 == 0 ? "B " : round % 3 == 0 ? "a" : "aBb";
        const std::size_t index = rng() % 4;
        const Answer expected = Reference(line, index, token);
        for (std::size_t step : {1, 2, 3, 5, 8, 64}) {
            PieceTokenScanner scanner(index, token, step);
            std::optional<bool> found;
            int questions = 0;
            try {
                do {
                    const std::size_t before = scanner.ExaminedBytes();
                    found = scanner.Step(line);
                    ASSERT_LE(scanner.ExaminedBytes() - before, step + token.size());
                    ++questions;
                } while (!found);
            } catch (const RunTimeError&) {
                ASSERT_EQ(expected, Answer::NoSuchPiece) << '"' << line << "\" step " << step;
                continue;
            }
            ASSERT_EQ(*found ? Answer::Holds : Answer::Lacks, expected)
                << '"' << line << "\" piece " << index << " token \"" << token << "\" step "
                << step;
            ASSERT_LE(questions, static_cast<int>(line.size() / step) + 1);
        }
    }
}

// The window may ask about another line after a yield (a log loaded meanwhile): that line is
// answered on its own, and the interrupted one starts afresh when asked again.
TEST(PieceTokenScanner, AnotherLineMidwayStartsAfresh) {
    const std::string first = "a b c d e f g h i xxxxxxxxxxxxBaiduspider j";
    const std::string second = "a b c d e f g h i yyyy j";
    const std::string third = "a b c d e f g h xxxxxxxxxxxxxxxxBaiduspider";
    PieceTokenScanner scanner(kUserAgent, kToken, 8);
    EXPECT_EQ(scanner.Step(first), std::nullopt);
    EXPECT_EQ(scanner.Step(first), std::nullopt);
    EXPECT_FALSE(scanner.Matches(second));
    EXPECT_EQ(scanner.Step(third), std::nullopt);
    EXPECT_TRUE(scanner.Matches(first));
    EXPECT_THROW(scanner.Matches(third), RunTimeError);
    // The same bytes in another place are another line too.
    const std::string copy = first;
    EXPECT_EQ(scanner.Step(first), std::nullopt);
    EXPECT_TRUE(scanner.Matches(copy));
}

TEST(PieceTokenScanner, EmptyTokenIsHeldByNoPieceButMissingPiecesStillFail) {
    PieceTokenScanner scanner(kUserAgent, "", 4);
    EXPECT_FALSE(scanner.Matches(kPrefix + "anything" + kSuffix));
    EXPECT_THROW(scanner.Matches("a b c"), RunTimeError);
}

}  // namespace
}  // namespace kestrova
