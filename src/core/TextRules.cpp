#include "TextRules.h"

#include <array>
#include <charconv>

#include "RunTimeError.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrova {

namespace {

constexpr bool IsUpperAscii(unsigned char c) {
    return c >= 'A' && c <= 'Z';
}

constexpr std::array<unsigned char, 256> MakeFoldTable() {
    std::array<unsigned char, 256> table{};
    for (int c = 0; c < 256; ++c) {
        const auto byte = static_cast<unsigned char>(c);
        table[c] = static_cast<unsigned char>(FoldAscii(static_cast<char>(byte)));
    }
    return table;
}

// Byte -> its ASCII upper case; every byte outside a to z maps to itself.
constexpr std::array<unsigned char, 256> kFold = MakeFoldTable();

#if defined(__SSE2__)
// How one needle byte is compared in the vector filter: the haystack byte, OR-ed with `mask`,
// must equal `value`. For a letter the mask is the case bit 0x20, so exactly its two cases pass;
// every other byte must match as it is.
struct ProbeByte {
    unsigned char mask;
    unsigned char value;
};

ProbeByte MakeProbe(unsigned char upper) {
    if (IsUpperAscii(upper)) return {0x20, static_cast<unsigned char>(upper | 0x20)};
    return {0x00, upper};
}
#endif

}  // namespace

std::string UpperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result) c = static_cast<char>(kFold[static_cast<unsigned char>(c)]);
    return result;
}

std::size_t Pos(std::string_view sub, std::string_view text) {
    if (sub.empty()) return 0;
    const std::size_t at = text.find(sub);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::int32_t StrToInt(std::string_view text) {
    const std::size_t size = text.size();
    std::size_t i = 0;
    while (i < size && text[i] == ' ') ++i;

    bool negative = false;
    if (i < size && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }

    bool hex = false;
    if (i < size && (text[i] == '$' || text[i] == 'x' || text[i] == 'X')) {
        hex = true;
        i += 1;
    } else if (i + 1 < size && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
        hex = true;
        i += 2;
    }

    if (i == size) throw ConvertError(text);  // no digit at all

    // Accumulate in 64 bits and stop as soon as the value leaves the 32-bit range, so that no
    // count of digits can overflow; leading zeros keep the value at zero.
    std::uint64_t value = 0;
    if (hex) {
        for (; i < size; ++i) {
            const int digit = HexDigitValue(text[i]);
            if (digit < 0) throw ConvertError(text);
            value = value * 16 + static_cast<std::uint64_t>(digit);
            if (value > 0xFFFFFFFFull) throw ConvertError(text);
        }
        // Eight hex digits are the bits of a 32-bit two's complement number; a minus before the
        // prefix negates it in the same wrapping arithmetic.
        std::uint32_t bits = static_cast<std::uint32_t>(value);
        if (negative) bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }

    constexpr std::uint64_t kNegativeLimit = 2147483648ull;  // magnitude of INT32_MIN
    for (; i < size; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') throw ConvertError(text);
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        if (value > kNegativeLimit) throw ConvertError(text);
    }
    if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(value));
    if (value == kNegativeLimit) throw ConvertError(text);
    return static_cast<std::int32_t>(value);
}

std::string IntToStr(std::int64_t value) {
    char digits[24];
    const auto result = std::to_chars(digits, digits + sizeof digits, value);
    return std::string(digits, result.ptr);
}

FoldedFinder::FoldedFinder(std::string_view needle) : upper_(UpperCase(needle)) {}

bool FoldedFinder::containedIn(std::string_view haystack) const {
    return find(haystack) != std::string_view::npos;
}

std::size_t FoldedFinder::find(std::string_view haystack) const {
    const std::size_t n = upper_.size();
    if (n == 0 || haystack.size() < n) return std::string_view::npos;

    const auto* hay = reinterpret_cast<const unsigned char*>(haystack.data());
    const auto* needle = reinterpret_cast<const unsigned char*>(upper_.data());
    const std::size_t last = haystack.size() - n;  // last possible start of a match

    // Compares the whole needle at `start`, folding the haystack's ASCII letters.
    auto matchesAt = [&](std::size_t start) {
        const unsigned char* h = hay + start;
        for (std::size_t j = 0; j < n; ++j) {
            if (kFold[h[j]] != needle[j]) return false;
        }
        return true;
    };

    std::size_t start = 0;
#if defined(__SSE2__)
    // Filter 16 starts at a time on two needle bytes, its first and its last: a start survives
    // when the haystack holds the first byte there and the last byte n - 1 further on, each in
    // either case. Only the survivors are compared in full. The first and last bytes of a word
    // rarely stand at the right distance by chance, so few starts reach the full compare.
    const ProbeByte first = MakeProbe(needle[0]);
    const ProbeByte tail = MakeProbe(needle[n - 1]);
    const __m128i firstMask = _mm_set1_epi8(static_cast<char>(first.mask));
    const __m128i firstValue = _mm_set1_epi8(static_cast<char>(first.value));
    const __m128i tailMask = _mm_set1_epi8(static_cast<char>(tail.mask));
    const __m128i tailValue = _mm_set1_epi8(static_cast<char>(tail.value));

    // Bit j of the result is set when start `at + j` passes the filter.
    auto candidates = [&](std::size_t at) {
        const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + at));
        const __m128i end = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay + at + n - 1));
        const __m128i hit = _mm_and_si128(_mm_cmpeq_epi8(_mm_or_si128(head, firstMask), firstValue),
                                          _mm_cmpeq_epi8(_mm_or_si128(end, tailMask), tailValue));
        return static_cast<unsigned>(_mm_movemask_epi8(hit));
    };

    if (last + 1 >= 16) {
        // Every block reads 16 bytes from `at` and from `at + n - 1`; both stay inside the
        // haystack while at + 15 <= last.
        for (; start + 15 <= last; start += 16) {
            for (unsigned bits = candidates(start); bits != 0; bits &= bits - 1) {
                const std::size_t at = start + static_cast<std::size_t>(__builtin_ctz(bits));
                if (matchesAt(at)) return at;
            }
        }
        if (start <= last) {
            // The remaining starts: one more block that ends exactly at `last`, overlapping
            // starts already filtered, which are masked off.
            const std::size_t at = last - 15;
            unsigned bits = candidates(at) & (~0u << (start - at));
            for (; bits != 0; bits &= bits - 1) {
                const std::size_t hit = at + static_cast<std::size_t>(__builtin_ctz(bits));
                if (matchesAt(hit)) return hit;
            }
        }
        return std::string_view::npos;
    }
#endif

    // Short haystacks (and targets without SSE2): test the first byte, then compare.
    const unsigned char head = needle[0];
    for (; start <= last; ++start) {
        if (kFold[hay[start]] == head && matchesAt(start)) return start;
    }
    return std::string_view::npos;
}

}  // namespace kestrova
