// The crawler of a user agent (see CrawlerMatch.h).
#include "CrawlerMatch.h"

#include <algorithm>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrova::insight {

namespace {

template <std::size_t... I>
std::array<FoldedFinder, CrawlerCount> MakeFinders(std::index_sequence<I...>) {
    return {FoldedFinder(CrawlerTable[I].token)...};
}

#if !defined(__SSE2__)
unsigned char Fold(unsigned char c) {
    return static_cast<unsigned char>(FoldAscii(static_cast<char>(c)));
}
#endif

// Whether `upper` (folded) stands in `text` at `start`, its last `skip` bytes already compared.
bool FoldedAt(const unsigned char* text, const std::string& upper, std::size_t skip) {
    const std::size_t length = upper.size() - skip;
    return EqualsFolded(std::string_view(reinterpret_cast<const char*>(text), length),
                        std::string_view(upper).substr(0, length));
}

}  // namespace

CrawlerMatcher::CrawlerMatcher() : finders_(MakeFinders(std::make_index_sequence<CrawlerCount>{})) {
    for (std::size_t row = 0; row < CrawlerCount; ++row) {
        const std::string& upper = finders_[row].upperNeedle();
        if (upper.size() < 3) {
            shortToken_ = true;
            continue;
        }
        const std::array<unsigned char, 3> last = {
            static_cast<unsigned char>(upper[upper.size() - 3]),
            static_cast<unsigned char>(upper[upper.size() - 2]),
            static_cast<unsigned char>(upper[upper.size() - 1])};
        auto it = std::find_if(endings_.begin(), endings_.end(),
                               [&](const Ending& e) { return e.bytes == last; });
        if (it == endings_.end()) it = endings_.insert(endings_.end(), Ending{last, {}});
        it->rows.push_back(row);
    }
}

int CrawlerMatcher::EngineOf(std::string_view text) const {
    for (std::size_t row = 0; row < CrawlerCount; ++row)
        if (finders_[row].containedIn(text)) return static_cast<int>(row);
    return -1;
}

bool CrawlerMatcher::HoldsToken(std::string_view text, std::size_t readable) const {
    if (shortToken_) return EngineOf(text) >= 0;
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    if (n < 3) return false;
    const std::size_t lastStart = n - 3;  // the last start of an ending inside the text
    const std::size_t limit = std::max(readable, n);

    // Whether a token ends with the ending `e` that starts at `q` (q + 3 <= n).
    auto tokenEndsAt = [&](const Ending& e, std::size_t q) {
        for (const std::size_t row : e.rows) {
            const std::string& upper = finders_[row].upperNeedle();
            if (q + 3 >= upper.size() && FoldedAt(p + q + 3 - upper.size(), upper, 3)) return true;
        }
        return false;
    };

#if defined(__SSE2__)
    std::size_t start = 0;
    // Sixteen starts at a time: a start passes when the three bytes from it are an ending, each
    // in either case. Few starts pass, and only the tokens with that ending are compared there.
    struct Probe {
        __m128i mask[3], value[3];
    };
    std::array<Probe, CrawlerCount> probes;
    const std::size_t endingCount = endings_.size();
    for (std::size_t k = 0; k < endingCount; ++k) {
        for (int b = 0; b < 3; ++b) {
            const unsigned char upper = endings_[k].bytes[static_cast<std::size_t>(b)];
            const bool letter = upper >= 'A' && upper <= 'Z';
            probes[k].mask[b] = _mm_set1_epi8(static_cast<char>(letter ? 0x20 : 0));
            probes[k].value[b] = _mm_set1_epi8(static_cast<char>(letter ? (upper | 0x20) : upper));
        }
    }
    // The starts from `block` (which stands for text offset `offset`) that `valid` has a bit
    // for, of 16; reads 18 bytes.
    auto blockHolds = [&](const unsigned char* block, std::size_t offset, unsigned valid)
        __attribute__((always_inline)) {
        const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 1));
        const __m128i b2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 2));
        for (std::size_t k = 0; k < endingCount; ++k) {
            const Probe& probe = probes[k];
            const __m128i hit = _mm_and_si128(
                _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(b0, probe.mask[0]), probe.value[0]),
                              _mm_cmpeq_epi8(_mm_or_si128(b1, probe.mask[1]), probe.value[1])),
                _mm_cmpeq_epi8(_mm_or_si128(b2, probe.mask[2]), probe.value[2]));
            for (auto bits = static_cast<unsigned>(_mm_movemask_epi8(hit)) & valid; bits != 0;
                 bits &= bits - 1)
                if (tokenEndsAt(endings_[k],
                                offset + static_cast<std::size_t>(__builtin_ctz(bits))))
                    return true;
        }
        return false;
    };
    // Blocks within the bytes that may be read; bits of starts past the text are masked off.
    for (; start <= lastStart && start + 18 <= limit; start += 16) {
        const unsigned valid =
            lastStart - start >= 15 ? 0xFFFFu : (1u << (lastStart - start + 1)) - 1;
        if (blockHolds(p + start, start, valid)) return true;
    }
    if (start > lastStart) return false;
    // The last starts of a text that ends the readable bytes, from a copy followed by zeros:
    // no ending holds a zero byte, so none is found running past the end of the text.
    alignas(16) unsigned char rest[48] = {};
    std::memcpy(rest, p + start, n - start);
    for (std::size_t at = 0; start + at <= lastStart; at += 16)
        if (blockHolds(rest + at, start + at, 0xFFFFu)) return true;
    return false;
#else
    (void)limit;
    for (std::size_t q = 0; q <= lastStart; ++q)
        for (const Ending& e : endings_)
            if (Fold(p[q]) == e.bytes[0] && Fold(p[q + 1]) == e.bytes[1] &&
                Fold(p[q + 2]) == e.bytes[2] && tokenEndsAt(e, q))
                return true;
    return false;
#endif
}

}  // namespace kestrova::insight
