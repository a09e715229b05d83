// A log line becomes a row: caption from the first piece, sub-items from the next ten, and a
// short line stops at its first missing piece with the list index error.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "BreakMasks.h"
#include "RecordRow.h"
#include "RunTimeError.h"

namespace kestrova {
namespace {

// Records the calls a row receives, in order: "C:" for the caption, "S:" for a sub-item.
class RecordingRow : public RowSink {
  public:
    void SetCaption(std::string_view text) override { calls.push_back("C:" + std::string(text)); }
    void AddSubItem(std::string_view text) override { calls.push_back("S:" + std::string(text)); }
    std::vector<std::string> calls;
};

// The calls expected for cells given in order: the first is the caption.
std::vector<std::string> Calls(const std::vector<std::string>& cells) {
    std::vector<std::string> calls;
    for (std::size_t k = 0; k < cells.size(); ++k)
        calls.push_back((k == 0 ? "C:" : "S:") + cells[k]);
    return calls;
}

// Fills a row and returns the text of the error it ended with, or "" when it completed.
std::string Fill(RecordingRow& row, std::string_view line) {
    try {
        FillRecordRow(row, line);
    } catch (const RunTimeError& error) {
        return error.what();
    }
    return "";
}

struct CompleteCase {
    std::string_view name;
    std::string_view line;
    std::vector<std::string> cells;
};

TEST(FillRecordRow, CompleteRows) {
    const std::vector<CompleteCase> cases = {
        {"the 14 default fields: eleven shown, each with its space",
         "2026-12-01 00:00:01 10.0.0.4 GET /index.html id=7 443 - 1.2.3.4 "
         "Mozilla/5.0+(Windows+NT+10.0) 200 0 0 15",
         {"2026-12-01 ", "00:00:01 ", "10.0.0.4 ", "GET ", "/index.html ", "id=7 ", "443 ", "- ",
          "1.2.3.4 ", "Mozilla/5.0+(Windows+NT+10.0) ", "200 "}},
        {"exactly eleven fields: the last cell has no space",
         "a b c d e f g h i j k",
         {"a ", "b ", "c ", "d ", "e ", "f ", "g ", "h ", "i ", "j ", "k"}},
        {"ten fields and a trailing space: the last cell is empty",
         "a b c d e f g h i j ",
         {"a ", "b ", "c ", "d ", "e ", "f ", "g ", "h ", "i ", "j ", ""}},
        {"two spaces in a row: a cell of one space, later fields move right",
         "a  b c d e f g h i j k l",
         {"a ", " ", "b ", "c ", "d ", "e ", "f ", "g ", "h ", "i ", "j "}},
        {"a leading space is the caption",
         " a b c d e f g h i j k",
         {" ", "a ", "b ", "c ", "d ", "e ", "f ", "g ", "h ", "i ", "j "}},
        {"tabs and multi-byte text stay inside their cells",
         "日\t期 é b c d e f g h i ｊ",
         {"日\t期 ", "é ", "b ", "c ", "d ", "e ", "f ", "g ", "h ", "i ", "ｊ"}},
    };
    for (const CompleteCase& c : cases) {
        SCOPED_TRACE(std::string(c.name));
        RecordingRow row;
        EXPECT_EQ(Fill(row, c.line), "");
        EXPECT_EQ(row.calls, Calls(c.cells));
    }
}

TEST(FillRecordRow, CellsViewTheLine) {
    struct ViewingRow : RowSink {
        std::vector<std::string_view> cells;
        void SetCaption(std::string_view text) override { cells.push_back(text); }
        void AddSubItem(std::string_view text) override { cells.push_back(text); }
    } row;
    const std::string line = "a b c d e f g h i j k l m";
    FillRecordRow(row, line);
    ASSERT_EQ(row.cells.size(), 11u);
    for (std::size_t k = 0; k < row.cells.size(); ++k) {
        EXPECT_EQ(row.cells[k].data(), line.data() + 2 * k) << "cell " << k;
    }
}

struct ShortCase {
    std::string_view line;
    std::vector<std::string> cellsSet;  // the cells set before the error, in order
    std::string_view error;
};

TEST(FillRecordRow, ShortLinesStopAtTheFirstMissingPiece) {
    const std::vector<ShortCase> cases = {
        {"", {}, "List index out of bounds (0)"},
        {"a", {"a"}, "List index out of bounds (1)"},
        {" ", {" ", ""}, "List index out of bounds (2)"},
        {"#Fields: date time", {"#Fields: ", "date ", "time"}, "List index out of bounds (3)"},
        {"2026-12-01 00:00:01 10.0.0.4 GET /x",
         {"2026-12-01 ", "00:00:01 ", "10.0.0.4 ", "GET ", "/x"},
         "List index out of bounds (5)"},
        {"a b c d e f g h i j",
         {"a ", "b ", "c ", "d ", "e ", "f ", "g ", "h ", "i ", "j"},
         "List index out of bounds (10)"},
        {"a b c d e f g h i ",
         {"a ", "b ", "c ", "d ", "e ", "f ", "g ", "h ", "i ", ""},
         "List index out of bounds (10)"},
    };
    for (const ShortCase& c : cases) {
        SCOPED_TRACE("line \"" + std::string(c.line) + "\"");
        RecordingRow row;
        EXPECT_EQ(Fill(row, c.line), c.error);
        EXPECT_EQ(row.calls, Calls(c.cellsSet));
    }
}

// The pieces are found a block of 16 or 32 bytes at a time: spaces at every place around those
// blocks, in lines of every length up to a few blocks, give the cells and the error a plain
// split gives, with each kernel the processor has.
TEST(FillRecordRow, AgreesWithAPlainSplitAtEveryLength) {
    std::mt19937 random(7);
    const std::string alphabet = "  ab\t\xC3\xA9";  // two spaces in seven bytes: lines of many pieces
    for (int trial = 0; trial < 4000; ++trial) {
        std::string line(random() % 140, 'x');
        for (char& c : line) c = alphabet[random() % alphabet.size()];
        if (trial % 4 == 0) line += std::string(16 + random() % 40, 'y');  // a long last piece

        std::vector<std::string> expected;  // SplitToList(line, " "), at most eleven pieces
        std::size_t start = 0;
        while (!line.empty() && expected.size() < 11) {
            const std::size_t space = line.find(' ', start);
            const std::size_t end = space == std::string::npos ? line.size() : space + 1;
            expected.push_back(line.substr(start, end - start));
            start = end;
            if (space == std::string::npos) break;
        }
        const std::string error =
            expected.size() < 11 ? "List index out of bounds (" + std::to_string(expected.size()) + ")" : "";

        SCOPED_TRACE("line \"" + line + "\"");
        RecordingRow row;
        EXPECT_EQ(Fill(row, line), error);
        EXPECT_EQ(row.calls, Calls(expected));

        std::vector<std::size_t> spaceEnds;  // just past each of the first eleven spaces
        for (std::size_t at = 0; at < line.size() && spaceEnds.size() < 11; ++at)
            if (line[at] == ' ') spaceEnds.push_back(at + 1);
        for (const bool avx2 : {false, true}) {
            if (avx2 && !detail::HasAvx2()) continue;
            std::size_t ends[FieldCount];
            const int found = avx2 ? detail::SpaceEndsAvx2(line, ends) : detail::SpaceEndsSse2(line, ends);
            EXPECT_EQ(std::vector<std::size_t>(ends, ends + found), spaceEnds) << (avx2 ? "AVX2" : "SSE2");
        }
    }
}

}  // namespace
}  // namespace kestrova
