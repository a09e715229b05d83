#pragma once
// Integer arithmetic that the built-in operators round the wrong way for.

#include <cstdint>

namespace kestrova {

// a / b rounded towards minus infinity (b != 0): -1 / 60 is -1, where the operator gives 0.
constexpr std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace kestrova
