#pragma once
// ListRowStore: the rows of one result list, kept compact enough for millions of log lines.
//
// A row is a caption (cell 0) and ordered sub-items (cells 1, 2, ...). The views append a row
// and fill it at once, caption first and sub-items in order, so the cells of the newest row
// are simply appended to one growing UTF-8 arena. Per row the store keeps, in separate arrays:
//   - the row's start offset in the arena (8 bytes),
//   - how many cells were appended (1 byte),
//   - the end of each of its first 10 cells relative to the row start (10 x 4 bytes); the
//     last cell of a row ends where the next row starts (or the arena ends), so the end of an
//     eleventh cell needs no slot.
// For a log line of ~250 bytes that is under 20% on top of the text itself.
//
// Anything else is rare and takes the slow path: the row's cells are copied into a side table
// and live there from then on. That covers changing the caption of a row that already has one
// (the user editing it in place), filling a row that is no longer the newest, a twelfth cell,
// and a row whose bytes pass 4 GiB.
//
// Count() is exact at every moment; the view learns of new rows later (see ListModel).
// Qt-free: the cells are UTF-8 bytes as the caller gave them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "TextBuffer.h"

namespace kestrova {

class ListRowStore {
public:
    // Cells per row kept in the arena; a result list shows 11 (caption + 10 sub-items).
    static constexpr int kArenaCells = 11;
    static constexpr int kEndSlots = kArenaCells - 1;

    std::int64_t Count() const { return static_cast<std::int64_t>(counts_.size()); }

    // Appends an empty row (no caption, no sub-items) and returns its index.
    std::int64_t Add();

    // Removes every row and gives the memory back to the system.
    void Clear();

    // Sets cell 0. Rows outside 0..Count()-1 are ignored.
    void SetCaption(std::int64_t row, std::string_view text);
    // Appends the next sub-item (cell 1, 2, ...); a row without a caption gets an empty one.
    void AddSubItem(std::int64_t row, std::string_view text);

    // Number of cells set (caption included); 0 for a fresh row or an index outside the store.
    int CellCount(std::int64_t row) const;
    // Cell `cell` of `row`; empty when the row or the cell does not exist. The view is valid
    // until the store next changes.
    std::string_view Cell(std::int64_t row, int cell) const;
    std::string Caption(std::int64_t row) const { return std::string(Cell(row, 0)); }
    std::vector<std::string> SubItems(std::int64_t row) const;

    // Moves on at every Clear(), so a reader can tell that the rows it knew are gone.
    std::uint64_t Generation() const { return generation_; }

    // Bytes the store holds: arena and metadata capacities plus the side table.
    std::size_t MemoryBytes() const;
    // Rows that live in the side table (for tests and the benchmark).
    std::size_t SideRows() const { return side_.size(); }

private:
    // Marks a row whose cells live in the side table.
    static constexpr std::uint8_t kSideRow = 0xFF;

    std::uint64_t StartOf(std::int64_t row) const;
    // The bytes of an arena row: up to the next row's start, or the arena's end.
    std::uint64_t RowBytes(std::int64_t row) const;
    std::uint32_t EndOf(std::int64_t row, int cell) const;
    // Appends `text` as the next cell of `row` if the row is the newest and still in the arena.
    bool TryAppend(std::int64_t row, std::string_view text);
    // Moves the row's cells to the side table (once) and returns them there.
    std::vector<std::string>& SideCells(std::int64_t row);

    TextBuffer arena_;   // the cell bytes of all arena rows, back to back
    TextBuffer starts_;  // std::uint64_t per row
    TextBuffer ends_;    // std::uint32_t x kEndSlots per row
    std::vector<std::uint8_t> counts_;  // cells per row, or kSideRow
    std::unordered_map<std::int64_t, std::vector<std::string>> side_;
    std::uint64_t generation_ = 0;
};

}  // namespace kestrova
