#pragma once
// Columns of the text reports (the summary's and the verification's), for a terminal.

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrova::insight {

// Columns a UTF-8 text takes in a terminal: a character of three or four bytes (U+0800 and up:
// the engine names' CJK characters) takes two, any other one.
std::size_t DisplayWidth(std::string_view text);

// Appends `text`, then spaces up to `width` columns; a wider text is appended whole.
void AppendPadded(std::string& out, std::string_view text, std::size_t width);

}  // namespace kestrova::insight
