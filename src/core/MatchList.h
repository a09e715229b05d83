#pragma once
// The lines that a search selected, in order. A search keeps its own copies of the lines it
// selected; since a loaded text never changes, a copy is a reference to the shared text plus the
// line's place in it, and a load that replaces the line list mid-search leaves the copies intact.

#include <cstdint>
#include <string_view>
#include <unordered_map>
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
    // 12 bytes a line: a search of a gigabyte can select four million lines, and every byte
    // they take is fresh memory the kernel must first clear.
#pragma pack(push, 4)
    struct Entry {
        std::uint64_t offset;  // in the text of its run
        std::uint32_t length;  // kLongLine: the length is in longLengths_
    };
#pragma pack(pop)
    static_assert(sizeof(Entry) == 12);
    static constexpr std::uint32_t kLongLine = UINT32_MAX;
    // The entries from firstIndex on, up to the next run, are lines of `text`.
    struct TextRun {
        std::int64_t firstIndex;
        SharedText text;
    };
    // A search may select tens of millions of lines. The entries sit in fixed chunks of huge
    // pages, so the list grows without ever copying what it holds (a copy of a few hundred
    // megabytes would freeze the window for a second).
    static constexpr std::size_t kChunkBits = 18;
    static constexpr std::size_t kChunkSize = std::size_t{1} << kChunkBits;
    using Chunk = std::vector<Entry, HugePageAllocator<Entry>>;

    std::vector<TextRun> runs_;
    std::vector<Chunk> chunks_;
    std::unordered_map<std::int64_t, std::uint64_t> longLengths_;  // lines of 4 GiB and more
    std::int64_t count_ = 0;
};

}  // namespace kestrova
