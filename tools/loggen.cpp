// kestrova-loggen: writes an IIS 10 access log in the W3C extended log file format, with the
// default field set, deterministic by seed, at disk speed.
//
//   kestrova-loggen --size BYTES | --lines N [--seed S] [--bom] [--utf16le | --utf16be]
//                   [--short-lines RATE] [--header-every N] [--crlf | --lf] -o FILE
//
// BYTES takes a K, M or G suffix (binary units). With --size the file holds whole lines only and
// ends within one line below BYTES. --lines counts the request lines, not the header lines.
//
// The traffic model: browser visitors load a page, then some of its assets with the page as
// referer (returning visitors mostly get 304), and come back for further pages; crawlers fetch
// pages (and robots.txt) from their published address ranges with their real user agents; a few
// scripts and tools hit the site without a browser. The request rate follows the hours of a day,
// so a log of any size spans about one day from 2026-12-01 00:00:00.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// ---- options --------------------------------------------------------------------------------

enum class Encoding { Utf8, Utf16LE, Utf16BE };

struct Options {
    std::uint64_t sizeLimit = 0;  // 0: not by size
    std::uint64_t lineCount = 0;  // 0: not by lines
    std::uint64_t seed = 1;
    bool bom = false;
    Encoding encoding = Encoding::Utf8;
    double shortLineRate = 0.0;
    std::uint64_t headerEvery = 0;  // 0: one header block at the top only
    bool crlf = true;               // IIS ends its lines with CR LF
    std::string output;
};

[[noreturn]] void Usage(const char* problem) {
    if (problem) std::fprintf(stderr, "kestrova-loggen: %s\n", problem);
    std::fprintf(stderr,
                 "usage: kestrova-loggen --size BYTES[K|M|G] | --lines N [--seed S] [--bom]\n"
                 "                       [--utf16le | --utf16be] [--short-lines RATE]\n"
                 "                       [--header-every N] [--crlf | --lf] -o FILE|-\n");
    std::exit(2);
}

std::uint64_t ParseCount(const char* text, bool allowSuffix) {
    char* end = nullptr;
    errno = 0;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text || errno != 0 || text[0] == '-') Usage("not a number");
    std::uint64_t scale = 1;
    if (allowSuffix && *end != '\0' && end[1] == '\0') {
        switch (*end) {
            case 'K':
            case 'k':
                scale = 1ull << 10;
                ++end;
                break;
            case 'M':
            case 'm':
                scale = 1ull << 20;
                ++end;
                break;
            case 'G':
            case 'g':
                scale = 1ull << 30;
                ++end;
                break;
            default:
                break;
        }
    }
    if (*end != '\0') Usage("not a number");
    return value * scale;
}

Options ParseOptions(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) Usage("missing value");
            return argv[++i];
        };
        if (arg == "--size") {
            options.sizeLimit = ParseCount(value(), true);
        } else if (arg == "--lines") {
            options.lineCount = ParseCount(value(), false);
        } else if (arg == "--seed") {
            options.seed = ParseCount(value(), false);
        } else if (arg == "--bom") {
            options.bom = true;
        } else if (arg == "--utf16le") {
            options.encoding = Encoding::Utf16LE;
        } else if (arg == "--utf16be") {
            options.encoding = Encoding::Utf16BE;
        } else if (arg == "--short-lines") {
            char* end = nullptr;
            const char* text = value();
            options.shortLineRate = std::strtod(text, &end);
            if (end == text || *end != '\0' || !(options.shortLineRate >= 0.0) ||
                options.shortLineRate > 1.0) {
                Usage("--short-lines takes a rate from 0 to 1");
            }
        } else if (arg == "--header-every") {
            options.headerEvery = ParseCount(value(), false);
        } else if (arg == "--crlf") {
            options.crlf = true;
        } else if (arg == "--lf") {
            options.crlf = false;
        } else if (arg == "-o") {
            options.output = value();
        } else if (arg == "--help" || arg == "-h") {
            Usage(nullptr);
        } else {
            Usage("unknown option");
        }
    }
    if ((options.sizeLimit == 0) == (options.lineCount == 0)) Usage("give --size or --lines");
    if (options.output.empty()) Usage("give -o FILE");
    return options;
}

// ---- random numbers -------------------------------------------------------------------------

// xoshiro256** seeded through splitmix64: the same seed gives the same log everywhere.
class Random {
  public:
    explicit Random(std::uint64_t seed) {
        for (auto& word : state_) {
            seed += 0x9E3779B97F4A7C15ull;
            std::uint64_t z = seed;
            z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
            z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
            word = z ^ (z >> 31);
        }
    }

    std::uint64_t Next() {
        const std::uint64_t result = Rotl(state_[1] * 5, 7) * 9;
        const std::uint64_t t = state_[1] << 17;
        state_[2] ^= state_[0];
        state_[3] ^= state_[1];
        state_[1] ^= state_[2];
        state_[0] ^= state_[3];
        state_[2] ^= t;
        state_[3] = Rotl(state_[3], 45);
        return result;
    }

    // Uniform in [0, n) for n below 2^32.
    std::uint32_t Below(std::uint64_t n) {
        return static_cast<std::uint32_t>(((Next() >> 32) * n) >> 32);
    }
    // Uniform in [low, high].
    std::uint32_t Between(std::uint32_t low, std::uint32_t high) {
        return low + Below(high - low + 1ull);
    }
    // True with probability perMille / 1000.
    bool PerMille(std::uint32_t perMille) { return Below(1000) < perMille; }
    double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }
    // Exponentially distributed with the given mean.
    double Exponential(double mean) { return -std::log(1.0 - Unit()) * mean; }

  private:
    static std::uint64_t Rotl(std::uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
    std::array<std::uint64_t, 4> state_{};
};

// A table of weighted choices; Pick draws one index.
class Weighted {
  public:
    Weighted(std::initializer_list<std::uint32_t> weights) {
        std::uint32_t sum = 0;
        for (std::uint32_t w : weights) cumulative_.push_back(sum += w);
    }
    std::size_t Pick(Random& random) const {
        const std::uint32_t r = random.Below(cumulative_.back());
        std::size_t i = 0;
        while (cumulative_[i] <= r) ++i;
        return i;
    }

  private:
    std::vector<std::uint32_t> cumulative_;
};

// ---- the site and its visitors --------------------------------------------------------------

constexpr std::string_view kSiteUrl = "https://www.example.com";
constexpr std::string_view kServerIpV4 = "10.0.0.4";
constexpr std::string_view kServerIpV6 = "2408:4002:1f0a::4";

// User agents as browsers send them; spaces become "+" when the table is prepared, as IIS
// writes them.
constexpr std::string_view kBrowserAgents[] = {
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/130.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36 Edg/131.0.0.0",
    "Mozilla/5.0 (Windows NT 10.0; Win64; x64; rv:133.0) Gecko/20100101 Firefox/133.0",
    "Mozilla/5.0 (X11; Linux x86_64; rv:132.0) Gecko/20100101 Firefox/132.0",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Safari/537.36",
    "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/18.1 Safari/605.1.15",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 18_1 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Version/18.1 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (iPad; CPU OS 17_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like Gecko) "
    "Version/17.6 Mobile/15E148 Safari/604.1",
    "Mozilla/5.0 (Linux; Android 10; K) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/131.0.0.0 Mobile Safari/537.36",
    "Mozilla/5.0 (Linux; Android 14; SM-S928B) AppleWebKit/537.36 (KHTML, like Gecko) "
    "SamsungBrowser/26.0 Chrome/122.0.0.0 Mobile Safari/537.36",
    "Mozilla/5.0 (iPhone; CPU iPhone OS 17_6 like Mac OS X) AppleWebKit/605.1.15 (KHTML, like "
    "Gecko) Mobile/15E148 MicroMessenger/8.0.50(0x1800323d) NetType/WIFI Language/zh_CN",
    "Mozilla/5.0 (Windows NT 10.0; WOW64) AppleWebKit/537.36 (KHTML, like Gecko) "
    "Chrome/108.0.5359.95 Safari/537.36 QIHU 360SE",
    "Mozilla/5.0 (Windows NT 10.0; WOW64; Trident/7.0; rv:11.0) like Gecko",
};
const Weighted kBrowserWeights{24, 6, 8, 6, 1, 5, 4, 14, 2, 14, 2, 5, 3, 1};

// Scripts and tools: none of them says Mozilla. "-" is a request without a User-Agent header.
constexpr std::string_view kToolAgents[] = {
    "curl/8.5.0",  "python-requests/2.32.3", "Go-http-client/1.1",
    "Wget/1.21.4", "okhttp/4.12.0",          "Apache-HttpClient/4.5.14 (Java/17.0.9)",
    "-",
};
const Weighted kToolWeights{25, 25, 15, 8, 10, 7, 10};

struct Crawler {
    std::vector<std::string_view> agents;
    std::vector<std::string_view> networks;  // first three octets of its addresses
    std::uint32_t linesPerMillion;
};

// Shares of today's crawler traffic on a Chinese site (lines per million, about 16 % of the
// lines in all): Baidu first, then Google, Bing and Bytespider, Sogou, 360; the AI crawlers
// together about a tenth of the crawl; SEO tools and a few unknown crawlers after them.
const std::vector<Crawler> kCrawlers = {
    {{"Mozilla/5.0 (compatible; Baiduspider/2.0; +http://www.baidu.com/search/spider.html)",
      "Mozilla/5.0 (Linux;u;Android 4.2.2;zh-cn;) AppleWebKit/534.46 (KHTML,like Gecko) "
      "Version/5.1 Mobile Safari/10600.6.3 (compatible; Baiduspider/2.0; "
      "+http://www.baidu.com/search/spider.html)",
      "Mozilla/5.0 (iPhone; CPU iPhone OS 9_1 like Mac OS X) AppleWebKit/601.1.46 (KHTML, like "
      "Gecko) Version/9.0 Mobile/13B143 Safari/601.1 (compatible; Baiduspider-render/2.0; "
      "+http://www.baidu.com/search/spider.html)"},
     {"116.179.32.", "220.181.108.", "180.76.15.", "123.125.71."},
     50000},
    {{"Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)",
      "Mozilla/5.0 (Linux; Android 6.0.1; Nexus 5X Build/MMB29P) AppleWebKit/537.36 (KHTML, "
      "like Gecko) Chrome/131.0.6778.69 Mobile Safari/537.36 (compatible; Googlebot/2.1; "
      "+http://www.google.com/bot.html)"},
     {"66.249.66.", "66.249.64.", "66.249.79."},
     30000},
    {{"Mozilla/5.0 (compatible; bingbot/2.0; +http://www.bing.com/bingbot.htm)",
      "Mozilla/5.0 (iPhone; CPU iPhone OS 7_0 like Mac OS X) AppleWebKit/537.51.1 (KHTML, like "
      "Gecko) Version/7.0 Mobile/11A465 Safari/9537.53 (compatible; bingbot/2.0; "
      "+http://www.bing.com/bingbot.htm)"},
     {"40.77.167.", "207.46.13.", "157.55.39.", "52.167.144."},
     15000},
    {{"Sogou web spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)",
      "Sogou wap spider/4.0(+http://www.sogou.com/docs/help/webmasters.htm#07)"},
     {"123.126.113.", "111.202.101.", "49.7.20."},
     10000},
    {{"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/50.0.2661.102 Safari/537.36; 360Spider",
      "Mozilla/5.0 (compatible; MSIE 9.0; Windows NT 6.1; Trident/5.0); 360Spider(compatible; "
      "HaosouSpider; http://www.haosou.com/help/help_3_2.html)"},
     {"180.153.236.", "42.236.10.", "171.13.14."},
     8000},
    {{"Mozilla/5.0 (Linux; Android 5.0) AppleWebKit/537.36 (KHTML, like Gecko) Mobile "
      "Safari/537.36 (compatible; Bytespider; spider-feedback@bytedance.com)"},
     {"110.249.201.", "111.225.148.", "220.243.135."},
     15000},
    {{"Mozilla/5.0 (Linux; U; Android 4.2.2; zh-CN) AppleWebKit/534.30 (KHTML, like Gecko) "
      "Version/4.0 Mobile Safari/534.30 YisouSpider/5.0"},
     {"42.156.136.", "42.120.160."},
     4000},
    {{"Mozilla/5.0 (Linux; Android 7.0;) AppleWebKit/537.36 (KHTML, like Gecko) Mobile "
      "Safari/537.36 (compatible; PetalBot;+https://webmaster.petalsearch.com/site/petalbot)"},
     {"114.119.132.", "114.119.146."},
     3000},
    {{"Mozilla/5.0 (compatible; YandexBot/3.0; +http://yandex.com/bots)"},
     {"213.180.203.", "5.255.231."},
     1500},
    {{"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 (KHTML, like Gecko) "
      "Version/17.4 Safari/605.1.15 (Applebot/0.1; +http://www.apple.com/go/applebot)"},
     {"17.241.219.", "17.22.253."},
     1000},
    {{"DuckDuckBot/1.1; (+http://duckduckgo.com/duckduckbot.html)"}, {"20.191.45.", "40.88.21."}, 200},
    {{"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; GPTBot/1.3; "
      "+https://openai.com/gptbot"},
     {"20.171.206.", "52.230.152."},
     3000},
    {{"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/537.36 (KHTML, like Gecko) "
      "Chrome/131.0.0.0 Safari/537.36; compatible; OAI-SearchBot/1.3; +https://openai.com/searchbot"},
     {"20.42.10.", "51.8.102."},
     800},
    {{"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko); compatible; ChatGPT-User/1.0; "
      "+https://openai.com/bot"},
     {"23.98.142.", "40.84.180."},
     800},
    {{"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; ClaudeBot/1.0; "
      "+claudebot@anthropic.com)"},
     {"216.73.216.", "34.162.46."},
     2500},
    {{"Mozilla/5.0 AppleWebKit/537.36 (KHTML, like Gecko; compatible; PerplexityBot/1.0; "
      "+https://perplexity.ai/perplexitybot)"},
     {"18.97.9.", "3.224.62."},
     500},
    {{"Mozilla/5.0 (Macintosh; Intel Mac OS X 10_10_1) AppleWebKit/600.2.5 (KHTML, like Gecko) "
      "Version/8.0.2 Safari/600.2.5 (Amazonbot/0.1; +https://developer.amazon.com/support/amazonbot)"},
     {"52.70.240.", "3.224.220."},
     1500},
    {{"CCBot/2.0 (https://commoncrawl.org/faq/)"}, {"18.97.14.", "18.97.9."}, 800},
    {{"meta-externalagent/1.1 (+https://developers.facebook.com/docs/sharing/webmasters/crawler)"},
     {"57.141.0.", "69.171.249."},
     2000},
    {{"Mozilla/5.0 (compatible; AhrefsBot/7.0; +http://ahrefs.com/robot/)"},
     {"54.36.148.", "5.39.1."},
     3000},
    {{"Mozilla/5.0 (compatible; SemrushBot/7~bl; +http://www.semrush.com/bot.html)"},
     {"85.208.96.", "185.191.171."},
     2000},
    {{"Mozilla/5.0 (compatible; MJ12bot/v1.4.8; http://mj12bot.com/)"}, {"136.243.220.", "144.76.14."}, 800},
    {{"Mozilla/5.0 (compatible; DotBot/1.2; +https://opensiteexplorer.org/dotbot; help@moz.com)"},
     {"216.244.66."},
     400},
    // Crawlers outside the catalogue, counted by name.
    {{"Mozilla/5.0 (compatible; BLEXBot/1.0; +http://webmeup-crawler.com/)",
      "Mozilla/5.0 (compatible; DataForSeoBot/1.0; +https://dataforseo.com/dataforseo-bot)",
      "serpstatbot/2.1 (advanced backlink tracking bot; https://serpstatbot.com/; "
      "abuse@serpstatbot.com)"},
     {"94.130.219.", "65.108.2.", "88.198.54."},
     1500},
};
constexpr std::uint32_t kToolLinesPerMillion = 55000;

constexpr std::string_view kSearchWords[] = {
    "%E6%89%8B%E6%9C%BA",
    "%E7%AC%94%E8%AE%B0%E6%9C%AC",
    "%E8%80%B3%E6%9C%BA",
    "%E5%85%85%E7%94%B5%E5%99%A8",
    "laptop",
    "iphone+16",
    "usb-c+cable",
    "monitor+27",
    "%E9%94%AE%E7%9B%98",
};

constexpr std::string_view kAssets[] = {
    "/css/bootstrap.min.css",      "/css/site.css", "/js/jquery-3.7.1.min.js",
    "/js/bootstrap.bundle.min.js", "/js/site.js",   "/images/logo.png",
    "/fonts/iconfont.woff2",       "/favicon.ico",  "/images/icons/cart.svg",
    "/images/icons/user.svg",
};

constexpr std::string_view kProbes[] = {
    "/wp-login.php", "/.env",        "/phpmyadmin/index.php",
    "/xmlrpc.php",   "/.git/config", "/admin/config.php",
};

// Relative request rate of each hour of the day: quiet at night, busy in the working hours.
constexpr std::array<double, 24> kHourWeight = {0.45, 0.3,  0.2, 0.15, 0.15, 0.2,  0.35, 0.6,
                                                0.95, 1.3,  1.5, 1.5,  1.3,  1.35, 1.5,  1.55,
                                                1.5,  1.35, 1.2, 1.3,  1.45, 1.4,  1.1,  0.75};

// ---- a line under construction ----------------------------------------------------------------

class Line {
  public:
    void Clear() { size_ = 0; }
    Line& Add(std::string_view text) {
        std::memcpy(bytes_ + size_, text.data(), text.size());
        size_ += text.size();
        return *this;
    }
    Line& Add(char c) {
        bytes_[size_++] = c;
        return *this;
    }
    Line& Number(std::uint64_t value) {
        char digits[20];
        int n = 0;
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0) bytes_[size_++] = digits[--n];
        return *this;
    }
    Line& Hex(std::uint64_t value, int width) {
        static constexpr char kDigits[] = "0123456789abcdef";
        for (int shift = (width - 1) * 4; shift >= 0; shift -= 4) {
            bytes_[size_++] = kDigits[(value >> shift) & 0xF];
        }
        return *this;
    }
    // A byte as a URL writes it outside ASCII: "%" and two upper-case hex digits.
    Line& Percent(unsigned char byte) {
        static constexpr char kDigits[] = "0123456789ABCDEF";
        return Add('%').Add(kDigits[byte >> 4]).Add(kDigits[byte & 0xF]);
    }
    // A field followed by the space that separates it from the next one.
    Line& Field(std::string_view text) { return Add(text).Add(' '); }
    std::string_view View() const { return {bytes_, size_}; }
    std::size_t Size() const { return size_; }
    void Truncate(std::size_t size) { size_ = size; }

  private:
    char bytes_[4096];
    std::size_t size_ = 0;
};

// A short free-form text such as a URL held by a visitor.
struct SmallText {
    char bytes[160];
    std::size_t size = 0;
    std::string_view View() const { return {bytes, size}; }
    void Set(std::string_view text) {
        size = text.size() < sizeof bytes ? text.size() : sizeof bytes;
        std::memcpy(bytes, text.data(), size);
    }
};

// ---- output -------------------------------------------------------------------------------------

class Output {
  public:
    explicit Output(const Options& options) : options_(options) {
        if (options.output == "-") {
            fd_ = 1;
        } else {
            fd_ = ::open(options.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            if (fd_ < 0) Fail("cannot create");
        }
        chunk_.reserve(kChunk + 16384);
        switch (options.encoding) {
            case Encoding::Utf8:
                if (options.bom) chunk_.append("\xEF\xBB\xBF");
                break;
            case Encoding::Utf16LE:
                chunk_.append("\xFF\xFE");
                break;
            case Encoding::Utf16BE:
                chunk_.append("\xFE\xFF");
                break;
        }
        written_ = chunk_.size();
        pending_.reserve(kChunk + 16384);
        writer_ = std::thread([this] { WriteChunks(); });
    }

    // Appends one line and its line break unless it would take the file past --size.
    bool Emit(std::string_view line) {
        const std::size_t breakUnits = options_.crlf ? 2 : 1;
        const std::size_t unitSize = options_.encoding == Encoding::Utf8 ? 1 : 2;
        const std::size_t bytes = (EncodedUnits(line) + breakUnits) * unitSize;
        if (options_.sizeLimit != 0 && written_ + bytes > options_.sizeLimit) return false;
        if (options_.encoding == Encoding::Utf8) {
            chunk_.append(line);
            if (options_.crlf) chunk_.push_back('\r');
            chunk_.push_back('\n');
        } else {
            AppendUtf16Line(line);
        }
        written_ += bytes;
        if (chunk_.size() >= kChunk) Flush();
        return true;
    }

    void Finish() {
        Flush();
        {
            const std::lock_guard lock(mutex_);
            closing_ = true;
            changed_.notify_all();
        }
        writer_.join();
        if (writeError_ != 0) {
            errno = writeError_;
            Fail("cannot write");
        }
        if (fd_ != 1 && ::close(fd_) != 0) Fail("cannot close");
    }

  private:
    static constexpr std::size_t kChunk = 1 << 20;

    // Number of code units of `line` in the output encoding (lines are valid UTF-8 of the BMP).
    std::size_t EncodedUnits(std::string_view line) const {
        if (options_.encoding == Encoding::Utf8) return line.size();
        std::size_t units = 0;
        for (unsigned char c : line) units += (c & 0xC0) != 0x80;  // one per lead byte
        return units;
    }

    // Appends `line` and the line break as UTF-16 code units in the output's byte order.
    void AppendUtf16Line(std::string_view line) {
        // A UTF-8 byte never becomes more than one 2-byte unit.
        const std::size_t old = chunk_.size();
        chunk_.resize(old + 2 * (line.size() + 2));
        char* out = chunk_.data() + old;
        const bool little = options_.encoding == Encoding::Utf16LE;
        auto put = [&](unsigned unit) {
            out[little ? 0 : 1] = static_cast<char>(unit & 0xFF);
            out[little ? 1 : 0] = static_cast<char>(unit >> 8);
            out += 2;
        };
        const auto* p = reinterpret_cast<const unsigned char*>(line.data());
        const auto* end = p + line.size();
        while (p < end) {
            unsigned unit = *p++;
            if (unit >= 0xE0) {
                unit = ((unit & 0x0F) << 12) | ((p[0] & 0x3Fu) << 6) | (p[1] & 0x3Fu);
                p += 2;
            } else if (unit >= 0xC0) {
                unit = ((unit & 0x1F) << 6) | (p[0] & 0x3Fu);
                p += 1;
            }
            put(unit);
        }
        if (options_.crlf) put('\r');
        put('\n');
        chunk_.resize(static_cast<std::size_t>(out - chunk_.data()));
    }

    // Hands the filled chunk to the writer thread and takes back an empty one.
    void Flush() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !pendingFull_; });
        if (writeError_ != 0) {
            errno = writeError_;
            Fail("cannot write");
        }
        pending_.swap(chunk_);
        pendingFull_ = true;
        chunk_.clear();
        changed_.notify_all();
    }

    // The writer thread: writes each handed-over chunk while the next one is being generated,
    // so that making lines and the kernel's copying into the file overlap.
    void WriteChunks() {
        std::string writing;
        writing.reserve(kChunk + 16384);
        for (;;) {
            {
                std::unique_lock lock(mutex_);
                changed_.wait(lock, [&] { return pendingFull_ || closing_; });
                if (!pendingFull_) return;
                writing.swap(pending_);
                pendingFull_ = false;
                changed_.notify_all();
            }
            const char* data = writing.data();
            std::size_t left = writing.size();
            while (left > 0) {
                const ssize_t n = ::write(fd_, data, left);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    const std::lock_guard lock(mutex_);
                    writeError_ = n < 0 ? errno : EIO;
                    break;
                }
                data += n;
                left -= static_cast<std::size_t>(n);
            }
            writing.clear();
        }
    }

    [[noreturn]] void Fail(const char* what) const {
        std::fprintf(stderr, "kestrova-loggen: %s %s: %s\n", what, options_.output.c_str(),
                     std::strerror(errno));
        std::exit(1);
    }

    const Options& options_;
    int fd_ = -1;
    std::string chunk_;
    std::uint64_t written_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::string pending_;       // a chunk handed to the writer thread
    bool pendingFull_ = false;  // pending_ waits to be written
    bool closing_ = false;
    int writeError_ = 0;
    std::thread writer_;
};

// ---- the clock of the log -----------------------------------------------------------------------

class Clock {
  public:
    // `expectedLines` spread over one day, denser in the busy hours.
    explicit Clock(std::uint64_t expectedLines) {
        double weightSum = 0;
        for (double w : kHourWeight) weightSum += w;
        // Aim a little short of midnight: the randomness of the steps must not run into the
        // next day.
        const double perLine =
            0.98 * 3600e6 * weightSum / static_cast<double>(expectedLines ? expectedLines : 1);
        for (int h = 0; h < 24; ++h) meanStep_[h] = perLine / kHourWeight[h];
        FormatDate();
        FormatTime();
    }

    void Advance(Random& random) {
        const int hour = static_cast<int>(micros_ / 3600000000ull);
        micros_ += static_cast<std::uint64_t>(random.Unit() * 2.0 * meanStep_[hour]);
        if (micros_ >= kDay) {
            micros_ -= kDay;
            if (micros_ >= kDay) micros_ = kDay - 1;
            NextDay();
            FormatDate();
        }
        if (micros_ / 1000000 != shownSecond_) FormatTime();
    }

    std::string_view Date() const { return {date_, 10}; }
    std::string_view Time() const { return {time_, 8}; }
    // Milliseconds since 1970 of the current instant, as scripts put in cache-busting queries.
    std::uint64_t EpochMillis() const {
        return (DaysSinceEpoch() * 86400000000ull + micros_) / 1000;
    }

  private:
    static constexpr std::uint64_t kDay = 86400000000ull;

    static bool Leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
    static int DaysIn(int y, int m) {
        static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        return m == 2 && Leap(y) ? 29 : kDays[m - 1];
    }
    void NextDay() {
        if (++day_ > DaysIn(year_, month_)) {
            day_ = 1;
            if (++month_ > 12) {
                month_ = 1;
                ++year_;
            }
        }
    }
    std::uint64_t DaysSinceEpoch() const {
        // Days from civil, for the proleptic Gregorian calendar.
        const int y = year_ - (month_ <= 2);
        const int era = y / 400;
        const int yoe = y - era * 400;
        const int doy = (153 * (month_ + (month_ > 2 ? -3 : 9)) + 2) / 5 + day_ - 1;
        const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
        return static_cast<std::uint64_t>(era * 146097 + doe - 719468);
    }
    void FormatDate() { std::snprintf(date_, sizeof date_, "%04d-%02d-%02d", year_, month_, day_); }
    void FormatTime() {
        shownSecond_ = micros_ / 1000000;
        const unsigned s = static_cast<unsigned>(shownSecond_);
        std::snprintf(time_, sizeof time_, "%02u:%02u:%02u", s / 3600, s / 60 % 60, s % 60);
    }

    std::array<double, 24> meanStep_{};
    std::uint64_t micros_ = 0;
    std::uint64_t shownSecond_ = 0;
    int year_ = 2026, month_ = 12, day_ = 1;
    char date_[16] = {};
    char time_[16] = {};
};

// ---- the generator ------------------------------------------------------------------------------

struct Visitor {
    SmallText ip;
    bool ipv6 = false;
    std::size_t agent = 0;
    bool returning = false;  // has the site's assets in its cache
    std::uint32_t pagesLeft = 0;
    std::uint32_t assetsLeft = 0;
    SmallText page;  // URL of the page last loaded, the referer of its assets
};

struct Request {
    std::string_view method = "GET";
    SmallText stem;
    SmallText query;  // empty: "-"
    std::uint32_t port = 443;
    std::string_view user = "-";
    std::string_view clientIp;
    bool ipv6 = false;
    std::string_view agent;
    SmallText referer;  // empty: "-"
    std::uint32_t status = 200, substatus = 0, win32 = 0, timeTaken = 0;
};

class Generator {
  public:
    Generator(const Options& options, Output& output)
        : options_(options),
          output_(output),
          random_(options.seed),
          clock_(options.lineCount ? options.lineCount : ExpectedLines(options)) {
        for (std::string_view agent : kBrowserAgents) browserAgents_.push_back(Plus(agent));
        for (std::string_view agent : kToolAgents) toolAgents_.push_back(Plus(agent));
        for (const Crawler& crawler : kCrawlers) {
            crawlerAgents_.emplace_back();
            for (std::string_view agent : crawler.agents)
                crawlerAgents_.back().push_back(Plus(agent));
        }
        // As many visitors at a time as the traffic suggests: a small log has few, so that a
        // page's assets follow it closely in time.
        const std::uint64_t expected =
            options.lineCount ? options.lineCount : ExpectedLines(options);
        visitors_.resize(std::clamp<std::uint64_t>(expected / 5000, 3, 48));
        for (Visitor& visitor : visitors_) NewVisitor(visitor);
    }

    void Run() {
        if (!Header("2026-12-01 00:00:00")) return output_.Finish();
        for (std::uint64_t n = 0; options_.lineCount == 0 || n < options_.lineCount; ++n) {
            if (options_.headerEvery != 0 && n != 0 && n % options_.headerEvery == 0) {
                std::string stamp(clock_.Date());
                stamp.append(" ").append(clock_.Time());
                if (!Header(stamp)) break;
            }
            clock_.Advance(random_);
            MakeRequest();
            WriteLine();
            if (options_.shortLineRate > 0 && random_.Unit() < options_.shortLineRate) Truncate();
            if (!output_.Emit(line_.View())) break;
        }
        output_.Finish();
    }

  private:
    static std::uint64_t ExpectedLines(const Options& options) {
        const std::uint64_t bytesPerLine = options.encoding == Encoding::Utf8 ? 240 : 480;
        return options.sizeLimit / bytesPerLine + 1;
    }

    static std::string Plus(std::string_view agent) {
        std::string text(agent);
        for (char& c : text) {
            if (c == ' ') c = '+';
        }
        return text;
    }

    bool Header(std::string_view stamp) {
        line_.Clear();
        if (!output_.Emit("#Software: Microsoft Internet Information Services 10.0")) return false;
        if (!output_.Emit("#Version: 1.0")) return false;
        line_.Add("#Date: ").Add(stamp);
        if (!output_.Emit(line_.View())) return false;
        return output_.Emit(
            "#Fields: date time s-ip cs-method cs-uri-stem cs-uri-query s-port cs-username c-ip "
            "cs(User-Agent) cs(Referer) sc-status sc-substatus sc-win32-status time-taken");
    }

    // ---- addresses

    void PublicIpV4(SmallText& ip) {
        // First octets of busy public ranges; never a private or reserved one.
        static constexpr std::uint8_t kFirst[] = {
            1,   14,  27,  36,  39,  42,  49,  58,  59,  60,  61,  101, 106, 110, 111,
            112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 175,
            180, 182, 183, 202, 211, 218, 219, 220, 221, 222, 223, 73,  98,  24,  81};
        Line text;
        text.Number(kFirst[random_.Below(std::size(kFirst))]).Add('.');
        text.Number(random_.Below(256)).Add('.').Number(random_.Below(256)).Add('.');
        text.Number(random_.Between(1, 254));
        ip.Set(text.View());
    }

    void PublicIpV6(SmallText& ip) {
        static constexpr std::string_view kPrefixes[] = {"240e:", "2409:", "2408:", "2001:da8:"};
        Line text;
        text.Add(kPrefixes[random_.Below(std::size(kPrefixes))]);
        text.Hex(random_.Below(0x10000), 4).Add(':').Hex(random_.Below(0x10000), 4).Add(':');
        text.Hex(random_.Below(0x10000), 4).Add("::").Hex(random_.Between(1, 0xFFFF), 1);
        ip.Set(text.View());
    }

    void NewVisitor(Visitor& visitor) {
        visitor.ipv6 = random_.PerMille(40);
        if (visitor.ipv6) {
            PublicIpV6(visitor.ip);
        } else {
            PublicIpV4(visitor.ip);
        }
        visitor.agent = kBrowserWeights.Pick(random_);
        visitor.returning = random_.PerMille(450);
        visitor.pagesLeft = 1 + static_cast<std::uint32_t>(random_.Exponential(3.0));
        visitor.assetsLeft = 0;
        visitor.page.size = 0;
    }

    // ---- paths

    // A page of the site: its path and query. Scanners' probes for pages that do not exist get
    // their 404 here.
    void PagePath(Request& request) {
        Line stem, query;
        bool missing = false;
        switch (kPages.Pick(random_)) {
            case 0:
                stem.Add("/");
                break;
            case 1:
                stem.Add("/index.html");
                break;
            case 2:
                stem.Add("/news/2026").Number(random_.Between(10, 12)).Add('/');
                stem.Number(random_.Between(10000, 49999)).Add(".html");
                break;
            case 3:
                stem.Add("/product/detail.aspx");
                query.Add("id=").Number(random_.Between(1000, 8999));
                break;
            case 4:
                stem.Add("/products/list.aspx");
                query.Add("cat=").Number(random_.Between(1, 40));
                if (random_.PerMille(400)) query.Add("&page=").Number(random_.Between(2, 30));
                break;
            case 5:
                stem.Add("/search.aspx");
                query.Add("q=").Add(kSearchWords[random_.Below(std::size(kSearchWords))]);
                if (random_.PerMille(300)) query.Add("&page=").Number(random_.Between(2, 9));
                break;
            case 6:
                stem.Add("/about.html");
                break;
            case 7:
                stem.Add("/contact.aspx");
                break;
            case 8:
                stem.Add("/help/faq.html");
                break;
            case 9:
                stem.Add("/member/login.aspx");
                break;
            case 10:
                stem.Add("/ajax/price.ashx");
                query.Add("pid=").Number(random_.Between(1000, 8999));
                query.Add("&_=").Number(clock_.EpochMillis());
                break;
            case 11:
                stem.Add("/download/manual_v").Number(random_.Between(1, 4)).Add(".pdf");
                break;
            case 12:
                // IIS logs the path as UTF-8 text.
                stem.Add(random_.PerMille(500) ? "/新闻/公司动态.html" : "/专题/双十二.html");
                break;
            default:
                stem.Add(kProbes[random_.Below(std::size(kProbes))]);
                missing = true;
                break;
        }
        request.stem.Set(stem.View());
        request.query.Set(query.View());
        if (missing) {
            request.status = 404;
            request.win32 = 2;
        }
    }

    void AssetPath(Request& request) {
        Line stem;
        const std::uint32_t kind = random_.Below(std::size(kAssets) + 3);
        if (kind < std::size(kAssets)) {
            stem.Add(kAssets[kind]);
        } else if (kind == std::size(kAssets)) {
            stem.Add("/images/banner").Number(random_.Between(1, 6)).Add(".jpg");
        } else {
            stem.Add("/uploads/2026/1").Number(random_.Between(0, 2)).Add('/');
            stem.Hex(random_.Next(), 12).Add(random_.PerMille(700) ? ".jpg" : ".png");
        }
        request.stem.Set(stem.View());
        request.query.size = 0;
        if (stem.View().ends_with(".css") || stem.View().ends_with(".js")) {
            if (random_.PerMille(600)) request.query.Set("v=20261115");
        }
    }

    // ---- requests

    void PageOutcome(Request& request) {
        if (request.status != 200) return;  // already decided (a missing page)
        const std::uint32_t r = random_.Below(1000);
        if (r < 25) {
            request.status = 404;
            request.win32 = request.stem.View().ends_with(".html") ? 2 : 0;
        } else if (r < 29) {
            request.status = 500;
        } else if (r < 32) {
            request.status = 403;
            request.substatus = 14;  // directory listing denied
        } else if (r < 38) {
            request.win32 = 64;  // the client went away before the response was sent
        } else if (r < 40) {
            request.win32 = 1236;
        }
        const double slow = random_.PerMille(15) ? 20.0 : 1.0;
        request.timeTaken = 8 + static_cast<std::uint32_t>(random_.Exponential(70.0 * slow));
        if (request.status == 404) request.timeTaken = random_.Between(0, 15);
    }

    void BrowserRequest(Request& request) {
        Visitor& visitor = visitors_[random_.Below(visitors_.size())];
        if (visitor.assetsLeft == 0 && visitor.pagesLeft == 0) NewVisitor(visitor);  // left
        request.clientIp = visitor.ip.View();
        request.ipv6 = visitor.ipv6;
        request.agent = browserAgents_[visitor.agent];

        if (visitor.assetsLeft > 0) {
            --visitor.assetsLeft;
            AssetPath(request);
            request.referer.Set(visitor.page.View());
            if (visitor.returning && random_.PerMille(700)) {
                request.status = 304;
                request.timeTaken = random_.Between(0, 3);
            } else if (random_.PerMille(8)) {
                request.status = 404;
                request.win32 = 2;
                request.timeTaken = random_.Between(0, 5);
            } else {
                request.timeTaken = static_cast<std::uint32_t>(random_.Exponential(12.0));
            }
            return;
        }

        // A new page: from a search engine, a link or typed in for the first one, then from
        // the previous page.
        const bool first = visitor.page.size == 0;
        --visitor.pagesLeft;
        PagePath(request);
        if (first) {
            Line referer;
            switch (random_.Below(10)) {
                case 0:
                case 1:
                case 2:
                    referer.Add("https://www.baidu.com/link?url=").Hex(random_.Next(), 16);
                    referer.Hex(random_.Next(), 16);
                    break;
                case 3:
                    referer.Add("https://www.google.com/");
                    break;
                case 4:
                    referer.Add("https://cn.bing.com/");
                    break;
                case 5:
                    referer.Add("https://www.sogou.com/link?url=").Hex(random_.Next(), 16);
                    break;
                default:
                    break;  // typed in or from a bookmark
            }
            request.referer.Set(referer.View());
        } else {
            request.referer.Set(visitor.page.View());
        }
        if (request.stem.View() == "/member/login.aspx" && random_.PerMille(400)) {
            request.method = "POST";
            request.status = 302;
            request.timeTaken = random_.Between(20, 180);
        } else if (request.stem.View() == "/ajax/price.ashx" && random_.PerMille(300)) {
            request.method = "POST";
        }
        if (!first && random_.PerMille(80)) request.port = 80;
        PageOutcome(request);
        if (request.port == 80 && random_.PerMille(800)) {
            request.status = 301;  // to https
            request.substatus = 0;
            request.win32 = 0;
            request.timeTaken = random_.Between(0, 2);
        }

        Line url;
        url.Add(kSiteUrl);
        // Browsers send the referer percent-encoded; IIS logs the path itself as UTF-8 text.
        for (const char c : request.stem.View()) {
            if (static_cast<unsigned char>(c) < 0x80) {
                url.Add(c);
            } else {
                url.Percent(static_cast<unsigned char>(c));
            }
        }
        if (request.query.size != 0) url.Add('?').Add(request.query.View());
        visitor.page.Set(url.View());
        if (request.status == 200 && !request.stem.View().starts_with("/ajax/")) {
            visitor.assetsLeft = random_.Below(visitor.returning ? 6 : 14);
        }
    }

    void CrawlerRequest(Request& request, std::size_t which) {
        const Crawler& crawler = kCrawlers[which];
        const auto& agents = crawlerAgents_[which];
        request.agent = agents[random_.Below(agents.size())];
        Line ip;
        ip.Add(crawler.networks[random_.Below(crawler.networks.size())]);
        ip.Number(random_.Between(1, 254));
        crawlerIp_.Set(ip.View());
        request.clientIp = crawlerIp_.View();
        const std::uint32_t r = random_.Below(1000);
        if (r < 15) {
            request.stem.Set("/robots.txt");
            request.timeTaken = random_.Between(0, 4);
        } else if (r < 20) {
            request.stem.Set("/sitemap.xml");
            request.timeTaken = random_.Between(2, 30);
        } else {
            PagePath(request);
            if (request.status == 404) {
                // Crawlers follow real links, not scanners' probes.
                request.status = 200;
                request.win32 = 0;
                request.stem.Set("/index.html");
            }
            PageOutcome(request);
            if (request.status == 200 && random_.PerMille(30)) {
                request.status = 301;
                request.timeTaken = random_.Between(0, 2);
            } else if (request.status == 200 && which == 1 && random_.PerMille(120)) {
                request.status = 304;  // Googlebot revalidates
                request.timeTaken = random_.Between(0, 3);
            }
        }
    }

    void ToolRequest(Request& request) {
        request.agent = toolAgents_[kToolWeights.Pick(random_)];
        PublicIpV4(toolIp_);
        request.clientIp = toolIp_.View();
        const std::uint32_t r = random_.Below(100);
        if (r < 30) {
            request.stem.Set("/");
            request.timeTaken = random_.Between(5, 60);
        } else if (r < 45) {
            request.stem.Set(kProbes[random_.Below(std::size(kProbes))]);
            request.status = 404;
            request.win32 = 2;
            request.timeTaken = random_.Between(0, 3);
        } else if (r < 75) {
            request.stem.Set("/api/products");
            Line query;
            query.Add("page=").Number(random_.Between(1, 50)).Add("&size=20");
            request.query.Set(query.View());
            request.timeTaken = 10 + static_cast<std::uint32_t>(random_.Exponential(60.0));
        } else if (r < 85) {
            request.method = "HEAD";
            request.stem.Set("/");
            request.timeTaken = random_.Between(0, 4);
        } else {
            request.method = "POST";
            request.stem.Set("/api/cart/add");
            request.status = random_.PerMille(500) ? 401 : 200;
            if (request.status == 401) {
                request.substatus = 2;  // logon failed
                request.win32 = 5;
            }
            request.timeTaken = random_.Between(5, 90);
        }
    }

    void MakeRequest() {
        request_ = Request{};
        std::uint32_t r = random_.Below(1000000);
        for (std::size_t i = 0; i < kCrawlers.size(); ++i) {
            if (r < kCrawlers[i].linesPerMillion) return CrawlerRequest(request_, i);
            r -= kCrawlers[i].linesPerMillion;
        }
        if (r < kToolLinesPerMillion) return ToolRequest(request_);
        BrowserRequest(request_);
    }

    void WriteLine() {
        const Request& q = request_;
        line_.Clear();
        line_.Field(clock_.Date()).Field(clock_.Time());
        line_.Field(q.ipv6 ? kServerIpV6 : kServerIpV4).Field(q.method).Field(q.stem.View());
        line_.Field(q.query.size ? q.query.View() : "-");
        line_.Number(q.port).Add(' ').Field(q.user).Field(q.clientIp).Field(q.agent);
        line_.Field(q.referer.size ? q.referer.View() : "-");
        line_.Number(q.status).Add(' ').Number(q.substatus).Add(' ').Number(q.win32).Add(' ');
        line_.Number(q.timeTaken);
    }

    // Cuts the line somewhere inside its first nine fields, as when the server stopped while
    // writing it: fewer than ten fields remain.
    void Truncate() {
        const std::string_view text = line_.View();
        std::size_t end = 0;
        for (int spaces = 0; spaces < 9; ++spaces) end = text.find(' ', end) + 1;
        // `end` is just past the ninth space; keep 1 .. end - 1 bytes.
        std::size_t keep = random_.Between(1, static_cast<std::uint32_t>(end - 1));
        // Never cut inside a UTF-8 sequence (the path may hold Chinese text).
        while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
        line_.Truncate(keep == 0 ? 1 : keep);
    }

    inline static const Weighted kPages{140, 40, 200, 170, 80, 60, 25, 12, 12, 25, 40, 10, 8, 5};

    const Options& options_;
    Output& output_;
    Random random_;
    Clock clock_;
    std::vector<std::string> browserAgents_, toolAgents_;
    std::vector<std::vector<std::string>> crawlerAgents_;
    std::vector<Visitor> visitors_;
    Request request_;
    SmallText crawlerIp_, toolIp_;
    Line line_;
};

}  // namespace

int main(int argc, char** argv) {
    const Options options = ParseOptions(argc, argv);
    Output output(options);
    Generator generator(options, output);
    generator.Run();
    return 0;
}
