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

// The bytes after the last whole block, one at a time: only lines shorter than a block.
int SpaceEndsTail(const unsigned char* p, std::size_t at, std::size_t size, std::size_t* ends, int found) {
    for (; at < size; ++at) {
        if (p[at] != ' ') continue;
        ends[found++] = at + 1;
        if (found == FieldCount) break;
    }
    return found;
}

// Adds the spaces of the block at p + from whose bits are in `mask` (bit j: byte from + j).
inline bool TakeSpaces(unsigned mask, std::size_t from, std::size_t* ends, int& found) {
    for (; mask != 0; mask &= mask - 1) {
        ends[found++] = from + static_cast<std::size_t>(__builtin_ctz(mask)) + 1;
        if (found == FieldCount) return true;
    }
    return false;
}

}  // namespace

int detail::SpaceEndsSse2(std::string_view line, std::size_t* ends) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t size = line.size();
    if (size < 16) return SpaceEndsTail(p, 0, size, ends, 0);
    const __m128i space = _mm_set1_epi8(' ');
    const auto spaces = [&](std::size_t at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + at));
        return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, space)));
    };
    int found = 0;
    std::size_t at = 0;
    for (; at + 16 <= size; at += 16)
        if (TakeSpaces(spaces(at), at, ends, found)) return found;
    // The rest: the line's last block, less the bytes already seen. The eleventh space of a log
    // line is often in there.
    if (at < size) TakeSpaces(spaces(size - 16) >> (16 - (size - at)), at, ends, found);
    return found;
}

namespace {

// Bit j set when byte j of the 32 at p is a space.
__attribute__((target("avx2"))) inline unsigned SpacesAvx2(const unsigned char* p) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(' '))));
}

}  // namespace

__attribute__((target("avx2"))) int detail::SpaceEndsAvx2(std::string_view line, std::size_t* ends) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    const std::size_t size = line.size();
    if (size < 32) return SpaceEndsSse2(line, ends);
    int found = 0;
    std::size_t at = 0;
    for (; at + 32 <= size; at += 32)
        if (TakeSpaces(SpacesAvx2(p + at), at, ends, found)) return found;
    if (at < size) TakeSpaces(SpacesAvx2(p + size - 32) >> (32 - (size - at)), at, ends, found);
    return found;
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
