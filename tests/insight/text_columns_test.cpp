// The columns of the text reports: widths in a terminal, CJK names taking two columns a
// character, and padding that never cuts a wider text.

#include "TextColumns.h"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

namespace kestrova::insight {
namespace {

TEST(TextColumns, WidthCountsWideCharactersTwice) {
    const std::vector<std::pair<std::string, std::size_t>> cases = {
        {"", 0},          {"Googlebot", 9},          {"百度搜索", 8},
        {"caf\xC3\xA9", 4}, {"\xF0\x9F\x98\x80x", 3}, {"谷歌 bot", 8},
    };
    for (const auto& [text, width] : cases) {
        SCOPED_TRACE(text);
        EXPECT_EQ(DisplayWidth(text), width);
    }
}

TEST(TextColumns, PaddingFillsTheColumnAndKeepsAWiderText) {
    const std::vector<std::tuple<std::string, std::size_t, std::string>> cases = {
        {"Bing", 10, "Bing      "},
        {"百度搜索", 10, "百度搜索  "},
        {"", 3, "   "},
        {"Googlebot", 9, "Googlebot"},
        {"Sogou+web+spider", 10, "Sogou+web+spider"},
    };
    for (const auto& [text, width, expected] : cases) {
        SCOPED_TRACE(text);
        std::string out = ">";
        AppendPadded(out, text, width);
        EXPECT_EQ(out, ">" + expected);
    }
}

}  // namespace
}  // namespace kestrova::insight
