// Floor division: rounds towards minus infinity for every combination of signs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "IntegerMath.h"

namespace kestrova {
namespace {

TEST(FloorDiv, RoundsTowardsMinusInfinity) {
    struct Case {
        std::int64_t a, b, quotient;
    };
    constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
    for (const Case& c : std::vector<Case>{{7, 2, 3},
                                           {-7, 2, -4},
                                           {7, -2, -4},
                                           {-7, -2, 3},
                                           {-6, 2, -3},
                                           {0, 5, 0},
                                           {-1, 60, -1},
                                           {-60, 60, -1},
                                           {-61, 60, -2},
                                           {59, 60, 0},
                                           {-1, 24, -1},
                                           {-24, 24, -1},
                                           {-25, 24, -2},
                                           {Max, 2, Max / 2},
                                           {-Max, 2, -Max / 2 - 1}}) {
        SCOPED_TRACE(std::to_string(c.a) + " / " + std::to_string(c.b));
        EXPECT_EQ(FloorDiv(c.a, c.b), c.quotient);
    }
    for (std::int64_t a = -500; a <= 500; ++a)
        for (const std::int64_t b : {-60, -7, -1, 1, 3, 24, 60})
            ASSERT_EQ(FloorDiv(a, b), static_cast<std::int64_t>(std::floor(double(a) / double(b))))
                << a << " / " << b;
}

}  // namespace
}  // namespace kestrova
