#pragma once
// ListRowStore: the rows of one result list, kept compact enough for millions of log lines.
//
// A row is a caption (cell 0) and ordered sub-items (cells 1, 2, ...). The views append a row
// and fill it at once from one log line, caption first and sub-items in order, each cell a
// piece of the line cut after its space. Such a row costs no copy of its text: a row added with
// the loaded log's text as its source, whose cells arrive as consecutive pieces of that text,
// keeps only where its cells start in the text (8 bytes), how many bytes they span (4 bytes)
// and how many there are (1 byte); the cells are cut again, after each space, when shown.
// The store holds a reference to each text its rows view.
//
// A row whose cells are not such pieces (no source, text from elsewhere, an empty caption
// before a sub-item) is copied into one growing UTF-8 arena, with the end of each of its cells
// (11 x 4 bytes). Anything rarer takes the slow path: the row's cells are copied into a side
// table and live there from then on. That covers changing the caption of a row that already
// has one (the user editing it in place), filling a row that is no longer the newest, a
// twelfth cell, and a row whose bytes pass 4 GiB (the row limit; a test gives a smaller one to
// reach the side table without 4 GiB of text).
//
// ReleaseText() copies the rows that view a text into the arena and lets go of the text, so a
// text that the program no longer holds is not kept alive by rows that show parts of it.
//
// Count() is exact at every moment; the view learns of new rows later (see ListModel).
// Qt-free: the cells are UTF-8 bytes as the caller gave them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "LogLines.h"
#include "TextBuffer.h"

namespace kestrova {

class ListRowStore {
public:
    // Cells per row kept in the arena or viewed in a text; a result list shows 11 (caption +
    // 10 sub-items).
    static constexpr int kArenaCells = 11;

    // The most bytes a row keeps as a view or in the arena; rows past it go to the side table.
    static constexpr std::uint32_t kMaxRowBytes = 0xFFFFFFFFu;

    explicit ListRowStore(std::uint32_t maxRowBytes = kMaxRowBytes) : maxRowBytes_(maxRowBytes) {}
    ListRowStore(const ListRowStore&) = delete;
    ListRowStore& operator=(const ListRowStore&) = delete;

    std::int64_t Count() const { return static_cast<std::int64_t>(kinds_.size()); }

    // Appends an empty row (no caption, no sub-items) and returns its index. Cells that are
    // consecutive pieces of `source` (which must never change) are kept as a view of it.
    std::int64_t Add(const SharedText& source = {});

    // Removes every row and gives the memory back to the system.
    void Clear();

    // Sets cell 0. Rows outside 0..Count()-1 are ignored.
    void SetCaption(std::int64_t row, std::string_view text);
    // Appends the next sub-item (cell 1, 2, ...); a row without a caption gets an empty one.
    void AddSubItem(std::int64_t row, std::string_view text);

    // Sets the first `count` pieces of `line` as the cells of a fresh row, as SetCaption and
    // AddSubItem would one after the other (see RowSink::SetPieces); a fresh newest row whose
    // line lies in its source keeps the line as a view in one step.
    void SetPieces(std::int64_t row, std::string_view line, const std::size_t* ends, int count);

    // Copies every row that views `text` into the arena and drops the store's references to
    // it. The rows show the same cells afterwards.
    void ReleaseText(const SharedText& text);

    // Number of cells set (caption included); 0 for a fresh row or an index outside the store.
    int CellCount(std::int64_t row) const;
    // Cell `cell` of `row`; empty when the row or the cell does not exist. The view is valid
    // until the store next changes.
    std::string_view Cell(std::int64_t row, int cell) const;
    std::string Caption(std::int64_t row) const { return std::string(Cell(row, 0)); }
    std::vector<std::string> SubItems(std::int64_t row) const;

    // Moves on at every Clear(), so a reader can tell that the rows it knew are gone.
    std::uint64_t Generation() const { return generation_; }

    // Bytes the store holds: arena and metadata capacities plus the side table (not the texts
    // that rows view).
    std::size_t MemoryBytes() const;
    // Rows that live in the side table, and rows that view a text (for tests and benchmarks).
    std::size_t SideRows() const { return side_.size(); }
    std::size_t ViewRows() const { return viewRows_; }

private:
    // kinds_ per row: kArena | cells (0..11), kView | cells (1..11), or kSide.
    static constexpr std::uint8_t kArena = 0x00;
    static constexpr std::uint8_t kView = 0x40;
    static constexpr std::uint8_t kSide = 0xFF;
    static constexpr std::uint8_t kCellsMask = 0x3F;

    struct TextRun {
        std::int64_t firstRow;  // view rows from here up to the next run's first row
        SharedText text;
    };

    static bool IsView(std::uint8_t kind) { return kind != kSide && (kind & kView) != 0; }
    static bool IsArena(std::uint8_t kind) { return kind != kSide && (kind & kView) == 0; }

    std::uint64_t Where(std::int64_t row) const;
    std::uint32_t Span(std::int64_t row) const;
    void SetWhere(std::int64_t row, std::uint64_t value);
    void SetSpan(std::int64_t row, std::uint32_t value);
    std::uint32_t ArenaEnd(std::int64_t row, int cell) const;
    // The text that view row `row` views.
    const TextBuffer& ViewedText(std::int64_t row) const;
    std::string_view ViewCell(std::int64_t row, int cell) const;

    // Keeps `text` as cell 0 of the newest, empty row as a view of its source, if it is in it.
    bool TryView(std::int64_t row, std::string_view text);
    // Extends the newest view row by `text` if it is the piece that follows its cells.
    bool TryExtendView(std::int64_t row, std::string_view text);
    // Appends `text` as the next cell of `row` in the arena, if the row can take it there.
    bool TryAppend(std::int64_t row, std::string_view text);
    // Copies the cells of a view row into the arena; the row becomes an arena row.
    void CopyToArena(std::int64_t row);
    // Moves the row's cells to the side table (once) and returns them there.
    std::vector<std::string>& SideCells(std::int64_t row);

    std::uint8_t Kind(std::int64_t row) const {
        return static_cast<std::uint8_t>(kinds_.data()[row]);
    }
    void SetKind(std::int64_t row, std::uint8_t kind) { kinds_.data()[row] = static_cast<char>(kind); }

    TextBuffer kinds_;                 // std::uint8_t per row (a buffer, as the others: it grows
                                       // without copying what it holds)
    TextBuffer where_;                 // std::uint64_t per row: view: offset in its text; arena:
                                       // offset in the arena
    TextBuffer spans_;                 // std::uint32_t per row: view: bytes of its cells; arena:
                                       // index of its cell ends
    TextBuffer arena_;                 // the cell bytes of all arena rows, back to back
    TextBuffer arenaEnds_;             // std::uint32_t x kArenaCells per arena row
    std::uint32_t arenaRows_ = 0;
    std::vector<TextRun> runs_;
    SharedText source_;                  // of the newest row
    const char* newestBase_ = nullptr;   // newest view row: where its cells start
    std::uint32_t newestLastCell_ = 0;   // newest view row: where its last cell starts
    std::size_t viewRows_ = 0;
    std::unordered_map<std::int64_t, std::vector<std::string>> side_;
    std::uint64_t generation_ = 0;
    std::uint32_t maxRowBytes_;
};

}  // namespace kestrova
