// The crawler catalogue's rows (see Catalogue.h). Each row names the operator's page that says
// how its crawler identifies itself and how a visit can be verified; a row whose operator
// publishes no method a program can check has none.
#include "Catalogue.h"

#include <string>

namespace kestrova::insight {

namespace {

constexpr std::string_view TableName(std::size_t tableRow) { return CrawlerTable[tableRow].name; }
constexpr std::string_view TableToken(std::size_t tableRow) { return CrawlerTable[tableRow].token; }

// CrawlerTable's rows: Baidu 0, Google 1, Sogou 2, Bing 3, 360 4 (DropDownOrder lists 360
// before Bing, as the catalogue does).
static_assert(DropDownOrder[0] == 0 && DropDownOrder[1] == 1 && DropDownOrder[2] == 2 &&
              DropDownOrder[3] == 4 && DropDownOrder[4] == 3);

constexpr std::array<CatalogueRow, CatalogueSize> Rows{{
    // https://www.baidu.com/search/spider.html (Baidu's 如何识别百度蜘蛛: the host name must end
    // in .baidu.com or .baidu.jp; a reverse lookup is the method, no forward record promised)
    {"baidu", TableName(0), Category::Search, {TableToken(0)}, Reverse,
     {"baidu.com", "baidu.jp"}, "", "https://www.baidu.com/search/spider.html",
     {"Mobile", "Android"}},
    // https://developers.google.com/search/docs/crawling-indexing/verifying-googlebot
    // (common crawlers: published ranges, or FCrDNS under googlebot.com / google.com; the
    // ranges moved in 2026 to /static/crawling/ipranges/, googlebot.json now
    // common-crawlers.json; the old address answers 200 with a notice and no ranges)
    {"google", TableName(1), Category::Search, {TableToken(1)}, Ranges | Fcrdns,
     {"googlebot.com", "google.com"},
     "https://developers.google.com/static/crawling/ipranges/common-crawlers.json",
     "https://developers.google.com/search/docs/crawling-indexing/verifying-googlebot",
     {"Mobile", "Android"}},
    // https://www.sogou.com/docs/help/webmasters.htm#07 (no published method; its crawlers are
    // named under sogou.com, so a forward-confirmed name there verifies)
    {"sogou", TableName(2), Category::Search,
     {TableToken(2), "Sogou+inst+spider", "Sogou+spider", "Sogou+wap+spider"}, MethodNone,
     {"sogou.com"}, "", "https://www.sogou.com/docs/help/webmasters.htm#07", {"wap"}},
    // https://www.so.com/help/help_3_2.html (no published method; names under 360.cn, so.com,
    // haosou.com verify when forward-confirmed)
    {"360", TableName(4), Category::Search, {TableToken(4), "HaosouSpider"}, MethodNone,
     {"360.cn", "so.com", "haosou.com"}, "", "https://www.so.com/help/help_3_2.html", {}},
    // https://www.bing.com/webmaster/help/how-to-verify-bingbot-3905dc26 (FCrDNS under
    // search.msn.com; Bing also publishes bingbot.json)
    {"bing", TableName(3), Category::Search, {TableToken(3)}, Ranges | Fcrdns,
     {"search.msn.com"}, "https://www.bing.com/toolbox/bingbot.json",
     "https://www.bing.com/webmaster/help/how-to-verify-bingbot-3905dc26", {"Mobile", "Android"}},
    // https://bytedance.com/en/ (Bytespider, 头条搜索: no published method found)
    {"bytespider", "头条搜索", Category::Search, {"Bytespider"}, MethodNone, {}, "",
     "https://bytedance.com/en/", {}},
    // https://m.sm.cn/ (YisouSpider, 神马搜索: no published method found)
    {"yisou", "神马搜索", Category::Search, {"YisouSpider"}, MethodNone, {}, "", "https://m.sm.cn/",
     {}},
    // https://aspiegel.com/petalbot (How to Judge PetalBot Crawling: reverse lookup, then
    // forward lookup of the name)
    {"petal", "花瓣搜索", Category::Search, {"PetalBot"}, Fcrdns,
     {"petalsearch.com", "aspiegel.com"}, "", "https://aspiegel.com/petalbot", {}},
    // https://yandex.com/support/webmaster/robot-workings/check-yandex-robots.html
    {"yandex", "Yandex", Category::Search, {"YandexBot"}, Fcrdns,
     {"yandex.ru", "yandex.net", "yandex.com"}, "",
     "https://yandex.com/support/webmaster/robot-workings/check-yandex-robots.html", {}},
    // https://support.apple.com/en-us/119829 (FCrDNS under applebot.apple.com; Apple also
    // publishes its CIDRs as JSON, linked there as "Applebot IP CIDRs")
    {"apple", "Applebot", Category::Search, {"Applebot"}, Fcrdns | Ranges, {"applebot.apple.com"},
     "https://search.developer.apple.com/applebot.json", "https://support.apple.com/en-us/119829",
     {}},
    // https://duckduckgo.com/duckduckgo-help-pages/results/duckduckbot (a plain list of
    // addresses on the page, no host-name rule)
    {"duckduckgo", "DuckDuckBot", Category::Search, {"DuckDuckBot"}, Ranges, {}, "",
     "https://duckduckgo.com/duckduckgo-help-pages/results/duckduckbot", {}},
    // https://platform.openai.com/docs/bots (each crawler's published addresses)
    {"gptbot", "GPTBot", Category::Ai, {"GPTBot"}, Ranges, {}, "https://openai.com/gptbot.json",
     "https://platform.openai.com/docs/bots", {}},
    {"oai-searchbot", "OAI-SearchBot", Category::Ai, {"OAI-SearchBot"}, Ranges, {},
     "https://openai.com/searchbot.json", "https://platform.openai.com/docs/bots", {}},
    {"chatgpt-user", "ChatGPT-User", Category::Ai, {"ChatGPT-User"}, Ranges, {},
     "https://openai.com/chatgpt-user.json", "https://platform.openai.com/docs/bots", {}},
    // https://support.claude.com/en/articles/8896518 (no published ranges confirmed)
    {"claudebot", "ClaudeBot", Category::Ai, {"ClaudeBot"}, MethodNone, {}, "",
     "https://support.claude.com/en/articles/8896518", {}},
    // https://docs.perplexity.ai/guides/bots (published addresses)
    {"perplexitybot", "PerplexityBot", Category::Ai, {"PerplexityBot"}, Ranges, {},
     "https://www.perplexity.ai/perplexitybot.json", "https://docs.perplexity.ai/guides/bots", {}},
    // https://developer.amazon.com/amazonbot (Verifying Amazonbot: reverse, then forward, under
    // crawl.amazonbot.amazon)
    {"amazonbot", "Amazonbot", Category::Ai, {"Amazonbot"}, Fcrdns, {"crawl.amazonbot.amazon"}, "",
     "https://developer.amazon.com/amazonbot", {}},
    // https://commoncrawl.org/ccbot (published ranges; names under crawl.commoncrawl.org)
    {"ccbot", "CCBot", Category::Ai, {"CCBot"}, Ranges | Fcrdns, {"crawl.commoncrawl.org"},
     "https://index.commoncrawl.org/ccbot.json", "https://commoncrawl.org/ccbot", {}},
    // https://developers.facebook.com/docs/sharing/webmasters/web-crawlers (no method a
    // program can check found)
    {"meta-externalagent", "Meta-ExternalAgent", Category::Ai, {"meta-externalagent"}, MethodNone,
     {}, "", "https://developers.facebook.com/docs/sharing/webmasters/web-crawlers", {}},
    // https://ahrefs.com/robot (publishes its crawler addresses; the file is put in place by
    // hand, its format not confirmed for download)
    {"ahrefs", "AhrefsBot", Category::Seo, {"AhrefsBot"}, Ranges, {}, "", "https://ahrefs.com/robot",
     {}},
    // https://www.semrush.com/bot/ (no method a program can check found)
    {"semrush", "SemrushBot", Category::Seo, {"SemrushBot"}, MethodNone, {}, "",
     "https://www.semrush.com/bot/", {}},
    // https://mj12bot.com/ (none)
    {"mj12", "MJ12bot", Category::Seo, {"MJ12bot"}, MethodNone, {}, "", "https://mj12bot.com/", {}},
    // https://moz.com/help/moz-procedures/crawlers/dotbot (none)
    {"dotbot", "DotBot", Category::Seo, {"DotBot"}, MethodNone, {}, "",
     "https://moz.com/help/moz-procedures/crawlers/dotbot", {}},
    // Everything else whose user agent calls itself a crawler (see CrawlerMatcher::OtherName).
    {"other", "其他爬虫", Category::Other, {}, MethodNone, {}, "", "", {}},
}};

unsigned char Fold(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - ('a' - 'A'));
    return c == ' ' ? '+' : c;
}

bool EqualsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (Fold(static_cast<unsigned char>(a[i])) != Fold(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

std::string_view CategoryName(Category category) {
    switch (category) {
        case Category::Search:
            return "search";
        case Category::Ai:
            return "ai";
        case Category::Seo:
            return "seo";
        case Category::Other:
            break;
    }
    return "other";
}

std::string MethodText(unsigned methods) {
    std::string text;
    for (const auto& [bit, name] : {std::pair<unsigned, const char*>{Ranges, "ranges"},
                                    {Fcrdns, "fcrdns"},
                                    {Reverse, "reverse"}})
        if ((methods & bit) != 0) text += (text.empty() ? "" : "+") + std::string(name);
    return text.empty() ? "none" : text;
}

std::size_t CatalogueRow::TokenCount() const {
    std::size_t n = 0;
    while (n < tokens.size() && !tokens[n].empty()) ++n;
    return n;
}

std::size_t CatalogueRow::DomainCount() const {
    std::size_t n = 0;
    while (n < domains.size() && !domains[n].empty()) ++n;
    return n;
}

const std::array<CatalogueRow, CatalogueSize>& Catalogue() {
    return Rows;
}

std::string_view RowName(std::size_t row) {
    return row < CatalogueSize ? Rows[row].name : std::string_view();
}

std::string_view RowId(std::size_t row) {
    return row < CatalogueSize ? Rows[row].id : std::string_view("?");
}

std::size_t RowById(std::string_view id) {
    for (std::size_t row = 0; row < CatalogueSize; ++row)
        if (Rows[row].id == id) return row;
    return CatalogueSize;
}

std::size_t RowByWord(std::string_view word) {
    if (word.empty()) return CatalogueSize;
    for (std::size_t row = 0; row < CatalogueSize; ++row) {
        const CatalogueRow& r = Rows[row];
        if (EqualsFolded(word, r.id) || word == r.name) return row;
        for (std::size_t t = 0; t < r.TokenCount(); ++t)
            if (EqualsFolded(word, r.tokens[t])) return row;
    }
    return CatalogueSize;
}

std::size_t RowOfCrawlerTable(std::size_t tableRow) {
    for (std::size_t i = 0; i < DropDownOrder.size(); ++i)
        if (DropDownOrder[i] == tableRow) return i;
    return CatalogueSize;
}

std::vector<std::size_t> RangesRows() {
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < CatalogueSize; ++row)
        if ((Rows[row].methods & Ranges) != 0) rows.push_back(row);
    return rows;
}

bool HoldsToken(std::string_view text, std::string_view token) {
    if (token.empty() || text.size() < token.size()) return false;
    for (std::size_t at = 0; at + token.size() <= text.size(); ++at)
        if (EqualsFolded(text.substr(at, token.size()), token)) return true;
    return false;
}

}  // namespace kestrova::insight
