// Fuzz target: the field splitter and the fill of a record row on arbitrary lines.
//
// The input is one line. SplitToList must keep its invariants (the pieces join to the line,
// each piece but the last ends at its only separator, one piece more than separators, none
// for an empty line), PieceAt and PieceCount must agree with it, and FillRecordRow must set
// exactly the cells that a plain walk over the pieces gives, failing at the first missing one.
// The first byte of the input also serves as a second separator, cut with the same checks.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "RecordRow.h"
#include "RunTimeError.h"
#include "Unit_Veltro_Function.h"

namespace {

using namespace kestrova;
using fuzz::Shown;

std::string Where(std::string_view line, char separator) {
    return "line " + Shown(line) + " separator " + Shown(std::string_view(&separator, 1));
}

// The pieces of `line` at `separator`, checked against the rules; they must view the line.
PieceList CheckedSplit(std::string_view line, char separator) {
    const PieceList pieces = SplitToList(line, separator);
    const auto separators = static_cast<std::size_t>(std::count(line.begin(), line.end(), separator));
    if (line.empty()) {
        CHECK(pieces.empty(), Where(line, separator) + ": pieces of an empty line");
    } else {
        CHECK(pieces.size() == separators + 1,
              Where(line, separator) + ": " + std::to_string(pieces.size()) + " pieces for " +
                  std::to_string(separators) + " separators");
    }
    std::string joined;
    const char* next = line.data();
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const std::string_view piece = pieces[k];
        CHECK(piece.data() == next, Where(line, separator) + ": piece " + std::to_string(k) +
                                        " does not follow its predecessor in the line");
        next += piece.size();
        joined += piece;
        const std::size_t first = piece.find(separator);
        if (k + 1 < pieces.size()) {
            CHECK(!piece.empty() && first == piece.size() - 1,
                  Where(line, separator) + ": piece " + std::to_string(k) + " " + Shown(piece));
        } else {
            CHECK(first == std::string_view::npos,
                  Where(line, separator) + ": last piece " + Shown(piece));
        }
    }
    CHECK(joined == line, Where(line, separator) + ": pieces join to " + Shown(joined));

    CHECK(PieceCount(line, separator) == pieces.size(),
          Where(line, separator) + ": PieceCount " + std::to_string(PieceCount(line, separator)));
    for (std::size_t k = 0; k <= pieces.size() + 1; ++k) {
        std::string_view piece = "untouched";
        const bool found = PieceAt(line, k, piece, separator);
        CHECK(found == (k < pieces.size()),
              Where(line, separator) + ": PieceAt " + std::to_string(k) + " found " +
                  std::to_string(found));
        if (found)
            CHECK(piece.data() == pieces[k].data() && piece.size() == pieces[k].size(),
                  Where(line, separator) + ": PieceAt " + std::to_string(k) + " " + Shown(piece));
    }
    return pieces;
}

// A result-list row that records what was done to it.
class RecordingRow : public RowSink {
public:
    void SetCaption(std::string_view text) override { calls.push_back("caption " + std::string(text)); }
    void AddSubItem(std::string_view text) override { calls.push_back("sub-item " + std::string(text)); }
    std::vector<std::string> calls;
};

std::string Describe(const std::vector<std::string>& calls, const std::string& error) {
    std::string out;
    for (const auto& call : calls) out += "\n  " + Shown(call);
    return out + "\n  then " + (error.empty() ? std::string("no error") : error);
}

void CheckFill(std::string_view line, const PieceList& pieces) {
    RecordingRow want;
    std::string wantError;
    for (std::size_t cell = 0; cell < FieldCount; ++cell) {
        if (cell >= pieces.size()) {
            wantError = "List index out of bounds (" + std::to_string(cell) + ")";
            break;
        }
        if (cell == 0)
            want.SetCaption(pieces[cell]);
        else
            want.AddSubItem(pieces[cell]);
    }

    RecordingRow got;
    std::string gotError;
    try {
        FillRecordRow(got, line);
    } catch (const RunTimeError& e) {
        gotError = e.what();
    }
    CHECK(got.calls == want.calls && gotError == wantError,
          "FillRecordRow of " + Shown(line) + "\n got" + Describe(got.calls, gotError) +
              "\nwant" + Describe(want.calls, wantError));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // libFuzzer's own copy of the input has exactly its length: a read past the end is caught.
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const PieceList pieces = CheckedSplit(line, ' ');
    CheckFill(line, pieces);
    if (size > 1) CheckedSplit(line.substr(1), line[0]);
    return 0;
}
