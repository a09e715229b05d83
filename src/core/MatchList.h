#pragma once
// The lines that a search selected, in order. A search keeps its own copies of the lines it
// selected; since a loaded text never changes, a copy is a reference to the shared text plus the
// line's place in it, and a load that replaces the line list mid-search leaves the copies intact.

#include <cstdint>
#include <string_view>
#include <vector>

#include "HugePageAllocator.h"
#include "LogLines.h"

namespace kestrova {

class TMatchList {
public:
    // Appends a copy of `line`, which must lie inside `text`.
    void Add(const SharedText& text, std::string_view line);
    std::int64_t Count() const { return count_; }
    std::string_view operator[](std::int64_t index) const;
    void Clear();

private:
    struct Entry {
        std::uint64_t offset;
        std::uint64_t length;
        std::uint32_t text;  // index into texts_
    };
    // A search may select tens of millions of lines. The entries sit in fixed chunks of huge
    // pages, so the list grows without ever copying what it holds (a copy of a few hundred
    // megabytes would freeze the window for a second).
    static constexpr std::size_t kChunkBits = 18;
    static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
    using Chunk = std::vector<Entry, HugePageAllocator<Entry>>;

    std::vector<SharedText> texts_;
    std::vector<Chunk> chunks_;
    std::int64_t count_ = 0;
};

}  // namespace kestrova
