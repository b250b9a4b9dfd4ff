// The ends of int64_t, which the tests of the readers of numbers use as edge cases.
#pragma once

#include <cstdint>
#include <limits>

inline constexpr int64_t Int64Max = std::numeric_limits<int64_t>::max();
inline constexpr int64_t Int64Min = std::numeric_limits<int64_t>::min();
