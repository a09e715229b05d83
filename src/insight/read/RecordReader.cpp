// Field cutting of the insight reader (see RecordReader.h).
#include "RecordReader.h"

#include <cstring>

namespace kestrova::insight {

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
