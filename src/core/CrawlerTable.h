#pragma once
// The search-engine crawlers that the program knows: the engine's name as the crawler
// drop-down shows it, and the token its crawler writes into the user-agent field (IIS writes
// the spaces of a user agent as "+", hence "Sogou+web+spider"). A user agent is matched by
// ASCII case-insensitive containment of the token, row by row in this order.

#include <array>
#include <cstddef>
#include <string_view>

namespace kestrova {

struct CrawlerRow {
    std::string_view name;   // UTF-8, the drop-down's text
    std::string_view token;  // ASCII
};

inline constexpr std::array<CrawlerRow, 5> CrawlerTable{{
    {"百度搜索", "Baiduspider"},
    {"谷歌搜索", "Googlebot"},
    {"搜狗搜索", "Sogou+web+spider"},
    {"必应搜索", "bingbot"},
    {"360搜索", "360Spider"},
}};

inline constexpr std::size_t CrawlerCount = CrawlerTable.size();

// The rows of CrawlerTable in the order the drop-down lists them (360 before Bing), for
// anything that lists the engines to the user.
inline constexpr std::array<std::size_t, CrawlerCount> DropDownOrder{0, 1, 2, 4, 3};

// The token of the engine named `name`; empty for a name the table does not hold.
constexpr std::string_view CrawlerToken(std::string_view name) {
    for (const CrawlerRow& row : CrawlerTable)
        if (row.name == name) return row.token;
    return {};
}

}  // namespace kestrova
