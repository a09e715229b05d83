#pragma once
// The vector kernels that find line breaks for the line cutter, one per instruction set.

#include <cstddef>
#include <cstdint>

namespace kestrova::detail {

// Fills masks[k] for `blocks` blocks of 64 bytes at p: bit j is set when byte j of block k is
// a CR, an LF or a NUL.
void BreakMasksSse2(const unsigned char* p, std::size_t blocks, std::uint64_t* masks);
// The same with AVX2; only where the processor has it (HasAvx2).
void BreakMasksAvx2(const unsigned char* p, std::size_t blocks, std::uint64_t* masks);
bool HasAvx2();

}  // namespace kestrova::detail
