#include "KeywordScanner.h"

#include <algorithm>

namespace kestrova {

namespace {
constexpr std::size_t npos = std::string_view::npos;
std::size_t defaultStep = KeywordScanner::kDefaultStepBytes;
}  // namespace

KeywordScanner::KeywordScanner() : step_(defaultStep) {}

void KeywordScanner::SetDefaultStepBytes(std::size_t bytes) {
    defaultStep = bytes == 0 ? kDefaultStepBytes : bytes;
}

void KeywordScanner::Reset(const SharedText& text, std::string_view keyword) {
    text_ = text;
    keyword_.assign(keyword);
    finder_ = FoldedFinder(keyword);
    started_ = false;
    searchedBytes_ = 0;
}

std::size_t KeywordScanner::FindStartingIn(std::size_t from, std::size_t to) {
    const std::string_view all = text_->view();
    const std::size_t len = finder_.upperNeedle().size();
    if (from >= to || from >= all.size()) return npos;
    const std::size_t window = std::min(all.size() - from, to - from + len - 1);
    searchedBytes_ += window;
    const std::size_t found = finder_.find(all.substr(from, window));
    return found == npos ? npos : from + found;
}

bool KeywordScanner::Matches(std::string_view line) {
    for (;;)
        if (const std::optional<bool> answer = Step(line)) return *answer;
}

std::optional<bool> KeywordScanner::Step(std::string_view line) {
    if (finder_.empty() || !text_) return false;
    const std::string_view all = text_->view();
    const std::size_t len = finder_.upperNeedle().size();
    const auto start = static_cast<std::size_t>(line.data() - all.data());
    const std::size_t end = start + line.size();
    if (line.size() < len) {
        // Too short to hold it; what is known stays known for the lines after it.
        if (started_ && start >= cursor_) return false;
    }
    if (!started_ || start < cursor_) {
        // First question, or a line before the known stretch: start the stretch here.
        started_ = true;
        cursor_ = known_ = start;
        hit_ = npos;
    }
    if (hit_ != npos && hit_ < start) {
        // The known occurrence lies before this line: the next one within the known stretch.
        cursor_ = start;
        hit_ = known_ > start ? FindStartingIn(start, known_) : npos;
        known_ = std::max(known_, start);
    }
    cursor_ = start;
    // An occurrence inside the line starts at most at end - len. Until one is known, search on
    // beyond the known stretch through the line and at most a step past it; through a line
    // longer than a piece, one piece per question.
    if (hit_ == npos && end >= len && known_ <= end - len) {
        const std::size_t from = std::max(known_, start);
        const std::size_t lineStops = end - len + 1;  // occurrences inside the line start before
        const std::size_t piece = std::max(step_, kLineStepBytes);
        const bool partly = lineStops - from > piece;
        const std::size_t to =
            partly ? from + piece : std::min(all.size(), std::max(lineStops, known_ + step_));
        hit_ = FindStartingIn(from, to);
        known_ = std::max(known_, to);
        if (partly && hit_ == npos) return std::nullopt;
    }
    // An occurrence that starts in this line but runs past its end does not count, and neither
    // does any later one.
    return hit_ != npos && hit_ + len <= end;
}

}  // namespace kestrova
