// Field cutting of the insight reader (see RecordReader.h).
#include "RecordReader.h"

#include <cstring>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "BreakMasks.h"

namespace kestrova::insight {

std::string_view WithoutByteOrderMark(std::string_view line) {
    if (line.size() >= 3 && line[0] == '\xEF' && line[1] == '\xBB' && line[2] == '\xBF')
        line.remove_prefix(3);
    return line;
}

namespace {

// The end of the quoted field that starts at `p` (on its opening quote): the position of its
// closing quote, or nullptr when the field is not a well-formed quoted string. `doubled` tells
// whether a doubled quote stands inside.
const char* ClosingQuote(const char* p, const char* end, bool& doubled) {
    doubled = false;
    const char* q = p + 1;
    for (;;) {
        q = static_cast<const char*>(std::memchr(q, '"', static_cast<std::size_t>(end - q)));
        if (q == nullptr) return nullptr;
        if (q + 1 == end || q[1] == ' ') return q;
        if (q[1] != '"') return nullptr;
        doubled = true;
        q += 2;
    }
}

const char* NextSpace(const char* p, const char* end) {
    const auto* space = static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(end - p)));
    return space != nullptr ? space : end;
}

}  // namespace

std::size_t CutFields(std::string_view line, std::string_view* fields, std::size_t max,
                      std::string& unquoted) {
    const char* p = line.data();
    const char* const end = p + line.size();
    unquoted.clear();
    std::size_t count = 0;
    for (;;) {
        std::string_view value;
        const char* stop = nullptr;  // the end of the field's text in the line
        bool doubled = false;
        const char* close = (p < end && *p == '"') ? ClosingQuote(p, end, doubled) : nullptr;
        if (close != nullptr) {
            stop = close + 1;
            if (count < max) {
                value = std::string_view(p + 1, static_cast<std::size_t>(close - p - 1));
                if (doubled) {
                    // Unquoted values are shorter than the line: one reservation keeps every
                    // view into `unquoted` valid.
                    if (unquoted.capacity() < line.size()) unquoted.reserve(line.size());
                    const std::size_t start = unquoted.size();
                    for (std::size_t i = 0; i < value.size(); ++i) {
                        unquoted.push_back(value[i]);
                        if (value[i] == '"') ++i;  // the second quote of a pair
                    }
                    value = std::string_view(unquoted.data() + start, unquoted.size() - start);
                }
            }
        } else {
            stop = NextSpace(p, end);
            if (count < max) value = std::string_view(p, static_cast<std::size_t>(stop - p));
        }
        if (count < max) fields[count] = value;
        ++count;
        if (stop == end) return count;
        p = stop + 1;  // past the space
    }
}

namespace {

#if defined(__SSE2__)
// The spaces of `n` >= 16 bytes at p, 16 at a time; `quoted` tells whether a quote is among them.
// The last block is the line's last 16 bytes, less those already seen.
std::size_t SpacesSse2(const char* p, std::size_t n, bool& quoted) {
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i quote = _mm_set1_epi8('"');
    std::size_t spaces = 0;
    unsigned quotes = 0;
    auto block = [&](std::size_t at, unsigned shift) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        spaces += static_cast<std::size_t>(__builtin_popcount(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space))) >> shift));
        quotes |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, quote))) >> shift;
    };
    std::size_t at = 0;
    for (; at + 16 <= n; at += 16) block(at, 0);
    if (at < n) block(n - 16, static_cast<unsigned>(16 - (n - at)));
    quoted = quotes != 0;
    return spaces;
}

// Spaces and quotes of the 32 bytes at p, less the first `shift`.
__attribute__((target("avx2"))) inline void BlockAvx2(const char* p, unsigned shift,
                                                      std::size_t& spaces, unsigned& quotes) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    spaces += static_cast<std::size_t>(__builtin_popcount(
        static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' ')))) >>
        shift));
    quotes |= static_cast<unsigned>(
                  _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('"')))) >>
              shift;
}

// The same as SpacesSse2 32 bytes at a time, for `n` >= 32.
__attribute__((target("avx2"))) std::size_t SpacesAvx2(const char* p, std::size_t n,
                                                       bool& quoted) {
    std::size_t spaces = 0;
    unsigned quotes = 0;
    std::size_t at = 0;
    for (; at + 32 <= n; at += 32) BlockAvx2(p + at, 0, spaces, quotes);
    if (at < n) BlockAvx2(p + n - 32, static_cast<unsigned>(32 - (n - at)), spaces, quotes);
    quoted = quotes != 0;
    return spaces;
}
#endif

}  // namespace

std::size_t CountFields(std::string_view line) {
    const char* const p = line.data();
    const std::size_t n = line.size();
    std::size_t spaces = 0;
    bool quoted = false;
#if defined(__SSE2__)
    static const bool avx2 = detail::HasAvx2();
    if (n >= 32 && avx2) {
        spaces = SpacesAvx2(p, n, quoted);
    } else if (n >= 16) {
        spaces = SpacesSse2(p, n, quoted);
    } else
#endif
    {
        for (std::size_t i = 0; i < n; ++i) {
            spaces += p[i] == ' ' ? 1 : 0;
            quoted = quoted || p[i] == '"';
        }
    }
    if (!quoted) return spaces + 1;
    // A quote somewhere: the fields are cut to be counted.
    std::string unused;
    return CutFields(line, nullptr, 0, unused);
}

}  // namespace kestrova::insight
