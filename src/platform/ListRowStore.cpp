#include "ListRowStore.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace kestrova {
namespace {

constexpr std::size_t kMinGrowth = 64 * 1024;

// Makes room for `need` bytes. The buffers grow in place (mremap), so small steps cost little
// and keep the unused tail to about 3%, where doubling could leave half of it unused.
void Reserve(TextBuffer& buffer, std::size_t need) {
    if (need <= buffer.capacity()) return;
    const std::size_t capacity = buffer.capacity();
    buffer.reserve(std::max({need, capacity + capacity / 32, kMinGrowth}));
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

}  // namespace

std::int64_t ListRowStore::Add() {
    const std::int64_t row = Count();
    const std::uint64_t start = arena_.size();
    AppendBytes(starts_, &start, sizeof start);
    static constexpr std::uint32_t kNoEnds[kEndSlots] = {};
    AppendBytes(ends_, kNoEnds, sizeof kNoEnds);
    counts_.push_back(0);
    return row;
}

void ListRowStore::Clear() {
    // Assigning fresh objects (not clear()) unmaps the buffers and frees the vectors.
    arena_ = TextBuffer();
    starts_ = TextBuffer();
    ends_ = TextBuffer();
    counts_ = std::vector<std::uint8_t>();
    side_ = std::unordered_map<std::int64_t, std::vector<std::string>>();
    ++generation_;
}

std::uint64_t ListRowStore::StartOf(std::int64_t row) const {
    return Load<std::uint64_t>(starts_, static_cast<std::size_t>(row));
}

std::uint64_t ListRowStore::RowBytes(std::int64_t row) const {
    const std::uint64_t end = row + 1 < Count() ? StartOf(row + 1) : arena_.size();
    return end - StartOf(row);
}

std::uint32_t ListRowStore::EndOf(std::int64_t row, int cell) const {
    if (cell == counts_[row] - 1) return static_cast<std::uint32_t>(RowBytes(row));
    return Load<std::uint32_t>(ends_, static_cast<std::size_t>(row) * kEndSlots + cell);
}

bool ListRowStore::TryAppend(std::int64_t row, std::string_view text) {
    if (row != Count() - 1) return false;
    const std::uint8_t count = counts_[row];
    if (count >= kArenaCells) return false;  // also kSideRow
    // Only the newest arena row appends, so its bytes run from its start to the arena's end.
    const std::uint64_t used = arena_.size() - StartOf(row);
    if (used + text.size() > std::numeric_limits<std::uint32_t>::max()) return false;
    AppendBytes(arena_, text.data(), text.size());
    if (count < kEndSlots)
        Store<std::uint32_t>(ends_, static_cast<std::size_t>(row) * kEndSlots + count,
                             static_cast<std::uint32_t>(used + text.size()));
    counts_[row] = static_cast<std::uint8_t>(count + 1);
    return true;
}

std::vector<std::string>& ListRowStore::SideCells(std::int64_t row) {
    if (counts_[row] == kSideRow) return side_[row];
    std::vector<std::string> cells;
    cells.reserve(counts_[row] + 1);
    for (int cell = 0; cell < counts_[row]; ++cell) cells.emplace_back(Cell(row, cell));
    // The row's arena bytes stay behind unused; the slow path is rare enough not to matter.
    counts_[row] = kSideRow;
    return side_[row] = std::move(cells);
}

void ListRowStore::SetCaption(std::int64_t row, std::string_view text) {
    if (row < 0 || row >= Count()) return;
    if (counts_[row] == 0 && TryAppend(row, text)) return;
    std::vector<std::string>& cells = SideCells(row);
    if (cells.empty())
        cells.emplace_back(text);
    else
        cells[0].assign(text);
}

void ListRowStore::AddSubItem(std::int64_t row, std::string_view text) {
    if (row < 0 || row >= Count()) return;
    if (counts_[row] == 0) TryAppend(row, {});  // the empty caption before sub-item 1
    if (counts_[row] != 0 && TryAppend(row, text)) return;
    std::vector<std::string>& cells = SideCells(row);
    if (cells.empty()) cells.emplace_back();
    cells.emplace_back(text);
}

int ListRowStore::CellCount(std::int64_t row) const {
    if (row < 0 || row >= Count()) return 0;
    if (counts_[row] == kSideRow) return static_cast<int>(side_.at(row).size());
    return counts_[row];
}

std::string_view ListRowStore::Cell(std::int64_t row, int cell) const {
    if (row < 0 || row >= Count() || cell < 0) return {};
    const std::uint8_t count = counts_[row];
    if (count == kSideRow) {
        const std::vector<std::string>& cells = side_.at(row);
        return cell < static_cast<int>(cells.size()) ? std::string_view(cells[cell])
                                                     : std::string_view();
    }
    if (cell >= count) return {};
    const std::uint32_t begin = cell == 0 ? 0 : EndOf(row, cell - 1);
    const std::uint32_t end = EndOf(row, cell);
    return std::string_view(arena_.data() + StartOf(row) + begin, end - begin);
}

std::vector<std::string> ListRowStore::SubItems(std::int64_t row) const {
    std::vector<std::string> items;
    const int count = CellCount(row);
    for (int cell = 1; cell < count; ++cell) items.emplace_back(Cell(row, cell));
    return items;
}

std::size_t ListRowStore::MemoryBytes() const {
    std::size_t bytes = arena_.capacity() + starts_.capacity() + ends_.capacity() +
                        counts_.capacity() + sizeof(*this);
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
