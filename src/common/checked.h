// Signed 32-bit arithmetic that raises the overflow report (error 6) instead
// of wrapping, for every value that must fit a signed 32-bit integer, and the
// subscript check (error 9) for fixed tables.
#pragma once

#include "common/errorreport.h"

#include <cstdint>

inline int32_t checkedAdd(int32_t a, int32_t b)
{
    int32_t r;
    if (__builtin_add_overflow(a, b, &r))
        throw ErrorReport::overflow();
    return r;
}

inline int32_t checkedSub(int32_t a, int32_t b)
{
    int32_t r;
    if (__builtin_sub_overflow(a, b, &r))
        throw ErrorReport::overflow();
    return r;
}

inline int32_t checkedMul(int32_t a, int32_t b)
{
    int32_t r;
    if (__builtin_mul_overflow(a, b, &r))
        throw ErrorReport::overflow();
    return r;
}

// A wider value that has to be stored in 32 bits.
inline int32_t checkedNarrow(int64_t v)
{
    if (v < INT32_MIN || v > INT32_MAX)
        throw ErrorReport::overflow();
    return static_cast<int32_t>(v);
}

inline void checkSubscript(int64_t index, int64_t lowest, int64_t highest)
{
    if (index < lowest || index > highest)
        throw ErrorReport::subscriptOutOfRange();
}
