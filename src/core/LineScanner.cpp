// The line scanner's vector kernels and the finding of each span's breaks (see LineScanner.h).
#include "LineScanner.h"

#include <immintrin.h>

#include <algorithm>

#include "BreakMasks.h"

namespace kestrova {

void detail::BreakMasksSse2(const unsigned char* p, std::size_t blocks, std::uint64_t* masks) {
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i nul = _mm_setzero_si128();
    for (std::size_t block = 0; block < blocks; ++block, p += 64) {
        std::uint64_t mask = 0;
        for (int k = 0; k < 4; ++k) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
            const __m128i hit = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, nul));
            mask |= std::uint64_t{static_cast<unsigned>(_mm_movemask_epi8(hit))} << (16 * k);
        }
        masks[block] = mask;
    }
}

__attribute__((target("avx2"))) void detail::BreakMasksAvx2(const unsigned char* p,
                                                            std::size_t blocks,
                                                            std::uint64_t* masks) {
    // A shuffle by the low four bits gives each byte below 0x80 the one break character that
    // has its low four bits (NUL, LF, CR) or 0xFF, and each byte from 0x80 on a 0: a byte is a
    // break exactly when it equals what it looked up.
    const __m256i table =
        _mm256_setr_epi8(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, '\n', -1, -1, '\r', -1, -1,  //
                         0, -1, -1, -1, -1, -1, -1, -1, -1, -1, '\n', -1, -1, '\r', -1, -1);
    for (std::size_t block = 0; block < blocks; ++block, p += 64) {
        const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
        const auto lowMask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(low, _mm256_shuffle_epi8(table, low))));
        const auto highMask = static_cast<std::uint32_t>(
            _mm256_movemask_epi8(_mm256_cmpeq_epi8(high, _mm256_shuffle_epi8(table, high))));
        masks[block] = lowMask | std::uint64_t{highMask} << 32;
    }
}

bool detail::HasAvx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

LineScanner::Refilled LineScanner::Refill(const unsigned char* text, std::uint64_t available,
                                          bool complete) {
    using BreakMaskFunction = void (*)(const unsigned char*, std::size_t, std::uint64_t*);
    static const BreakMaskFunction breakMasks =
        detail::HasAvx2() ? detail::BreakMasksAvx2 : detail::BreakMasksSse2;
    block_ = 0;
    spanStart_ = scanned_;
    if (available >= scanned_ + 64) {
        spanBlocks_ = static_cast<std::size_t>(
            std::min<std::uint64_t>(SpanBlocks, (available - scanned_) / 64));
        breakMasks(text + scanned_, spanBlocks_, masks_);
        scanned_ += 64 * spanBlocks_;
        return Refilled::Masks;
    }
    spanBlocks_ = 0;
    if (!complete) return Refilled::NeedBytes;
    if (scanned_ >= available) return Refilled::AtEnd;
    // The last bytes, fewer than a block, one at a time.
    std::uint64_t mask = 0;
    for (std::uint64_t i = scanned_; i < available; ++i) {
        const unsigned char c = text[i];
        if (c == '\r' || c == '\n' || c == '\0') mask |= std::uint64_t{1} << (i - scanned_);
    }
    masks_[0] = mask;
    spanBlocks_ = 1;
    scanned_ = available;
    return Refilled::Masks;
}

}  // namespace kestrova
