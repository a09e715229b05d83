#include "Unit_Veltro_Function.h"

#include <cstring>

namespace kestrova {

namespace {

// Position of the first `separator` at or after `from`, or npos.
std::size_t NextSeparator(std::string_view text, std::size_t from, char separator) {
    if (from >= text.size()) return std::string_view::npos;
    const void* hit =
        std::memchr(text.data() + from, static_cast<unsigned char>(separator), text.size() - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - text.data())
               : std::string_view::npos;
}

}  // namespace

PieceList SplitToList(std::string_view text, char separator) {
    PieceList pieces;
    if (text.empty()) return pieces;
    std::size_t start = 0;
    for (std::size_t at = NextSeparator(text, 0, separator); at != std::string_view::npos;
         at = NextSeparator(text, start, separator)) {
        // The piece keeps its separator; the next one starts right after it.
        pieces.push_back(text.substr(start, at + 1 - start));
        start = at + 1;
    }
    pieces.push_back(text.substr(start));  // empty when the text ends with the separator
    return pieces;
}

bool PieceAt(std::string_view text, std::size_t index, std::string_view& piece, char separator) {
    if (text.empty()) return false;
    std::size_t start = 0;
    for (std::size_t k = 0; k < index; ++k) {
        const std::size_t at = NextSeparator(text, start, separator);
        if (at == std::string_view::npos) return false;  // piece k was the last one
        start = at + 1;
    }
    const std::size_t at = NextSeparator(text, start, separator);
    piece = at == std::string_view::npos ? text.substr(start) : text.substr(start, at + 1 - start);
    return true;
}

std::size_t PieceCount(std::string_view text, char separator) {
    if (text.empty()) return 0;
    std::size_t count = 1;
    for (std::size_t at = NextSeparator(text, 0, separator); at != std::string_view::npos;
         at = NextSeparator(text, at + 1, separator)) {
        ++count;
    }
    return count;
}

}  // namespace kestrova
