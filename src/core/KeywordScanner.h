#pragma once
// Answers "does this line hold the keyword?" (ASCII letters folded) for the lines of one text,
// asked in increasing order. Instead of upper-casing and searching every line on its own, it
// searches the text ahead of the lines for the next occurrence and answers every line before it
// without looking again: the same answers, at the speed of one pass over the text.
//
// The look-ahead is bounded: one question searches at most the asked line plus a step of the
// text beyond it (4 MiB unless set), so a keyword that occurs nowhere, or whose first byte is
// everywhere, never costs one unbroken scan of the rest of a gigabyte. The caller yields
// between its questions, so no pause of the window grows with the size of the log. A line
// longer than a step can be asked about a piece at a time (Step), yielding between pieces.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "LogLines.h"
#include "TextRules.h"

namespace kestrova {

class KeywordScanner {
public:
    static constexpr std::size_t kDefaultStepBytes = std::size_t{4} << 20;

    // A scanner with the default step (kDefaultStepBytes, or what SetDefaultStepBytes set).
    KeywordScanner();
    // `stepBytes` (at least 1): how far past the asked line one question may search.
    explicit KeywordScanner(std::size_t stepBytes) : step_(stepBytes == 0 ? 1 : stepBytes) {}

    // The step of scanners made from now on with the default constructor; 0 restores
    // kDefaultStepBytes. Tests use a few bytes so that small logs cross many steps.
    static void SetDefaultStepBytes(std::size_t bytes);

    // Starts over for `text` and `keyword`. An empty keyword matches no line.
    void Reset(const SharedText& text, std::string_view keyword);
    bool IsFor(const SharedText& text, std::string_view keyword) const {
        return text_ == text && keyword_ == keyword;
    }
    // True when the folded keyword occurs inside `line`, which must lie inside the text.
    bool Matches(std::string_view line);
    // Matches() in bounded pieces: the answer, or nothing yet when `line` is longer than one
    // piece (the step, at least kLineStepBytes) and no piece so far settled it; ask again with
    // the same line (the search goes on where it stopped), or Reset. Lets a caller yield inside
    // a very long line.
    std::optional<bool> Step(std::string_view line);

    // The least that one question searches inside a line before it gives the caller back
    // control, whatever the step: lines shorter than this are answered in one question.
    static constexpr std::size_t kLineStepBytes = std::size_t{1} << 20;

    // Bytes of the text searched since the last Reset (for tests: the look-ahead stays bounded).
    std::size_t SearchedBytes() const { return searchedBytes_; }

private:
    // First occurrence that starts in [from, to), or npos; reads up to to + keyword - 1.
    std::size_t FindStartingIn(std::size_t from, std::size_t to);

    std::size_t step_ = kDefaultStepBytes;
    SharedText text_;
    std::string keyword_;
    FoldedFinder finder_{std::string_view()};
    bool started_ = false;
    // Every occurrence that starts in [cursor_, known_) is known: the first one is hit_, or
    // there is none (hit_ == npos).
    std::size_t cursor_ = 0;
    std::size_t known_ = 0;
    std::size_t hit_ = std::string_view::npos;
    std::size_t searchedBytes_ = 0;
};

}  // namespace kestrova
