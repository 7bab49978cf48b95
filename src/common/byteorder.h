// Numbers in records of a fixed byte order (WAV headers are little-endian,
// a table of contents' addresses big-endian), written and read byte by byte
// so that the host's own order never matters. Fields are n bytes long, n from
// 1 to 4; bytes past a field are never touched.
#pragma once

#include <cstddef>
#include <cstdint>

namespace byteorder {

constexpr void putLittleEndian(uint8_t *field, std::size_t n, uint32_t value)
{
    for (std::size_t i = 0; i < n; ++i)
        field[i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr void putBigEndian(uint8_t *field, std::size_t n, uint32_t value)
{
    for (std::size_t i = 0; i < n; ++i)
        field[n - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
}

constexpr uint32_t littleEndian(const uint8_t *field, std::size_t n)
{
    uint32_t value = 0;
    for (std::size_t i = n; i > 0; --i)
        value = value << 8 | field[i - 1];
    return value;
}

constexpr uint32_t bigEndian(const uint8_t *field, std::size_t n)
{
    uint32_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value = value << 8 | field[i];
    return value;
}

// The same for a whole array field, its length taken from its type.
template <std::size_t N>
constexpr void putLittleEndian(uint8_t (&field)[N], uint32_t value)
{
    static_assert(N >= 1 && N <= 4);
    putLittleEndian(field, N, value);
}

template <std::size_t N>
constexpr void putBigEndian(uint8_t (&field)[N], uint32_t value)
{
    static_assert(N >= 1 && N <= 4);
    putBigEndian(field, N, value);
}

template <std::size_t N>
constexpr uint32_t littleEndian(const uint8_t (&field)[N])
{
    static_assert(N >= 1 && N <= 4);
    return littleEndian(field, N);
}

template <std::size_t N>
constexpr uint32_t bigEndian(const uint8_t (&field)[N])
{
    static_assert(N >= 1 && N <= 4);
    return bigEndian(field, N);
}

} // namespace byteorder
