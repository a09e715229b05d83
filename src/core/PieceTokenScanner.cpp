#include "PieceTokenScanner.h"

#include <algorithm>
#include <cstring>

#include "RunTimeError.h"

namespace kestrova {

namespace {

constexpr std::size_t npos = std::string_view::npos;
constexpr char kSeparator = ' ';

// Position of the first separator in [from, to) of `line`, or npos.
std::size_t SeparatorIn(std::string_view line, std::size_t from, std::size_t to) {
    if (from >= to) return npos;
    const void* hit = std::memchr(line.data() + from, kSeparator, to - from);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - line.data()) : npos;
}

}  // namespace

PieceTokenScanner::PieceTokenScanner(std::size_t pieceIndex, std::string_view token,
                                     std::size_t stepBytes)
    : pieceIndex_(pieceIndex), finder_(token), step_(stepBytes == 0 ? 1 : stepBytes) {}

void PieceTokenScanner::Reset(const SharedText& text) {
    text_ = text;
    inLine_ = false;
}

bool PieceTokenScanner::Matches(std::string_view line) {
    for (;;)
        if (const std::optional<bool> answer = Step(line)) return *answer;
}

void PieceTokenScanner::Begin(std::string_view line) {
    inLine_ = true;
    lineData_ = line.data();
    lineSize_ = line.size();
    separators_ = 0;
    next_ = 0;
    untried_ = 0;
}

// Counts the bytes [low, high) that this question read and ends the line when answered.
std::optional<bool> PieceTokenScanner::Answer(std::optional<bool> answer, std::size_t low,
                                              std::size_t high) {
    examinedBytes_ += high - low;
    if (answer) inLine_ = false;
    return answer;
}

std::optional<bool> PieceTokenScanner::StepLongLine(std::string_view line) {
    if (!inLine_ || line.data() != lineData_ || line.size() != lineSize_) Begin(line);
    const std::size_t size = line.size();
    const std::size_t from = next_;
    const std::size_t stepEnd = size - from > step_ ? from + step_ : size;
    const bool lastStep = stepEnd == size;

    // Pass the separators before the wanted piece.
    while (separators_ < pieceIndex_) {
        const std::size_t at = SeparatorIn(line, next_, stepEnd);
        if (at == npos) {
            next_ = stepEnd;
            if (!lastStep) return Answer(std::nullopt, from, stepEnd);
            Answer(false, from, stepEnd);
            throw ListIndexError(static_cast<std::int64_t>(pieceIndex_));
        }
        next_ = at + 1;
        if (++separators_ == pieceIndex_) untried_ = next_;
    }
    if (finder_.empty()) return Answer(false, from, next_);

    // Search the piece as far as this step shows it: up to its separator, which belongs to it,
    // or to the step's end. Occurrences that start before untried_ were tried already.
    const std::size_t at = SeparatorIn(line, next_, stepEnd);
    const std::size_t known = at == npos ? stepEnd : at + 1;  // bytes known to lie in the piece
    const std::size_t low = std::min(from, untried_);
    if (finder_.find(line.substr(untried_, known - untried_)) != npos)
        return Answer(true, low, known);
    if (at != npos || lastStep) return Answer(false, low, known);
    // An occurrence that starts among the last token-length - 1 bytes may run into the next step.
    const std::size_t length = finder_.upperNeedle().size();
    if (known - untried_ >= length) untried_ = known - length + 1;
    next_ = stepEnd;
    return Answer(std::nullopt, low, known);
}

}  // namespace kestrova
