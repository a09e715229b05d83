// The crawler of a user agent (see CrawlerMatch.h).
#include "CrawlerMatch.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define KESTROVA_AVX2 1
#endif

namespace kestrova::insight {
namespace {

unsigned char Fold(unsigned char c) {
    if (c >= 'a' && c <= 'z') return static_cast<unsigned char>(c - ('a' - 'A'));
    return c == ' ' ? '+' : c;
}

std::string Folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(Fold(static_cast<unsigned char>(c)));
    return out;
}

bool IsLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The words that make a product name a crawler's, folded.
constexpr std::array<std::string_view, 3> CrawlerWords = {"BOT", "SPIDER", "CRAWL"};

}  // namespace

CrawlerMatcher::CrawlerMatcher() {
    for (const std::string_view word : CrawlerWords) needles_.push_back({std::string(word), -1});
    for (std::size_t row = 0; row < CatalogueSize; ++row) {
        const CatalogueRow& r = Catalogue()[row];
        for (std::size_t t = 0; t < r.TokenCount(); ++t)
            needles_.push_back({Folded(r.tokens[t]), static_cast<int>(row)});
    }
    for (std::size_t n = 0; n < needles_.size(); ++n) {
        const std::string& upper = needles_[n].upper;
        // Every token ends in three letters; the pass relies on it (a letter's case is its
        // 0x20 bit, and only letters fold onto letters).
        const std::array<unsigned char, 3> last = {
            static_cast<unsigned char>(upper[upper.size() - 3]),
            static_cast<unsigned char>(upper[upper.size() - 2]),
            static_cast<unsigned char>(upper[upper.size() - 1])};
        for (const unsigned char c : last)
            if (!IsLetter(c)) std::abort();
        auto it = std::find_if(endings_.begin(), endings_.end(),
                               [&](const Ending& e) { return e.bytes == last; });
        if (it == endings_.end()) it = endings_.insert(endings_.end(), Ending{last, {}});
        it->needles.push_back(n);
    }
    for (std::size_t k = 0; k < endings_.size() && k < lowerEndings_.size(); ++k)
        for (std::size_t b = 0; b < 3; ++b)
            lowerEndings_[k][b] = static_cast<unsigned char>(endings_[k].bytes[b] | 0x20);
}

bool CrawlerMatcher::EndsAt(const unsigned char* text, std::size_t q, const Needle& needle) const {
    const std::string& upper = needle.upper;
    if (q + 3 < upper.size()) return false;
    const unsigned char* start = text + q + 3 - upper.size();
    for (std::size_t j = 0; j + 3 < upper.size(); ++j)
        if (Fold(start[j]) != static_cast<unsigned char>(upper[j])) return false;
    return true;
}

#if KESTROVA_AVX2
namespace {

const bool HasAvx2 = __builtin_cpu_supports("avx2");

// The pass of CrawlerMatcher::Scan on 32 starts at a time, for processors with AVX2: the same
// compares as the SSE2 pass, twice as wide. `bytes[k]`: ending k's bytes in lower case.
// `limit`: the bytes that may be read from p; starts from `from` to `lastStart` are looked at.
// Returns the start it stopped at (hit returned true), or the first start not looked at.
template <typename Hit>
__attribute__((target("avx2"))) std::size_t ScanWide(
    const unsigned char* p, std::size_t lastStart, std::size_t limit, std::size_t endingCount,
    const std::array<std::array<unsigned char, 3>, 8>& bytes, bool& stopped, const Hit& hit) {
    __m256i value[8][3];
    for (std::size_t k = 0; k < endingCount; ++k)
        for (std::size_t b = 0; b < 3; ++b) value[k][b] = _mm256_set1_epi8(static_cast<char>(bytes[k][b]));
    const __m256i caseBit = _mm256_set1_epi8(0x20);
    std::size_t start = 0;
    for (; start <= lastStart && start + 34 <= limit; start += 32) {
        const unsigned valid = lastStart - start >= 31
                                   ? 0xFFFFFFFFu
                                   : static_cast<unsigned>((std::uint64_t{1} << (lastStart - start + 1)) - 1);
        const __m256i f0 = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + start)), caseBit);
        const __m256i f1 = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + start + 1)), caseBit);
        const __m256i f2 = _mm256_or_si256(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + start + 2)), caseBit);
        __m256i any = _mm256_setzero_si256();
        for (std::size_t k = 0; k < endingCount; ++k)
            any = _mm256_or_si256(
                any, _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi8(f0, value[k][0]),
                                                       _mm256_cmpeq_epi8(f1, value[k][1])),
                                      _mm256_cmpeq_epi8(f2, value[k][2])));
        unsigned all = static_cast<unsigned>(_mm256_movemask_epi8(any)) & valid;
        // Few blocks get here: which ending stands at each start found, in text order.
        for (; all != 0; all &= all - 1) {
            const std::size_t q = start + static_cast<std::size_t>(__builtin_ctz(all));
            for (std::size_t k = 0; k < endingCount; ++k)
                if (((p[q] | 0x20) == bytes[k][0]) && ((p[q + 1] | 0x20) == bytes[k][1]) &&
                    ((p[q + 2] | 0x20) == bytes[k][2]) && hit(k, q)) {
                    stopped = true;
                    return start;
                }
        }
    }
    return start;
}

}  // namespace
#endif

template <typename Hit>
bool CrawlerMatcher::Scan(std::string_view text, std::size_t readable, const Hit& hit) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    if (n < 3) return false;
    const std::size_t lastStart = n - 3;  // the last start of an ending inside the text
#if defined(__SSE2__)
    const std::size_t limit = std::max(readable, n);
    constexpr std::size_t MaxEndings = 8;
    const std::size_t endingCount = std::min(endings_.size(), MaxEndings);
    std::size_t start = 0;
#if KESTROVA_AVX2
    if (HasAvx2 && endingCount == endings_.size()) {
        bool stopped = false;
        start = ScanWide(p, lastStart, limit, endingCount, lowerEndings_, stopped,
                         [&](std::size_t k, std::size_t q) { return hit(endings_[k], q); });
        if (stopped) return true;
    }
#endif
    // Each ending's bytes in lower case: a byte OR 0x20 equals a lower-case letter exactly when
    // the byte is that letter in either case.
    __m128i value[MaxEndings][3];
    for (std::size_t k = 0; k < endingCount; ++k)
        for (std::size_t b = 0; b < 3; ++b)
            value[k][b] = _mm_set1_epi8(static_cast<char>(endings_[k].bytes[b] | 0x20));
    if (start > lastStart) return false;
    const __m128i caseBit = _mm_set1_epi8(0x20);
    // The starts from `block` (text offset `offset`) that `valid` has a bit for; reads 18 bytes.
    auto blockHits = [&](const unsigned char* block, std::size_t offset, unsigned valid)
        __attribute__((always_inline)) {
        const __m128i f0 =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), caseBit);
        const __m128i f1 =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 1)), caseBit);
        const __m128i f2 =
            _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 2)), caseBit);
        __m128i any = _mm_setzero_si128();
        for (std::size_t k = 0; k < endingCount; ++k)
            any = _mm_or_si128(any, _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(f0, value[k][0]),
                                                                _mm_cmpeq_epi8(f1, value[k][1])),
                                                  _mm_cmpeq_epi8(f2, value[k][2])));
        // Few blocks get here: which ending stands at each start found, in text order.
        for (unsigned all = static_cast<unsigned>(_mm_movemask_epi8(any)) & valid; all != 0;
             all &= all - 1) {
            const auto at = static_cast<std::size_t>(__builtin_ctz(all));
            for (std::size_t k = 0; k < endingCount; ++k)
                if ((block[at] | 0x20) == lowerEndings_[k][0] &&
                    (block[at + 1] | 0x20) == lowerEndings_[k][1] &&
                    (block[at + 2] | 0x20) == lowerEndings_[k][2] && hit(endings_[k], offset + at))
                    return true;
        }
        return false;
    };
    for (; start <= lastStart && start + 18 <= limit; start += 16) {
        const unsigned valid =
            lastStart - start >= 15 ? 0xFFFFu : (1u << (lastStart - start + 1)) - 1;
        if (blockHits(p + start, start, valid)) return true;
    }
    if (start <= lastStart) {
        // The last starts of a text that ends the readable bytes, from a copy followed by
        // zeros: no ending holds a zero byte, so none is found running past the end.
        alignas(16) unsigned char rest[48] = {};
        std::memcpy(rest, p + start, n - start);
        for (std::size_t at = 0; start + at <= lastStart; at += 16) {
            const std::size_t left = lastStart - start - at;
            const unsigned valid = left >= 15 ? 0xFFFFu : (1u << (left + 1)) - 1;
            if (blockHits(rest + at, start + at, valid)) return true;
        }
    }
    // Endings past MaxEndings (none with today's catalogue) are looked for byte by byte.
    for (std::size_t k = endingCount; k < endings_.size(); ++k)
        for (std::size_t q = 0; q <= lastStart; ++q)
            if (Fold(p[q]) == endings_[k].bytes[0] && Fold(p[q + 1]) == endings_[k].bytes[1] &&
                Fold(p[q + 2]) == endings_[k].bytes[2] && hit(endings_[k], q))
                return true;
    return false;
#else
    (void)readable;
    for (std::size_t q = 0; q <= lastStart; ++q)
        for (const Ending& e : endings_)
            if (Fold(p[q]) == e.bytes[0] && Fold(p[q + 1]) == e.bytes[1] &&
                Fold(p[q + 2]) == e.bytes[2] && hit(e, q))
                return true;
    return false;
#endif
}

bool CrawlerMatcher::HoldsCandidate(std::string_view text, std::size_t readable) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    return Scan(text, readable, [&](const Ending& e, std::size_t q) {
        for (const std::size_t n : e.needles)
            if (EndsAt(p, q, needles_[n])) return true;
        return false;
    });
}

int CrawlerMatcher::EngineOf(std::string_view text, std::size_t readable) const {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    int best = -1;
    Scan(text, readable, [&](const Ending& e, std::size_t q) {
        for (const std::size_t n : e.needles) {
            const Needle& needle = needles_[n];
            if (needle.row < 0 || (best >= 0 && needle.row >= best)) continue;
            if (EndsAt(p, q, needle)) best = needle.row;
        }
        return best == 0;  // nothing comes before the first row
    });
    return best;
}

namespace {

bool NameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '-' || c == '_' || c == '.';
}

bool EndsFolded(std::string_view name, std::string_view upperSuffix) {
    if (name.size() < upperSuffix.size()) return false;
    const std::string_view tail = name.substr(name.size() - upperSuffix.size());
    for (std::size_t i = 0; i < tail.size(); ++i)
        if (Fold(static_cast<unsigned char>(tail[i])) != static_cast<unsigned char>(upperSuffix[i]))
            return false;
    return true;
}

bool HoldsFolded(std::string_view name, std::string_view upperWord) {
    for (std::size_t at = 0; at + upperWord.size() <= name.size(); ++at)
        if (EndsFolded(name.substr(0, at + upperWord.size()), upperWord)) return true;
    return false;
}

// The name of a product token "Name" or "Name/version" when it is a crawler's.
std::string_view CrawlerName(std::string_view token, bool needVersion) {
    const std::size_t slash = token.find('/');
    if (needVersion && (slash == std::string_view::npos || slash + 1 == token.size())) return {};
    const std::string_view name = token.substr(0, slash);
    if (name.empty() || name.size() > 64) return {};
    for (const char c : name)
        if (!NameChar(c)) return {};
    if (name.find('.') != std::string_view::npos && name.find("..") != std::string_view::npos)
        return {};
    // Version text ends at the token's end; a name with a dot that looks like a host
    // ("www.example.com") is a URL, not a product.
    if (std::count(name.begin(), name.end(), '.') >= 2) return {};
    if (EndsFolded(name, "BOT") || EndsFolded(name, "SPIDER") || EndsFolded(name, "CRAWLER") ||
        HoldsFolded(name, "CRAWL"))
        return name;
    return {};
}

bool Space(char c) {
    return c == ' ' || c == '+' || c == '\t';
}

std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && Space(text.front())) text.remove_prefix(1);
    while (!text.empty() && Space(text.back())) text.remove_suffix(1);
    return text;
}

// A comment's text (between its parentheses): the first crawler name among its elements.
std::string_view CommentName(std::string_view comment) {
    bool compatible = false;
    for (std::string_view rest = comment; !rest.empty();) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        if (EndsFolded(Trimmed(rest.substr(0, end)), "COMPATIBLE") &&
            Trimmed(rest.substr(0, end)).size() == 10)
            compatible = true;
        rest.remove_prefix(std::min(end + 1, rest.size()));
    }
    for (std::string_view rest = comment; !rest.empty();) {
        const std::size_t end = std::min(rest.find(';'), rest.size());
        const std::string_view element = Trimmed(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
        if (element.empty() || std::any_of(element.begin(), element.end(), Space)) continue;
        const std::string_view name = CrawlerName(element, !compatible);
        if (!name.empty()) return name;
    }
    return {};
}

}  // namespace

std::string_view OtherName(std::string_view userAgent) {
    std::size_t i = 0;
    const std::size_t n = userAgent.size();
    while (i < n) {
        if (Space(userAgent[i])) {
            ++i;
            continue;
        }
        if (userAgent[i] == '(') {
            const std::size_t close = userAgent.find(')', i + 1);
            const std::size_t end = close == std::string_view::npos ? n : close;
            const std::string_view name = CommentName(userAgent.substr(i + 1, end - i - 1));
            if (!name.empty()) return name;
            i = end + 1;
            continue;
        }
        std::size_t end = i;
        while (end < n && !Space(userAgent[end]) && userAgent[end] != '(') ++end;
        const std::string_view token = userAgent.substr(i, end - i);
        // "Name/1.0;" at the top level (some crawlers write one) counts without its ';'.
        const std::string_view name =
            CrawlerName(token.back() == ';' || token.back() == ',' ? token.substr(0, token.size() - 1)
                                                                   : token,
                        false);
        if (!name.empty()) return name;
        i = end;
    }
    return {};
}

}  // namespace kestrova::insight
