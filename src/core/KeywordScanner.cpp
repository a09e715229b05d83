#include "KeywordScanner.h"

namespace kestrova {

void KeywordScanner::Reset(const SharedText& text, std::string_view keyword) {
    text_ = text;
    keyword_.assign(keyword);
    finder_ = FoldedFinder(keyword);
    searched_ = false;
}

bool KeywordScanner::Matches(std::string_view line) {
    if (finder_.empty() || !text_) return false;
    const std::string_view all = text_->view();
    const std::size_t len = finder_.upperNeedle().size();
    const auto start = static_cast<std::size_t>(line.data() - all.data());
    const std::size_t end = start + line.size();
    auto searchFrom = [&](std::size_t from) {
        const std::size_t found = finder_.find(all.substr(from));
        return found == std::string_view::npos ? found : from + found;
    };
    if (!searched_ || start < origin_ || (hit_ != std::string_view::npos && hit_ < start)) {
        origin_ = start;
        hit_ = searchFrom(start);
        searched_ = true;
    }
    // An occurrence that starts in this line but runs past its end does not count; look on.
    while (hit_ != std::string_view::npos && hit_ < end && hit_ + len > end) hit_ = searchFrom(hit_ + 1);
    return hit_ != std::string_view::npos && hit_ + len <= end;
}

}  // namespace kestrova
