#pragma once
// How much more memory this process can get, asked before a large allocation. The system
// hands out address space freely and kills a process that then touches more than it can back
// (a cgroup limit, or the machine's memory), without a word. The load and the growth of result
// lists therefore compare what they are about to use with what is left, and fail with
// std::bad_alloc ("Out of memory") while the program can still say so.

#include <cstdint>
#include <functional>
#include <string>

namespace kestrova {

// Bytes the process can still get: the least of the system's available memory (MemAvailable
// of /proc/meminfo) and, for the process's cgroup and each cgroup above it that sets a limit,
// the limit less the usage, not counting the reclaimable page cache the cgroup holds (its
// active and inactive file pages): memory.max and memory.current in version 2, the memory
// controller's memory.limit_in_bytes and memory.usage_in_bytes in version 1 (mounted at
// CGROUPROOT/memory). UINT64_MAX when none is known.
// The roots are parameters so that tests can point them at a made-up tree.
std::uint64_t SystemAvailableMemory(const std::string& procRoot = "/proc",
                                    const std::string& cgroupRoot = "/sys/fs/cgroup");

// Where AvailableMemory() comes from; nullptr restores SystemAvailableMemory(). Tests set a
// small fake limit.
void SetMemorySource(std::function<std::uint64_t()> source);
std::uint64_t AvailableMemory();

// Memory kept free for everything else the program allocates (the window, Qt, the stack).
inline constexpr std::uint64_t MemoryReserve = std::uint64_t{16} << 20;

// Throws std::bad_alloc when `bytes` more would leave less than MemoryReserve available.
void RequireMemory(std::uint64_t bytes);

// What a load of a file of `fileSize` bytes holds at its peak: the text, the line starts, and
// for text that must be decoded (UTF-16, an ANSI code page other than UTF-8) the decoded copy
// beside the bytes read.
std::uint64_t LoadMemoryNeed(std::uint64_t fileSize, bool decoded);

}  // namespace kestrova
