#pragma once
// Helper functions of the program: the field splitter.

#include <cstddef>
#include <string_view>
#include <vector>

namespace kestrova {

// The pieces of a text cut at a separator. Each piece views the caller's text, which must
// outlive the list; nothing is copied.
using PieceList = std::vector<std::string_view>;

// Cuts `text` after every occurrence of `separator`: every piece but the last keeps its trailing
// separator, the last piece may be empty, joining the pieces gives back the text, and an empty
// text gives no pieces at all. Comparison is exact, byte by byte (exact on UTF-8 for ASCII
// separators, which never occur inside a multi-byte sequence).
PieceList SplitToList(std::string_view text, char separator = ' ');

// Piece `index` of SplitToList(text, separator) without building the other pieces.
// Returns false when the text has no such piece.
bool PieceAt(std::string_view text, std::size_t index, std::string_view& piece, char separator = ' ');

// The number of pieces SplitToList(text, separator) would return.
std::size_t PieceCount(std::string_view text, char separator = ' ');

}  // namespace kestrova
