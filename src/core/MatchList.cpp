#include "MatchList.h"

#include <stdexcept>

#include "MemoryBudget.h"

namespace kestrova {

void TMatchList::Add(const SharedText& text, std::string_view line) {
    if (texts_.empty() || texts_.back() != text) texts_.push_back(text);
    const auto offset = static_cast<std::uint64_t>(line.data() - text->data());
    if (chunks_.empty() || chunks_.back().size() == kChunkSize) {
        // A search that would take the last of the memory ends with "Out of memory" instead.
        RequireMemory(kChunkSize * sizeof(Entry));
        chunks_.emplace_back();
        chunks_.back().reserve(kChunkSize);
    }
    chunks_.back().push_back({offset, line.size(), static_cast<std::uint32_t>(texts_.size() - 1)});
    ++count_;
}

std::string_view TMatchList::operator[](std::int64_t index) const {
    if (index < 0 || index >= count_) throw std::out_of_range("match list index");
    const auto i = static_cast<std::size_t>(index);
    const Entry& e = chunks_[i >> kChunkBits][i & (kChunkSize - 1)];
    return {texts_[e.text]->data() + e.offset, static_cast<std::size_t>(e.length)};
}

void TMatchList::Clear() {
    chunks_.clear();
    texts_.clear();
    count_ = 0;
}

}  // namespace kestrova
