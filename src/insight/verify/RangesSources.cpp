// The operators' published crawler ranges: one row per file, the id naming the stored file.
// Each address is the one the operator's page names; all are the same JSON shape
// ({"prefixes": [{"ipv4Prefix": ...} | {"ipv6Prefix": ...}]}), the one ParseRanges reads.

#include "RangesStore.h"

namespace kestrova::insight {

std::vector<RangesSource> DefaultRangesSources() {
    return {
        // Google's common crawlers (Googlebot and the others that always obey robots.txt):
        // "common-crawlers.json" on
        // https://developers.google.com/crawling/docs/crawlers-fetchers/verifying-googlebot;
        // moved from /static/search/apis/ipranges/googlebot.json to /crawling/ipranges/ (Google
        // Search Central blog, 2026-03-31, "crawler-ip-ranges"); the old address now answers
        // 200 with an "Action needed" notice and no prefixes.
        {"google", "https://developers.google.com/static/crawling/ipranges/common-crawlers.json"},
        // Bing: "Verifying Bingbot",
        // https://www.bing.com/webmaster/help/how-to-verify-bingbot-3905dc26
        {"bing", "https://www.bing.com/toolbox/bingbot.json"},
        // OpenAI's three agents, "Overview of OpenAI Crawlers",
        // https://developers.openai.com/api/docs/bots ("Published IP addresses" of each).
        {"gptbot", "https://openai.com/gptbot.json"},
        {"oai-searchbot", "https://openai.com/searchbot.json"},
        {"chatgpt-user", "https://openai.com/chatgpt-user.json"},
        // Perplexity: "Perplexity Crawlers",
        // https://docs.perplexity.ai/docs/resources/perplexity-crawlers
        {"perplexitybot", "https://www.perplexity.ai/perplexitybot.json"},
        // Common Crawl: https://commoncrawl.org/ccbot
        {"ccbot", "https://index.commoncrawl.org/ccbot.json"},
        // Apple: "About Applebot", https://support.apple.com/119829 ("Applebot IP CIDRs").
        {"apple", "https://search.developer.apple.com/applebot.json"},
    };
}

}  // namespace kestrova::insight
