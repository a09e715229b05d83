#pragma once
// Answers "does piece N of this line hold the token?" (pieces cut at single spaces as PieceAt
// cuts them, ASCII letters folded as FoldedFinder folds them) a bounded step of the line at a
// time. The crawler search asks it for the user-agent piece of every line: a line of a few
// hundred bytes is answered by one question, as PieceAt + containedIn would answer it, while a
// line of hundreds of megabytes (a broken log can hold one) is walked a step per question, so
// the window can service its events between the steps instead of freezing for the whole line.
//
// Both parts of the work go on where they stopped: the cutting of pieces up to the wanted one,
// and the token search inside it, where an occurrence may span two steps.

#include <cstddef>
#include <optional>
#include <string_view>

#include "KeywordScanner.h"
#include "LogLines.h"
#include "RunTimeError.h"
#include "TextRules.h"
#include "Unit_Veltro_Function.h"

namespace kestrova {

class PieceTokenScanner {
public:
    // Looks for `token` in piece `pieceIndex` (0-based); one question examines at most
    // `stepBytes` (at least 1) of the line plus the token's length.
    PieceTokenScanner(std::size_t pieceIndex, std::string_view token,
                      std::size_t stepBytes = KeywordScanner::kLineStepBytes);

    // Forgets the line in progress and keeps `text` alive, so that a line of it, identified by
    // where it lies and how long it is, always holds the same bytes. Call it whenever the text
    // that the asked lines view changes.
    void Reset(const SharedText& text);
    bool IsFor(const SharedText& text) const { return text_ == text; }

    // True when piece N of `line` holds the token: the piece with its trailing space, as
    // PieceAt gives it; an empty token is held by no piece. Nothing yet when `line` is longer
    // than one step and the steps so far did not settle it: ask again with the same line (the
    // work goes on where it stopped) or with another one (which starts afresh). Throws
    // ListIndexError(N) when the line has fewer than N + 1 pieces, once that is known.
    std::optional<bool> Step(std::string_view line) {
        // A line within one step, nearly every line of a log, is answered at once, the way the
        // search answered before it went in steps.
        if (line.size() <= step_) return WholeLine(line);
        return StepLongLine(line);
    }
    // Step until answered.
    bool Matches(std::string_view line);

    // Bytes of lines examined since construction (for tests: each question stays bounded).
    std::size_t ExaminedBytes() const { return examinedBytes_; }

private:
    bool WholeLine(std::string_view line) {
        inLine_ = false;
        examinedBytes_ += line.size();
        std::string_view piece;
        if (!PieceAt(line, pieceIndex_, piece))
            throw ListIndexError(static_cast<std::int64_t>(pieceIndex_));
        return finder_.containedIn(piece);
    }
    std::optional<bool> StepLongLine(std::string_view line);
    void Begin(std::string_view line);
    std::optional<bool> Answer(std::optional<bool> answer, std::size_t low, std::size_t high);

    std::size_t pieceIndex_;
    FoldedFinder finder_;
    std::size_t step_;
    SharedText text_;

    // The line in progress (none when inLine_ is false) and how far its work got: the
    // separators passed, the next byte to read, and where the wanted piece's token starts are
    // still to be tried (valid once all pieceIndex_ separators before it are passed).
    bool inLine_ = false;
    const char* lineData_ = nullptr;
    std::size_t lineSize_ = 0;
    std::size_t separators_ = 0;
    std::size_t next_ = 0;
    std::size_t untried_ = 0;

    std::size_t examinedBytes_ = 0;
};

}  // namespace kestrova
