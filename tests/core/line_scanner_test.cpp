// The line scanner under both NUL rules: the lines, what ended each, where the text ends, and
// the same lines whether the text is there whole or comes a few bytes at a time.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "LineScanner.h"

namespace kestrova {
namespace {

template <std::size_t N>
std::string B(const char (&literal)[N]) {
    return std::string(literal, N - 1);
}

struct Cut {
    std::vector<std::string> lines;  // a NUL-ended line carries a trailing "|0"
    std::uint64_t end = 0;
    bool operator==(const Cut&) const = default;
};

void PrintTo(const Cut& cut, std::ostream* out) {
    *out << "end " << cut.end << ":";
    for (const std::string& line : cut.lines) *out << " [" << testing::PrintToString(line) << "]";
}

std::string Shown(std::string_view text, const LineSpan& span) {
    return std::string(text.substr(span.start, span.end - span.start)) +
           (span.endedByNul ? "|0" : "");
}

// The whole text at once.
Cut Whole(std::string_view text, NulRule rule) {
    LineScanner scanner(rule);
    Cut cut;
    LineSpan span;
    while (scanner.Next(text.data(), text.size(), true, span)) cut.lines.push_back(Shown(text, span));
    EXPECT_TRUE(scanner.stopped());
    cut.end = scanner.end();
    return cut;
}

// The text growing by `step` bytes at a time, each piece a copy at a new address (a buffer that
// moves as it grows).
Cut InPieces(std::string_view text, NulRule rule, std::size_t step) {
    LineScanner scanner(rule);
    Cut cut;
    LineSpan span;
    for (std::size_t there = 0;; there = std::min(text.size(), there + step)) {
        const bool complete = there == text.size();
        const std::string copy(text.substr(0, there));
        while (scanner.Next(copy.data(), copy.size(), complete, span))
            cut.lines.push_back(Shown(copy, span));
        if (complete) break;
    }
    EXPECT_TRUE(scanner.stopped());
    cut.end = scanner.end();
    return cut;
}

// A model of the rules, one byte at a time.
Cut Model(std::string_view text, NulRule rule) {
    Cut cut;
    std::size_t start = 0, i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c != '\r' && c != '\n' && c != '\0') {
            ++i;
            continue;
        }
        if (c == '\0' && rule == NulRule::EndsText) {
            if (i > start) cut.lines.push_back(std::string(text.substr(start, i - start)) + "|0");
            cut.end = i;
            return cut;
        }
        cut.lines.push_back(std::string(text.substr(start, i - start)) + (c == '\0' ? "|0" : ""));
        ++i;
        if (c == '\r' && i < text.size() && text[i] == '\n') ++i;
        while (c == '\0' && i < text.size() && text[i] == '\0') ++i;
        start = i;
    }
    if (start < text.size()) cut.lines.push_back(std::string(text.substr(start)));
    cut.end = text.size();
    return cut;
}

struct ScanCase {
    const char* name;
    std::string text;
    Cut endsText;
    Cut endsLine;
};

const std::vector<ScanCase>& ScanCases() {
    static const std::vector<ScanCase> cases = {
        {"Empty", "", {{}, 0}, {{}, 0}},
        {"CrLfCrLf", "a\r\nb\rc\n", {{"a", "b", "c"}, 7}, {{"a", "b", "c"}, 7}},
        {"LfCrIsTwo", "a\n\rb", {{"a", "", "b"}, 4}, {{"a", "", "b"}, 4}},
        {"NulInALine", B("ab\0cd\nef"), {{"ab|0"}, 2}, {{"ab|0", "cd", "ef"}, 8}},
        {"RunOfNulsIsOneBreak", B("a\0\0\0\0b\n"), {{"a|0"}, 1}, {{"a|0", "b"}, 7}},
        {"NulFirst", B("\0\0x"), {{}, 0}, {{"|0", "x"}, 3}},
        {"NulAtTheEnd", B("x\n\0\0"), {{"x"}, 2}, {{"x", "|0"}, 4}},
        {"NulAfterCr", B("a\r\0\nb"), {{"a"}, 2}, {{"a", "|0", "", "b"}, 5}},
        {"CrLfAcrossABlock", std::string(63, 'x') + "\r\n" + std::string(63, 'y') + B("\0\0z"),
         {{std::string(63, 'x'), std::string(63, 'y') + "|0"}, 128},
         {{std::string(63, 'x'), std::string(63, 'y') + "|0", "z"}, 131}},
    };
    return cases;
}

TEST(LineScanner, CutsByTheNulRule) {
    for (const ScanCase& c : ScanCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Model(c.text, NulRule::EndsText), c.endsText) << "the model disagrees";
        EXPECT_EQ(Model(c.text, NulRule::EndsLine), c.endsLine) << "the model disagrees";
        EXPECT_EQ(Whole(c.text, NulRule::EndsText), c.endsText);
        EXPECT_EQ(Whole(c.text, NulRule::EndsLine), c.endsLine);
        for (const std::size_t step : {1, 2, 3, 64}) {
            EXPECT_EQ(InPieces(c.text, NulRule::EndsText, step), c.endsText) << "step " << step;
            EXPECT_EQ(InPieces(c.text, NulRule::EndsLine, step), c.endsLine) << "step " << step;
        }
    }
}

// Random texts dense with breaks and NUL runs, over several 4 KiB spans, whole and in pieces
// that end anywhere: inside a CR LF, a run of NULs, a 64-byte block.
TEST(LineScanner, RandomTextsCutAsTheModelSays) {
    static const std::string pieces[] = {"a", "bc", "\r", "\n", "\r\n", B("\0"), B("\0\0\0"),
                                         "GET /p 200", std::string(70, 'q')};
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::string text;
        const std::size_t size = random() % 12000;
        while (text.size() < size) text += pieces[random() % std::size(pieces)];
        for (const NulRule rule : {NulRule::EndsText, NulRule::EndsLine}) {
            SCOPED_TRACE("round " + std::to_string(round) +
                         (rule == NulRule::EndsText ? ", NUL ends the text" : ", NUL ends a line"));
            const Cut expected = Model(text, rule);
            EXPECT_EQ(Whole(text, rule), expected);
            EXPECT_EQ(InPieces(text, rule, 1 + random() % 200), expected);
        }
    }
}

}  // namespace
}  // namespace kestrova
