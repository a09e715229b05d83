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
    std::int64_t Count() const { return static_cast<std::int64_t>(entries_.size()); }
    std::string_view operator[](std::int64_t index) const;
    void Clear();

private:
    struct Entry {
        std::uint64_t offset;
        std::uint64_t length;
        std::uint32_t text;  // index into texts_
    };
    std::vector<SharedText> texts_;
    // A search may select millions of lines: huge pages keep the growth cheap.
    std::vector<Entry, HugePageAllocator<Entry>> entries_;
};

}  // namespace kestrova
