#include "RecordRow.h"

#include <cstring>

#include "RunTimeError.h"

namespace kestrova {

void FillRecordRow(RowSink& row, std::string_view line) {
    // The pieces are those of SplitToList(line, " "), taken one after the other straight from
    // the line: each ends after its space, the last one at the end of the line.
    std::size_t start = 0;
    bool hasPiece = !line.empty();  // an empty line has no piece at all
    for (int cell = 0; cell < FieldCount; ++cell) {
        if (!hasPiece) throw ListIndexError(cell);
        const void* space = std::memchr(line.data() + start, ' ', line.size() - start);
        std::string_view piece;
        if (space) {
            const auto end =
                static_cast<std::size_t>(static_cast<const char*>(space) - line.data()) + 1;
            piece = line.substr(start, end - start);
            start = end;
        } else {
            piece = line.substr(start);
            hasPiece = false;
        }
        if (cell == 0) {
            row.SetCaption(piece);
        } else {
            row.AddSubItem(piece);
        }
    }
}

}  // namespace kestrova
