#pragma once

#include <cstdint>

namespace rtdbsim
{

// Division rounding toward minus infinity, so that times before 1970 fall into the
// right period.
inline int64_t floor_div(int64_t a, int64_t b)
{
    int64_t q = a / b;
    return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

inline int64_t floor_mod(int64_t a, int64_t b)
{
    return a - floor_div(a, b) * b;
}

} // namespace rtdbsim
