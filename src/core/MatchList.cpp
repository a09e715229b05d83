#include "MatchList.h"

#include <algorithm>
#include <stdexcept>

#include "MemoryBudget.h"

namespace kestrova {

void TMatchList::Add(const SharedText& text, std::string_view line) {
    if (runs_.empty() || runs_.back().text != text) runs_.push_back({count_, text});
    const auto offset = static_cast<std::uint64_t>(line.data() - text->data());
    if (chunks_.empty() || chunks_.back().size() == kChunkSize) {
        // A search that would take the last of the memory ends with "Out of memory" instead.
        RequireMemory(kChunkSize * sizeof(Entry));
        chunks_.emplace_back();
        chunks_.back().reserve(kChunkSize);
    }
    std::uint32_t length = kLongLine;
    if (line.size() < kLongLine) {
        length = static_cast<std::uint32_t>(line.size());
    } else {
        longLengths_.emplace(count_, line.size());
    }
    chunks_.back().push_back({offset, length});
    ++count_;
}

std::string_view TMatchList::operator[](std::int64_t index) const {
    if (index < 0 || index >= count_) throw std::out_of_range("match list index");
    const auto i = static_cast<std::size_t>(index);
    const Entry& e = chunks_[i >> kChunkBits][i & (kChunkSize - 1)];
    const std::uint64_t length = e.length == kLongLine ? longLengths_.at(index) : e.length;
    // The run that holds the entry: the last one that starts at or before it.
    auto run = runs_.end() - 1;
    if (run->firstIndex > index)
        run = std::upper_bound(runs_.begin(), runs_.end(), index,
                               [](std::int64_t at, const TextRun& r) { return at < r.firstIndex; }) -
              1;
    return {run->text->data() + e.offset, static_cast<std::size_t>(length)};
}

void TMatchList::Clear() {
    chunks_.clear();
    runs_.clear();
    longLengths_.clear();
    count_ = 0;
}

}  // namespace kestrova
