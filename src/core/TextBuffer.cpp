#include "TextBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>

#include "HugePageAllocator.h"

namespace kestrova {

namespace {

constexpr std::size_t HugePageSize = std::size_t{2} << 20;
// From this length on a mapping is aligned to the huge page size and advised for huge pages;
// smaller buffers (short files, tests) stay in ordinary pages so they do not pin 2 MiB each.
constexpr std::size_t HugeThreshold = HugeAllocationThreshold;

std::size_t PageSize() {
    static const std::size_t size = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

std::size_t RoundUp(std::size_t n, std::size_t unit) {
    if (n > SIZE_MAX - unit) throw std::bad_alloc();
    return (n + unit - 1) / unit * unit;
}

// The mapping length for `length` bytes, and the alignment the mapping should have.
std::size_t MapLengthFor(std::size_t length) {
    return length >= HugeThreshold ? RoundUp(length, HugePageSize) : RoundUp(length, PageSize());
}

bool IsHuge(std::size_t mapLength) {
    return mapLength >= HugeThreshold;
}

bool IsAligned(const char* p, std::size_t alignment) {
    return reinterpret_cast<std::uintptr_t>(p) % alignment == 0;
}

// Maps `length` bytes of zeroed anonymous memory; a huge length gets a mapping aligned to the
// huge page size (mapped with room to spare, the unaligned ends cut off again), so that every
// 2 MiB of it can be one huge page.
char* MapFresh(std::size_t length) {
    const std::size_t slack = IsHuge(length) ? HugePageSize : 0;
    if (length > SIZE_MAX - slack) throw std::bad_alloc();
    void* raw =
        mmap(nullptr, length + slack, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    char* base = static_cast<char*>(raw);
    if (slack == 0) return base;
    char* aligned =
        reinterpret_cast<char*>(RoundUp(reinterpret_cast<std::uintptr_t>(base), HugePageSize));
    const std::size_t head = static_cast<std::size_t>(aligned - base);
    if (head > 0) munmap(base, head);
    const std::size_t tail = slack - head;
    if (tail > 0) munmap(aligned + length, tail);
    return aligned;
}

void AdviseHugePages(char* p, std::size_t length) {
    // Advice only: without transparent huge pages the buffer works the same, only slower.
    if (IsHuge(length)) madvise(p, length, MADV_HUGEPAGE);
}

}  // namespace

void* MapHugeMemory(std::size_t bytes) {
    const std::size_t length = RoundUp(bytes, HugePageSize);
    char* memory = MapFresh(length);
    AdviseHugePages(memory, length);
    return memory;
}

void UnmapHugeMemory(void* memory, std::size_t bytes) {
    if (memory != nullptr) munmap(memory, RoundUp(bytes, HugePageSize));
}

TextBuffer::TextBuffer(std::size_t capacity) {
    reserve(capacity);
}

TextBuffer::~TextBuffer() {
    release();
}

TextBuffer::TextBuffer(TextBuffer&& other) noexcept
    : map_(std::exchange(other.map_, nullptr)),
      mapLength_(std::exchange(other.mapLength_, 0)),
      data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      capacity_(std::exchange(other.capacity_, 0)) {}

TextBuffer& TextBuffer::operator=(TextBuffer&& other) noexcept {
    if (this != &other) {
        release();
        map_ = std::exchange(other.map_, nullptr);
        mapLength_ = std::exchange(other.mapLength_, 0);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
        capacity_ = std::exchange(other.capacity_, 0);
    }
    return *this;
}

void TextBuffer::release() {
    if (map_ != nullptr) munmap(map_, mapLength_);
    map_ = data_ = nullptr;
    mapLength_ = size_ = capacity_ = 0;
}

void TextBuffer::reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    const std::size_t front = static_cast<std::size_t>(data_ - map_);
    if (capacity > SIZE_MAX - front) throw std::bad_alloc();
    const std::size_t length = MapLengthFor(front + capacity);

    if (map_ == nullptr) {
        map_ = MapFresh(length);
    } else {
        void* moved = MAP_FAILED;
        // Grow in place when the addresses behind the mapping are free; a huge buffer only
        // when its start is aligned, so that all of it can be backed by huge pages.
        if (!IsHuge(length) || IsAligned(map_, HugePageSize))
            moved = mremap(map_, mapLength_, length, 0);
        if (moved == MAP_FAILED) {
            if (IsHuge(length)) {
                // Move the pages to a fresh aligned place (page tables move, bytes do not).
                char* target = MapFresh(length);
                moved = mremap(map_, mapLength_, length, MREMAP_MAYMOVE | MREMAP_FIXED, target);
                if (moved == MAP_FAILED) {
                    munmap(target, length);
                    throw std::bad_alloc();
                }
            } else {
                moved = mremap(map_, mapLength_, length, MREMAP_MAYMOVE);
                if (moved == MAP_FAILED) throw std::bad_alloc();
            }
        }
        map_ = static_cast<char*>(moved);
    }
    mapLength_ = length;
    data_ = map_ + front;
    capacity_ = length - front;
    AdviseHugePages(map_, mapLength_);
}

void TextBuffer::grow_for(std::size_t size) {
    if (size <= capacity_) return;
    reserve(std::max(size, capacity_ + capacity_ / 2));
}

void TextBuffer::resize(std::size_t size) {
    grow_for(size);
    if (size > size_) std::memset(data_ + size_, 0, size - size_);
    size_ = size;
}

void TextBuffer::resize_uninitialized(std::size_t size) {
    grow_for(size);
    size_ = size;
}

void TextBuffer::append(std::string_view bytes) {
    if (bytes.size() > SIZE_MAX - size_) throw std::bad_alloc();
    grow_for(size_ + bytes.size());
    if (!bytes.empty()) std::memcpy(data_ + size_, bytes.data(), bytes.size());
    size_ += bytes.size();
}

void TextBuffer::erase_front(std::size_t count) {
    count = std::min(count, size_);
    data_ += count;
    size_ -= count;
    capacity_ -= count;
}

void TextBuffer::shrink_to_fit() {
    if (map_ == nullptr) return;
    const std::size_t front = static_cast<std::size_t>(data_ - map_);
    if (size_ == 0) {
        release();
        return;
    }
    const std::size_t length = RoundUp(front + size_, PageSize());
    if (length >= mapLength_) return;
    munmap(map_ + length, mapLength_ - length);
    mapLength_ = length;
    capacity_ = length - front;
}

void TextBuffer::release_front(std::size_t count) {
    if (map_ == nullptr) return;
    count = std::min(count, size_);
    // Huge pages are released whole only, so that none is split.
    const std::size_t unit = IsHuge(mapLength_) ? HugePageSize : PageSize();
    const std::size_t length = static_cast<std::size_t>(data_ + count - map_) / unit * unit;
    if (length > 0) madvise(map_, length, MADV_DONTNEED);
}

}  // namespace kestrova
