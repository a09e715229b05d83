#pragma once
// UTF-8 repair for text that leaves the program (a CSV cell, a message): the same table of
// well-formed sequences (Unicode table 3-7) that the decoding of a log checks.

#include <string>
#include <string_view>

namespace kestrova {

// `text` with each maximal subpart of an ill-formed UTF-8 sequence (no overlongs, no
// surrogates, nothing above U+10FFFF, no sequence cut short) replaced by one U+FFFD; a
// well-formed text comes back as it is.
std::string ValidUtf8(std::string_view text);

}  // namespace kestrova
