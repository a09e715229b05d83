#include "RecordRow.h"

#include <immintrin.h>

#include "BreakMasks.h"
#include "RunTimeError.h"

namespace kestrova {

void RowSink::SetPieces(std::string_view line, const std::size_t* ends, int count) {
    std::size_t start = 0;
    for (int cell = 0; cell < count; ++cell) {
        const std::string_view piece = line.substr(start, ends[cell] - start);
        start = ends[cell];
        if (cell == 0) {
            SetCaption(piece);
        } else {
            AddSubItem(piece);
        }
    }
}

namespace {

// A log line holds its eleven shown pieces within its first couple of hundred bytes: a block of
// bytes is compared at a time and the scan stops at the eleventh space.
using SpaceEndsFunction = int (*)(std::string_view line, std::size_t* ends);

// The bytes after the last whole block, one at a time.
int SpaceEndsTail(const unsigned char* p, std::size_t at, std::size_t size, std::size_t* ends, int found) {
    for (; at < size; ++at) {
        if (p[at] != ' ') continue;
        ends[found++] = at + 1;
        if (found == FieldCount) break;
    }
    return found;
}

}  // namespace

int detail::SpaceEndsSse2(std::string_view line, std::size_t* ends) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t size = line.size();
    int found = 0;
    std::size_t at = 0;
    const __m128i space = _mm_set1_epi8(' ');
    for (; at + 16 <= size; at += 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        for (auto mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space)));
             mask != 0; mask &= mask - 1) {
            ends[found++] = at + static_cast<std::size_t>(__builtin_ctz(mask)) + 1;
            if (found == FieldCount) return found;
        }
    }
    return SpaceEndsTail(p, at, size, ends, found);
}

__attribute__((target("avx2"))) int detail::SpaceEndsAvx2(std::string_view line, std::size_t* ends) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t size = line.size();
    int found = 0;
    std::size_t at = 0;
    const __m256i space = _mm256_set1_epi8(' ');
    for (; at + 32 <= size; at += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + at));
        for (auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, space)));
             mask != 0; mask &= mask - 1) {
            ends[found++] = at + static_cast<std::size_t>(__builtin_ctz(mask)) + 1;
            if (found == FieldCount) return found;
        }
    }
    return SpaceEndsTail(p, at, size, ends, found);
}


void FillRecordRow(RowSink& row, std::string_view line) {
    // The pieces are those of SplitToList(line, " "), taken one after the other straight from
    // the line: each ends after its space, the last one at the end of the line. They are cut
    // first and handed over at once; a line of too few pieces then fails as if each had been
    // set on its own until the missing one.
    static const SpaceEndsFunction spaceEnds =
        detail::HasAvx2() ? detail::SpaceEndsAvx2 : detail::SpaceEndsSse2;
    std::size_t ends[FieldCount];
    int count = spaceEnds(line, ends);
    // Fewer than eleven spaces: what follows the last one (perhaps nothing) is the last piece.
    // An empty line has no piece at all.
    if (count < FieldCount && !line.empty()) ends[count++] = line.size();
    if (count > 0) row.SetPieces(line, ends, count);
    if (count < FieldCount) throw ListIndexError(count);
}

}  // namespace kestrova
