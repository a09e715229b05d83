#include "MatchList.h"

namespace kestrova {

void TMatchList::Add(const SharedText& text, std::string_view line) {
    if (texts_.empty() || texts_.back() != text) texts_.push_back(text);
    const auto offset = static_cast<std::uint64_t>(line.data() - text->data());
    entries_.push_back({offset, line.size(), static_cast<std::uint32_t>(texts_.size() - 1)});
}

std::string_view TMatchList::operator[](std::int64_t index) const {
    const Entry& e = entries_.at(static_cast<std::size_t>(index));
    return {texts_[e.text]->data() + e.offset, static_cast<std::size_t>(e.length)};
}

void TMatchList::Clear() {
    entries_.clear();
    texts_.clear();
}

}  // namespace kestrova
