#include "ListRowStore.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "MemoryBudget.h"

namespace kestrova {
namespace {

constexpr std::size_t kMinGrowth = 64 * 1024;

// Makes room for `need` bytes. The buffers grow in place (mremap), so small steps cost little
// and keep the unused tail to about 3%, where doubling could leave half of it unused.
void Reserve(TextBuffer& buffer, std::size_t need) {
    if (need <= buffer.capacity()) return;
    const std::size_t capacity = buffer.capacity();
    const std::size_t grown = std::max({need, capacity + capacity / 32, kMinGrowth});
    // Rows that would take the last of the memory end the view with "Out of memory" instead.
    RequireMemory(grown - capacity);
    buffer.reserve(grown);
}

void AppendBytes(TextBuffer& buffer, const void* bytes, std::size_t size) {
    Reserve(buffer, buffer.size() + size);
    buffer.append(std::string_view(static_cast<const char*>(bytes), size));
}

template <class T>
T Load(const TextBuffer& buffer, std::size_t index) {
    T value;
    std::memcpy(&value, buffer.data() + index * sizeof(T), sizeof(T));
    return value;
}

template <class T>
void Store(TextBuffer& buffer, std::size_t index, T value) {
    std::memcpy(buffer.data() + index * sizeof(T), &value, sizeof(T));
}

// True when `part` lies inside `whole` (an empty part at its very end included).
bool Inside(std::string_view part, std::string_view whole) {
    if (part.data() == nullptr || whole.data() == nullptr) return false;
    const auto begin = reinterpret_cast<std::uintptr_t>(whole.data());
    const auto at = reinterpret_cast<std::uintptr_t>(part.data());
    return at >= begin && at - begin <= whole.size() && part.size() <= whole.size() - (at - begin);
}

// A cell that is not the last of a view row ends at its first space, which is its last byte.
bool EndsAtItsOnlySpace(std::string_view cell) {
    return !cell.empty() && cell.back() == ' ' &&
           std::memchr(cell.data(), ' ', cell.size() - 1) == nullptr;
}

}  // namespace

std::int64_t ListRowStore::Add(const SharedText& source) {
    const std::int64_t row = Count();
    static constexpr char kZeros[sizeof(std::uint64_t)] = {};
    AppendBytes(where_, kZeros, sizeof(std::uint64_t));
    AppendBytes(spans_, kZeros, sizeof(std::uint32_t));
    AppendBytes(kinds_, &kArena, 1);
    if (source_ != source) source_ = source;  // the same text row after row: no count to touch
    return row;
}

void ListRowStore::Clear() {
    // Assigning fresh objects (not clear()) unmaps the buffers and frees the vectors.
    kinds_ = TextBuffer();
    where_ = TextBuffer();
    spans_ = TextBuffer();
    arena_ = TextBuffer();
    arenaEnds_ = TextBuffer();
    arenaRows_ = 0;
    runs_ = std::vector<TextRun>();
    source_.reset();
    newestBase_ = nullptr;
    newestLastCell_ = 0;
    viewRows_ = 0;
    side_ = std::unordered_map<std::int64_t, std::vector<std::string>>();
    ++generation_;
}

std::uint64_t ListRowStore::Where(std::int64_t row) const {
    return Load<std::uint64_t>(where_, static_cast<std::size_t>(row));
}

std::uint32_t ListRowStore::Span(std::int64_t row) const {
    return Load<std::uint32_t>(spans_, static_cast<std::size_t>(row));
}

void ListRowStore::SetWhere(std::int64_t row, std::uint64_t value) {
    Store<std::uint64_t>(where_, static_cast<std::size_t>(row), value);
}

void ListRowStore::SetSpan(std::int64_t row, std::uint32_t value) {
    Store<std::uint32_t>(spans_, static_cast<std::size_t>(row), value);
}

std::uint32_t ListRowStore::ArenaEnd(std::int64_t row, int cell) const {
    return Load<std::uint32_t>(arenaEnds_, std::size_t{Span(row)} * kArenaCells + cell);
}

const TextBuffer& ListRowStore::ViewedText(std::int64_t row) const {
    // The last run that starts at or before the row.
    const auto run = std::upper_bound(runs_.begin(), runs_.end(), row,
                                      [](std::int64_t r, const TextRun& t) { return r < t.firstRow; });
    return *std::prev(run)->text;
}

std::string_view ListRowStore::ViewCell(std::int64_t row, int cell) const {
    const int count = Kind(row) & kCellsMask;
    const char* begin = ViewedText(row).data() + Where(row);
    const char* end = begin + Span(row);
    // Every cell before the last ends after its first space (TryExtendView and SetPieces take
    // no others); should one not, it ends at the row's end rather than outside it.
    auto afterSpace = [end](const char* from) {
        const void* space = std::memchr(from, ' ', static_cast<std::size_t>(end - from));
        return space ? static_cast<const char*>(space) + 1 : end;
    };
    for (int i = 0; i < cell; ++i) begin = afterSpace(begin);
    const char* cellEnd = cell < count - 1 ? afterSpace(begin) : end;
    return {begin, static_cast<std::size_t>(cellEnd - begin)};
}

bool ListRowStore::TryView(std::int64_t row, std::string_view text) {
    if (row != Count() - 1 || !source_ || Kind(row) != kArena) return false;
    const std::string_view whole = source_->view();
    if (!Inside(text, whole) || text.size() > maxRowBytes_) return false;
    if (runs_.empty() || runs_.back().text != source_) runs_.push_back({row, source_});
    SetWhere(row, static_cast<std::uint64_t>(text.data() - whole.data()));
    SetSpan(row, static_cast<std::uint32_t>(text.size()));
    SetKind(row, kView | 1);
    newestBase_ = text.data();
    newestLastCell_ = 0;
    ++viewRows_;
    return true;
}

bool ListRowStore::TryExtendView(std::int64_t row, std::string_view text) {
    if (row != Count() - 1) return false;
    const std::uint8_t kind = Kind(row);
    if (!IsView(kind) || (kind & kCellsMask) >= kArenaCells) return false;
    const char* begin = newestBase_;
    const std::uint32_t span = Span(row);
    if (text.data() != begin + span || text.size() > maxRowBytes_ - span) return false;
    // The cell that is last until now must be cut where it ends when it is shown again.
    if (!EndsAtItsOnlySpace(std::string_view(begin + newestLastCell_, span - newestLastCell_))) return false;
    newestLastCell_ = span;
    SetSpan(row, static_cast<std::uint32_t>(span + text.size()));
    SetKind(row, static_cast<std::uint8_t>(kind + 1));
    return true;
}

bool ListRowStore::TryAppend(std::int64_t row, std::string_view text) {
    if (row != Count() - 1) return false;
    const std::uint8_t kind = Kind(row);
    if (!IsArena(kind)) return false;
    const int count = kind & kCellsMask;
    if (count >= kArenaCells) return false;
    if (count == 0) {
        if (arenaRows_ == std::numeric_limits<std::uint32_t>::max()) return false;
        static constexpr std::uint32_t kNoEnds[kArenaCells] = {};
        AppendBytes(arenaEnds_, kNoEnds, sizeof kNoEnds);
        SetWhere(row, arena_.size());
        SetSpan(row, arenaRows_++);
    }
    const std::uint32_t used = count == 0 ? 0 : ArenaEnd(row, count - 1);
    // Only a row whose bytes end the arena can grow there (a copied-out row may follow it).
    if (Where(row) + used != arena_.size() || text.size() > maxRowBytes_ - used) return false;
    AppendBytes(arena_, text.data(), text.size());
    Store<std::uint32_t>(arenaEnds_, std::size_t{Span(row)} * kArenaCells + count,
                         static_cast<std::uint32_t>(used + text.size()));
    SetKind(row, static_cast<std::uint8_t>(kind + 1));
    return true;
}

void ListRowStore::CopyToArena(std::int64_t row) {
    const int count = Kind(row) & kCellsMask;
    const std::string_view cells(ViewedText(row).data() + Where(row), Span(row));
    std::uint32_t ends[kArenaCells] = {};
    std::uint32_t offset = 0;
    for (int cell = 0; cell < count; ++cell) {
        offset += static_cast<std::uint32_t>(ViewCell(row, cell).size());
        ends[cell] = offset;
    }
    Reserve(arenaEnds_, arenaEnds_.size() + sizeof ends);
    Reserve(arena_, arena_.size() + cells.size());
    AppendBytes(arenaEnds_, ends, sizeof ends);
    SetWhere(row, arena_.size());
    SetSpan(row, arenaRows_++);
    AppendBytes(arena_, cells.data(), cells.size());
    SetKind(row, static_cast<std::uint8_t>(kArena | count));
    --viewRows_;
}

void ListRowStore::ReleaseText(const SharedText& text) {
    if (!text) return;
    for (std::size_t run = 0; run < runs_.size(); ++run) {
        if (runs_[run].text != text) continue;
        const std::int64_t end = run + 1 < runs_.size() ? runs_[run + 1].firstRow : Count();
        for (std::int64_t row = runs_[run].firstRow; row < end; ++row)
            if (IsView(Kind(row))) CopyToArena(row);
    }
    // Only now: the copies above read the text through the runs.
    for (TextRun& run : runs_)
        if (run.text == text) run.text.reset();
    if (source_ == text) source_.reset();
}

std::vector<std::string>& ListRowStore::SideCells(std::int64_t row) {
    if (Kind(row) == kSide) return side_[row];
    std::vector<std::string> cells;
    const int count = CellCount(row);
    cells.reserve(count + 1);
    for (int cell = 0; cell < count; ++cell) cells.emplace_back(Cell(row, cell));
    // An arena row's bytes stay behind unused; the slow path is rare enough not to matter.
    if (IsView(Kind(row))) --viewRows_;
    SetKind(row, kSide);
    return side_[row] = std::move(cells);
}

void ListRowStore::SetCaption(std::int64_t row, std::string_view text) {
    if (row < 0 || row >= Count()) return;
    if (Kind(row) == kArena && (TryView(row, text) || TryAppend(row, text))) return;
    std::vector<std::string>& cells = SideCells(row);
    if (cells.empty())
        cells.emplace_back(text);
    else
        cells[0].assign(text);
}

void ListRowStore::SetPieces(std::int64_t row, std::string_view line, const std::size_t* ends, int count) {
    if (row < 0 || row >= Count() || count < 1) return;
    const std::size_t span = ends[count - 1];
    // Each piece but the last ends after its first space: the cut that ViewCell makes again.
    if (count <= kArenaCells && span <= maxRowBytes_ && TryView(row, line.substr(0, span))) {
        SetKind(row, static_cast<std::uint8_t>(kView | count));
        newestLastCell_ = count > 1 ? static_cast<std::uint32_t>(ends[count - 2]) : 0;
        return;
    }
    std::size_t start = 0;
    for (int cell = 0; cell < count; ++cell) {
        const std::string_view piece = line.substr(start, ends[cell] - start);
        start = ends[cell];
        if (cell == 0)
            SetCaption(row, piece);
        else
            AddSubItem(row, piece);
    }
}

void ListRowStore::AddSubItem(std::int64_t row, std::string_view text) {
    if (row < 0 || row >= Count()) return;
    if (Kind(row) == kArena) TryAppend(row, {});  // the empty caption before sub-item 1
    if (Kind(row) != kArena && (TryExtendView(row, text) || TryAppend(row, text))) return;
    std::vector<std::string>& cells = SideCells(row);
    if (cells.empty()) cells.emplace_back();
    cells.emplace_back(text);
}

int ListRowStore::CellCount(std::int64_t row) const {
    if (row < 0 || row >= Count()) return 0;
    if (Kind(row) == kSide) return static_cast<int>(side_.at(row).size());
    return Kind(row) & kCellsMask;
}

std::string_view ListRowStore::Cell(std::int64_t row, int cell) const {
    if (row < 0 || row >= Count() || cell < 0) return {};
    const std::uint8_t kind = Kind(row);
    if (kind == kSide) {
        const std::vector<std::string>& cells = side_.at(row);
        return cell < static_cast<int>(cells.size()) ? std::string_view(cells[cell])
                                                     : std::string_view();
    }
    if (cell >= (kind & kCellsMask)) return {};
    if (IsView(kind)) return ViewCell(row, cell);
    const std::uint32_t begin = cell == 0 ? 0 : ArenaEnd(row, cell - 1);
    const std::uint32_t end = ArenaEnd(row, cell);
    return std::string_view(arena_.data() + Where(row) + begin, end - begin);
}

std::vector<std::string> ListRowStore::SubItems(std::int64_t row) const {
    std::vector<std::string> items;
    const int count = CellCount(row);
    for (int cell = 1; cell < count; ++cell) items.emplace_back(Cell(row, cell));
    return items;
}

std::size_t ListRowStore::MemoryBytes() const {
    std::size_t bytes = kinds_.capacity() + where_.capacity() + spans_.capacity() + arena_.capacity() +
                        arenaEnds_.capacity() + runs_.capacity() * sizeof(TextRun) + sizeof(*this);
    // The side table: buckets, one node per row, the cell strings that outgrew their inline buffer.
    bytes += side_.bucket_count() * sizeof(void*);
    for (const auto& [row, cells] : side_) {
        bytes += sizeof(void*) + sizeof(std::pair<const std::int64_t, std::vector<std::string>>);
        bytes += cells.capacity() * sizeof(std::string);
        for (const std::string& cell : cells)
            if (cell.capacity() > std::string().capacity()) bytes += cell.capacity() + 1;
    }
    return bytes;
}

}  // namespace kestrova
