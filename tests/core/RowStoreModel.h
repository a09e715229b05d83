#pragma once
// A ListRowStore and a plain model of it (a vector of rows of cells) driven side by side by one
// list of operations, as the result lists drive the store: rows filled from the lines of a
// shared text piece by piece or in one step, captions and sub-items from elsewhere, a caption
// edited in place, texts released, the store cleared. The random test (tests/core) and the fuzz
// target (fuzz/fuzz_row_store.cpp) both replay operations through it; an operation is plain
// data, so a failing list can be cut down and printed.

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ListRowStore.h"
#include "LogLines.h"
#include "TextBuffer.h"

namespace kestrova::rowstore {

struct Op {
    enum Kind : std::uint8_t {
        AddRow,      // a fresh row, source text a (none when a is past the texts)
        FillLine,    // a fresh row of text a, line b, its first c pieces one by one
        SetPieces,   // the same, in one SetPieces
        Caption,     // SetCaption(row a, word b): a piece of a line or a word of its own
        SubItem,     // AddSubItem(row a, word b)
        Release,     // ReleaseText(text a)
        Clear,
        KindCount
    };
    Kind kind = AddRow;
    std::uint32_t a = 0, b = 0, c = 0;
};

inline std::string Describe(const Op& op) {
    static const char* const names[] = {"AddRow", "FillLine", "SetPieces", "Caption",
                                        "SubItem", "Release", "Clear"};
    return std::string(names[op.kind]) + "(" + std::to_string(op.a) + ", " + std::to_string(op.b) +
           ", " + std::to_string(op.c) + ")";
}

inline std::string Describe(const std::vector<Op>& ops) {
    std::string out;
    for (const Op& op : ops) out += "  " + Describe(op) + "\n";
    return out;
}

// The lines of a text, and each line's pieces: cut after each space, the last running to the
// line's end.
inline std::vector<std::string_view> LinesOf(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

inline std::vector<std::string_view> PiecesOf(std::string_view line) {
    std::vector<std::string_view> pieces;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t space = line.find(' ', at);
        const std::size_t end = space == std::string_view::npos ? line.size() : space + 1;
        pieces.push_back(line.substr(at, end - at));
        at = end;
    }
    return pieces;
}

class Run {
  public:
    Run(std::vector<SharedText> texts, std::uint32_t maxRowBytes)
        : texts_(std::move(texts)), limit_(maxRowBytes), store_(maxRowBytes) {
        for (const SharedText& text : texts_) {
            lines_.push_back(LinesOf(text->view()));
            holders_.push_back(text.use_count());  // the store holds none of them yet
        }
    }

    const ListRowStore& store() const { return store_; }
    const std::vector<std::vector<std::string>>& model() const { return model_; }
    // The most rows that viewed a text, and lived in the side table, at once so far.
    std::size_t PeakViewRows() const { return peakViews_; }
    std::size_t PeakSideRows() const { return peakSide_; }

    // Applies `op` to the store and the model; what differs afterwards, empty when nothing.
    std::string Apply(const Op& op) {
        std::int64_t touched = -1;
        switch (op.kind) {
            case Op::AddRow:
                touched = store_.Add(op.a < texts_.size() ? texts_[op.a] : SharedText());
                model_.emplace_back();
                break;
            case Op::FillLine:
            case Op::SetPieces: {
                if (texts_.empty()) break;
                const std::size_t text = op.a % texts_.size();
                if (lines_[text].empty()) break;
                const std::string_view line = lines_[text][op.b % lines_[text].size()];
                std::vector<std::string_view> pieces = PiecesOf(line);
                pieces.resize(std::min<std::size_t>(pieces.size(), 1 + op.c % 14));
                if (pieces.empty()) break;
                touched = store_.Add(texts_[text]);
                model_.emplace_back(pieces.begin(), pieces.end());
                if (op.kind == Op::SetPieces) {
                    std::vector<std::size_t> ends;
                    for (const std::string_view piece : pieces)
                        ends.push_back(std::size_t(piece.data() + piece.size() - line.data()));
                    store_.SetPieces(touched, line, ends.data(), int(ends.size()));
                } else {
                    store_.SetCaption(touched, pieces[0]);
                    for (std::size_t i = 1; i < pieces.size(); ++i) store_.AddSubItem(touched, pieces[i]);
                }
                break;
            }
            case Op::Caption:
            case Op::SubItem: {
                if (model_.empty()) break;
                touched = std::int64_t(op.a % model_.size());
                const std::string_view view = WordOf(op.b);
                const std::string word(view);
                std::vector<std::string>& cells = model_[std::size_t(touched)];
                if (op.kind == Op::Caption) {
                    store_.SetCaption(touched, view);
                    if (cells.empty()) cells.push_back(word);
                    else cells[0] = word;
                } else {
                    store_.AddSubItem(touched, view);
                    if (cells.empty()) cells.emplace_back();
                    cells.push_back(word);
                }
                break;
            }
            case Op::Release: {
                if (texts_.empty()) break;
                const std::size_t index = op.a % texts_.size();
                store_.ReleaseText(texts_[index]);
                // No row and no field of the store holds the text any more.
                if (const long held = texts_[index].use_count() - holders_[index]; held != 0)
                    return "the store still holds the released text (" + std::to_string(held) + " references)";
                break;
            }
            case Op::Clear:
                store_.Clear();
                model_.clear();
                break;
            default: break;
        }
        peakViews_ = std::max(peakViews_, store_.ViewRows());
        peakSide_ = std::max(peakSide_, store_.SideRows());
        if (store_.Count() != std::int64_t(model_.size()))
            return "Count() " + std::to_string(store_.Count()) + ", model " + std::to_string(model_.size());
        if (touched >= 0) return CompareRow(touched);
        return {};
    }

    // What differs in any row, empty when nothing. A row whose bytes pass the row limit can
    // only live in the side table.
    std::string CompareAll() const {
        std::size_t over = 0;
        for (std::size_t row = 0; row < model_.size(); ++row) {
            if (std::string diff = CompareRow(std::int64_t(row)); !diff.empty()) return diff;
            std::size_t bytes = 0;
            for (const std::string& cell : model_[row]) bytes += cell.size();
            if (bytes > limit_) ++over;
        }
        if (store_.SideRows() < over)
            return std::to_string(over) + " rows pass the row limit, " + std::to_string(store_.SideRows()) +
                   " in the side table";
        return {};
    }

    std::string CompareRow(std::int64_t row) const {
        const std::vector<std::string>& cells = model_[std::size_t(row)];
        const std::string where = "row " + std::to_string(row) + ": ";
        if (store_.CellCount(row) != int(cells.size()))
            return where + "CellCount() " + std::to_string(store_.CellCount(row)) + ", model " +
                   std::to_string(cells.size());
        for (std::size_t cell = 0; cell < cells.size(); ++cell)
            if (store_.Cell(row, int(cell)) != cells[cell])
                return where + "cell " + std::to_string(cell) + " \"" + std::string(store_.Cell(row, int(cell))) +
                       "\", model \"" + cells[cell] + "\"";
        if (!store_.Cell(row, int(cells.size())).empty()) return where + "a cell past the last";
        return {};
    }

  private:
    // Word `n`: for odd numbers a piece of a text's line (which the store may keep as a view),
    // for even ones bytes of its own, some long.
    std::string_view WordOf(std::uint32_t n) {
        if (n % 2 == 1 && !texts_.empty()) {
            const auto& lines = lines_[(n / 2) % texts_.size()];
            if (!lines.empty()) {
                const std::vector<std::string_view> pieces = PiecesOf(lines[(n / 8) % lines.size()]);
                if (!pieces.empty()) return pieces[(n / 64) % pieces.size()];
            }
        }
        ownWord_.assign((n / 2) % 7 == 0 ? 40 + n % 50 : (n / 2) % 5, char('a' + n % 26));
        return ownWord_;
    }

    std::vector<SharedText> texts_;
    std::vector<std::vector<std::string_view>> lines_;
    std::vector<long> holders_;  // references to each text outside the store
    std::size_t limit_;
    ListRowStore store_;
    std::vector<std::vector<std::string>> model_;
    std::size_t peakViews_ = 0, peakSide_ = 0;
    std::string ownWord_;
};

// Replays `ops` on a fresh run, every row compared after each; the first difference (with the
// operation's index), empty when none.
inline std::string Replay(const std::vector<SharedText>& texts, std::uint32_t maxRowBytes,
                          const std::vector<Op>& ops) {
    Run run(texts, maxRowBytes);
    for (std::size_t i = 0; i < ops.size(); ++i) {
        std::string diff = run.Apply(ops[i]);
        if (diff.empty()) diff = run.CompareAll();
        if (!diff.empty()) return "after operation " + std::to_string(i) + " " + Describe(ops[i]) + ": " + diff;
    }
    return {};
}

}  // namespace kestrova::rowstore
