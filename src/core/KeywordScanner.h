#pragma once
// Answers "does this line hold the keyword?" (ASCII letters folded) for the lines of one text,
// asked in increasing order. Instead of upper-casing and searching every line on its own, it
// searches the text once for the next occurrence and answers every line before it at once:
// the same answers, at the speed of one pass over the text.

#include <cstddef>
#include <string>
#include <string_view>

#include "LogLines.h"
#include "TextRules.h"

namespace kestrova {

class KeywordScanner {
public:
    // Starts over for `text` and `keyword`. An empty keyword matches no line.
    void Reset(const SharedText& text, std::string_view keyword);
    bool IsFor(const SharedText& text, std::string_view keyword) const {
        return text_ == text && keyword_ == keyword;
    }
    // True when the folded keyword occurs inside `line`, which must lie inside the text.
    bool Matches(std::string_view line);

private:
    SharedText text_;
    std::string keyword_;
    FoldedFinder finder_{std::string_view()};
    std::size_t origin_ = 0;  // the next hit was searched from here
    std::size_t hit_ = 0;     // first occurrence at or after origin_, or npos
    bool searched_ = false;
};

}  // namespace kestrova
