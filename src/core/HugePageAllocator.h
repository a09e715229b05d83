#pragma once
// An allocator for the large arrays of a loaded log (the line index): from 2 MiB on, memory
// comes from huge-page mappings like TextBuffer's. On a virtual machine a first-touch page fault
// is expensive, and the index of a gigabyte log would take thousands of them in 4 KiB pages.

#include <cstddef>
#include <limits>
#include <memory>
#include <new>

namespace kestrova {

inline constexpr std::size_t HugeAllocationThreshold = std::size_t{2} << 20;

// Anonymous zeroed memory aligned to the huge page size and advised for huge pages; throws
// std::bad_alloc. Release with UnmapHugeMemory and the same size.
void* MapHugeMemory(std::size_t bytes);
void UnmapHugeMemory(void* memory, std::size_t bytes);

template <class T>
class HugePageAllocator {
public:
    using value_type = T;

    HugePageAllocator() noexcept = default;
    template <class U>
    HugePageAllocator(const HugePageAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > std::numeric_limits<std::size_t>::max() / sizeof(T)) throw std::bad_alloc();
        const std::size_t bytes = count * sizeof(T);
        if (bytes < HugeAllocationThreshold) return std::allocator<T>().allocate(count);
        return static_cast<T*>(MapHugeMemory(bytes));
    }
    void deallocate(T* memory, std::size_t count) noexcept {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < HugeAllocationThreshold)
            std::allocator<T>().deallocate(memory, count);
        else
            UnmapHugeMemory(memory, bytes);
    }

    template <class U>
    bool operator==(const HugePageAllocator<U>&) const noexcept {
        return true;
    }
};

}  // namespace kestrova
