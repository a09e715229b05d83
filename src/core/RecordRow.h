#pragma once
// A log line shown as one row of a result list: the first eleven pieces of the line cut at
// single spaces. Cell 0 becomes the row's caption, cells 1 to 10 its sub-items.

#include <array>
#include <cstddef>
#include <string_view>

namespace kestrova {

inline constexpr int FieldCount = 11;

// The eleven cell texts of a line; each views the line.
using RecordRow = std::array<std::string_view, FieldCount>;

// A just-appended row of a result list: a caption and sub-items appended in order.
class RowSink {
public:
    virtual ~RowSink() = default;
    virtual void SetCaption(std::string_view text) = 0;
    virtual void AddSubItem(std::string_view text) = 0;
    // The first `count` pieces of `line` at once (1 <= count <= FieldCount): piece i runs from
    // the end of piece i - 1 (or the line's start) to ends[i]; every piece but the last ends
    // after its first space. By default SetCaption for piece 0, then AddSubItem for the rest in
    // order; a sink that can keep the line as it is overrides this.
    virtual void SetPieces(std::string_view line, const std::size_t* ends, int count);
};

// Fills `row` from `line`: caption from piece 0, then sub-items from pieces 1 to 10 in order.
// A line of k < 11 pieces throws ListIndexError(k) after the cells before piece k were set,
// leaving the row as far as it got.
void FillRecordRow(RowSink& row, std::string_view line);

namespace detail {

// The ends of the first FieldCount pieces of `line`, each just past its space, written into
// `ends`; returns how many spaces there are, at most FieldCount. One kernel per instruction set;
// the AVX2 one only where the processor has it (HasAvx2 in BreakMasks.h).
int SpaceEndsSse2(std::string_view line, std::size_t* ends);
int SpaceEndsAvx2(std::string_view line, std::size_t* ends);

}  // namespace detail
}  // namespace kestrova
