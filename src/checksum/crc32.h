// The CRC-32 of a byte stream, IEEE polynomial, exactly as zlib's crc32()
// gives it (the value rippers print as a track's "CRC32"). Fed in pieces of
// any size; the value after a sequence of add() calls is that of all their
// bytes joined.
#pragma once

#include <cstddef>
#include <cstdint>

// The value after a further size bytes, from the value before them, with
// the processor's carry-less multiply where it has one; the Zlib form is
// zlib's own, which the fast one is checked against.
uint32_t crc32Update(uint32_t crc, const void *data, size_t size);
uint32_t crc32UpdateZlib(uint32_t crc, const void *data, size_t size);

class Crc32 {
public:
    void add(const void *data, size_t size);
    uint32_t value() const { return m_crc; }

private:
    uint32_t m_crc = 0;
};
