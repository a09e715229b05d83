// The field splitter: pieces cut after every separator, each a view of the caller's text.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "../CaseName.h"
#include "Unit_Veltro_Function.h"

namespace kestrova {
namespace {

using Pieces = std::vector<std::string_view>;

// One row of the table: a text and the pieces expected from it, in order. The views point at
// string literals, which last for the whole run, so the rows can be copied freely.
struct SplitCase {
    std::string_view text;
    Pieces pieces;
};

// GoogleTest prints a failing parameter through this operator; the quotes keep leading and
// trailing spaces visible.
std::ostream& operator<<(std::ostream& out, const SplitCase& c) {
    return out << '"' << c.text << '"';
}

std::string Join(const PieceList& pieces) {
    std::string joined;
    // Nothing is put between the pieces, because each one still carries the separator it was cut
    // after.
    for (std::string_view piece : pieces) joined += piece;
    return joined;
}

// True when `piece` lies inside `text`'s bytes, i.e. it views the text instead of a copy.
bool ViewsInto(std::string_view piece, std::string_view text) {
    // Both bounds are inclusive, so the empty last piece of "a " may start one past the final byte
    // and still count as inside.
    return piece.data() >= text.data() && piece.data() + piece.size() <= text.data() + text.size();
}

class SplitTable : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTable, CutsAfterEverySpace) {
    const SplitCase& c = GetParam();
    const PieceList pieces = SplitToList(c.text, ' ');
    // This compares characters only, so a list of copies would pass too; the ViewsInto check below
    // tells views from copies.
    EXPECT_EQ(pieces, c.pieces);
    EXPECT_EQ(Join(pieces), c.text);
    for (std::string_view piece : pieces) EXPECT_TRUE(ViewsInto(piece, c.text));
}

TEST_P(SplitTable, PieceAtAndPieceCountAgreeWithTheList) {
    const SplitCase& c = GetParam();
    // The empty text has 0 pieces, while " " has 2: the space itself and the empty rest after it.
    EXPECT_EQ(PieceCount(c.text, ' '), c.pieces.size());
    for (std::size_t k = 0; k < c.pieces.size(); ++k) {
        // The marker exposes a PieceAt that returns true without writing. A default view would
        // hide that for the empty last piece of "a ".
        std::string_view piece = "unset";
        ASSERT_TRUE(PieceAt(c.text, k, piece, ' ')) << "piece " << k;
        EXPECT_EQ(piece, c.pieces[k]) << "piece " << k;
        EXPECT_TRUE(ViewsInto(piece, c.text));
    }
    // An index equal to the count, or beyond it, must return false and leave the output as it was.
    // For the empty text, index 0 is already past the end.
    std::string_view untouched = "unset";
    EXPECT_FALSE(PieceAt(c.text, c.pieces.size(), untouched, ' '));
    EXPECT_FALSE(PieceAt(c.text, c.pieces.size() + 5, untouched, ' '));
    EXPECT_EQ(untouched, "unset");
}

INSTANTIATE_TEST_SUITE_P(
    Splitter, SplitTable,
    ::testing::Values(SplitCase{"", {}}, SplitCase{"abc", {"abc"}}, SplitCase{"a b", {"a ", "b"}},
                      SplitCase{" a", {" ", "a"}}, SplitCase{"a ", {"a ", ""}},
                      SplitCase{"a  b", {"a ", " ", "b"}}, SplitCase{" ", {" ", ""}},
                      SplitCase{"   ", {" ", " ", " ", ""}},
                      SplitCase{"a b c d e f g h i j k",
                                {"a ", "b ", "c ", "d ", "e ", "f ", "g ", "h ", "i ", "j ", "k"}},
                      // Tab and no-break space (U+00A0, C2 A0 in UTF-8) stay inside their pieces.
                      SplitCase{"a\tb", {"a\tb"}},
                      SplitCase{"a\xC2\xA0"
                                "b",
                                {"a\xC2\xA0"
                                 "b"}},
                      SplitCase{"a\t b\xC2\xA0 c", {"a\t ", "b\xC2\xA0 ", "c"}},
                      // Multi-byte UTF-8 around the spaces is cut only at the spaces.
                      SplitCase{"日志 文件 é", {"日志 ", "文件 ", "é"}},
                      SplitCase{"百度搜索 ", {"百度搜索 ", ""}},
                      SplitCase{
                          "2026-12-01 00:00:01 10.0.0.4 GET /index.html - 443 - 1.2.3.4 "
                          "Mozilla/5.0+(compatible;+Baiduspider/2.0) - 200 0 0 15",
                          {"2026-12-01 ", "00:00:01 ", "10.0.0.4 ", "GET ", "/index.html ", "- ",
                           "443 ", "- ", "1.2.3.4 ", "Mozilla/5.0+(compatible;+Baiduspider/2.0) ",
                           "- ", "200 ", "0 ", "0 ", "15"}}),
    [](const ::testing::TestParamInfo<SplitCase>& paramInfo) {
        // GoogleTest needs a distinct name for every row, built from letters, digits and
        // underscores, so texts that differ only in their spaces must still get different names.
        return testing_names::CaseName(paramInfo.param.text);
    });

TEST(Splitter, OtherSeparatorCutsOnlyAtItself) {
    // With a comma as separator the space no longer cuts, and the comma at the end leaves an empty
    // third piece.
    EXPECT_EQ(SplitToList("a,b c,", ','), (Pieces{"a,", "b c,", ""}));
    EXPECT_EQ(PieceCount("a,b c,", ','), 3u);
}

// Random texts from a small alphabet with spaces, tabs, letters and the bytes of é: the
// invariants of the cut hold for each, and PieceAt/PieceCount agree with the list.
TEST(Splitter, InvariantsOnRandomTexts) {
    // The space is listed twice, so a quarter of the draws are spaces and runs of them, also at
    // either end, come up often.
    const std::vector<std::string> alphabet = {" ", " ", "a", "B", "\t", "é", "\xC2\xA0", "日"};
    std::mt19937 random(20261201);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];

        const PieceList pieces = SplitToList(text, ' ');
        SCOPED_TRACE("text \"" + text + "\"");
        // The empty text breaks the rule of one piece more than spaces, and with no pieces back()
        // and the modulo by pieces.size() below would be undefined.
        if (text.empty()) {
            EXPECT_TRUE(pieces.empty());
            continue;
        }
        const auto spaces = static_cast<std::size_t>(std::count(text.begin(), text.end(), ' '));
        ASSERT_EQ(pieces.size(), spaces + 1);
        EXPECT_EQ(PieceCount(text, ' '), pieces.size());
        // Every piece but the last is non-empty and holds one space, as its final byte: "a  b"
        // gives "a " and " " before "b".
        for (std::size_t k = 0; k + 1 < pieces.size(); ++k) {
            ASSERT_FALSE(pieces[k].empty());
            EXPECT_EQ(pieces[k].back(), ' ');
            EXPECT_EQ(pieces[k].find(' '), pieces[k].size() - 1);
        }
        // The last piece holds no space; it is empty when the text ends in one.
        EXPECT_EQ(pieces.back().find(' '), std::string_view::npos);
        EXPECT_EQ(Join(pieces), text);
        const std::size_t probe = random() % pieces.size();
        std::string_view piece;
        ASSERT_TRUE(PieceAt(text, probe, piece, ' '));
        EXPECT_EQ(piece, pieces[probe]);
    }
}

}  // namespace
}  // namespace kestrova
