// Line and field cutting of the insight reader (see RecordReader.h).
#include "RecordReader.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrova::insight {

std::size_t FindLineBreak(std::string_view text) {
    const char* const begin = text.data();
    const std::size_t n = text.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(begin + i));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(block, lf), _mm_cmpeq_epi8(block, cr)),
                         _mm_cmpeq_epi8(block, zero));
        const unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
        if (bits != 0) return i + static_cast<std::size_t>(__builtin_ctz(bits));
    }
#endif
    for (; i < n; ++i) {
        const char c = begin[i];
        if (c == '\n' || c == '\r' || c == '\0') return i;
    }
    return n;
}

bool LineCursor::Next(std::string_view& line, bool& endedByNul) {
    if (pos_ >= text_.size()) return false;
    const std::string_view rest = text_.substr(pos_);
    const std::size_t end = FindLineBreak(rest);
    line = rest.substr(0, end);
    endedByNul = false;
    std::size_t next = end;
    if (end < rest.size()) {
        const char c = rest[end];
        ++next;
        if (c == '\r') {
            if (next < rest.size() && rest[next] == '\n') ++next;
        } else if (c == '\0') {
            endedByNul = true;
            while (next < rest.size() && rest[next] == '\0') ++next;
        }
    }
    pos_ += next;
    return true;
}

std::string_view WithoutByteOrderMark(std::string_view line) {
    if (line.size() >= 3 && line[0] == '\xEF' && line[1] == '\xBB' && line[2] == '\xBF')
        line.remove_prefix(3);
    return line;
}

std::size_t CutFields(std::string_view line, std::string_view* fields, std::size_t max) {
    if (max == 0) return 0;
    const char* p = line.data();
    const char* const end = p + line.size();
    std::size_t count = 0;
    while (count + 1 < max) {
        const auto* space =
            static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(end - p)));
        if (space == nullptr) break;
        fields[count++] = std::string_view(p, static_cast<std::size_t>(space - p));
        p = space + 1;
    }
    // The last field runs to the next space, or to the end of the line.
    const auto* space =
        static_cast<const char*>(std::memchr(p, ' ', static_cast<std::size_t>(end - p)));
    fields[count++] = std::string_view(p, static_cast<std::size_t>((space ? space : end) - p));
    return count;
}

}  // namespace kestrova::insight
