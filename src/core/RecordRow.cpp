#include "RecordRow.h"

#include <cstring>

#include "RunTimeError.h"

namespace kestrova {

void RowSink::SetPieces(std::string_view line, const std::size_t* ends, int count) {
    std::size_t start = 0;
    for (int cell = 0; cell < count; ++cell) {
        const std::string_view piece = line.substr(start, ends[cell] - start);
        start = ends[cell];
        if (cell == 0) {
            SetCaption(piece);
        } else {
            AddSubItem(piece);
        }
    }
}

void FillRecordRow(RowSink& row, std::string_view line) {
    // The pieces are those of SplitToList(line, " "), taken one after the other straight from
    // the line: each ends after its space, the last one at the end of the line. They are cut
    // first and handed over at once; a line of too few pieces then fails as if each had been
    // set on its own until the missing one.
    std::size_t ends[FieldCount];
    int count = 0;
    std::size_t start = 0;
    bool hasPiece = !line.empty();  // an empty line has no piece at all
    while (count < FieldCount && hasPiece) {
        const void* space = std::memchr(line.data() + start, ' ', line.size() - start);
        if (space) {
            start = static_cast<std::size_t>(static_cast<const char*>(space) - line.data()) + 1;
        } else {
            start = line.size();
            hasPiece = false;
        }
        ends[count++] = start;
    }
    if (count > 0) row.SetPieces(line, ends, count);
    if (count < FieldCount) throw ListIndexError(count);
}

}  // namespace kestrova
