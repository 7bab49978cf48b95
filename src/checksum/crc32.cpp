#include "checksum/crc32.h"

#include <zlib.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

#if defined(__x86_64__)
// Folding with carry-less multiplication, for the reflected IEEE
// polynomial: four 128-bit lanes are folded 64 bytes at a time, then into
// one, then reduced to 32 bits by Barrett reduction (Intel's "Fast CRC
// Computation for Generic Polynomials Using PCLMULQDQ"). The CRC here is
// the bare one, without zlib's inversions before and after. size is a
// multiple of 16 and at least 64.
inline __m128i load(const uint8_t *q)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(q));
}

// x multiplied forward by the distance in k, and the next block added.
__attribute__((target("pclmul"))) inline __m128i fold(__m128i x, __m128i k, __m128i next)
{
    return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

__attribute__((target("pclmul,sse4.1"))) uint32_t foldCrc(uint32_t crc, const uint8_t *p, size_t size)
{
    const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
    const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
    const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
    const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);
    const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);

    __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(crc)));
    __m128i x2 = load(p + 16);
    __m128i x3 = load(p + 32);
    __m128i x4 = load(p + 48);
    p += 64;
    size -= 64;
    for (; size >= 64; size -= 64, p += 64) {
        x1 = fold(x1, k1k2, load(p));
        x2 = fold(x2, k1k2, load(p + 16));
        x3 = fold(x3, k1k2, load(p + 32));
        x4 = fold(x4, k1k2, load(p + 48));
    }
    x1 = fold(x1, k3k4, x2);
    x1 = fold(x1, k3k4, x3);
    x1 = fold(x1, k3k4, x4);
    for (; size >= 16; size -= 16, p += 16)
        x1 = fold(x1, k3k4, load(p));

    // 128 bits to 64, appending 32 zero bits.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
    // 64 to 32 + 32.
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00));
    // Barrett reduction to 32 bits.
    __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10), mask32);
    t = _mm_clmulepi64_si128(t, poly, 0x00);
    return uint32_t(_mm_extract_epi32(_mm_xor_si128(x1, t), 1));
}

const bool havePclmul = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
#endif

uint32_t zlibCrc(uint32_t crc, const uint8_t *p, size_t size)
{
    return static_cast<uint32_t>(crc32_z(crc, p, size));
}

} // namespace

uint32_t crc32Update(uint32_t crc, const void *data, size_t size)
{
    auto *p = static_cast<const uint8_t *>(data);
#if defined(__x86_64__)
    if (havePclmul && size >= 64) {
        const size_t bulk = size & ~size_t(15);
        crc = ~foldCrc(~crc, p, bulk);
        p += bulk;
        size -= bulk;
    }
#endif
    return zlibCrc(crc, p, size);
}

uint32_t crc32UpdateZlib(uint32_t crc, const void *data, size_t size)
{
    return zlibCrc(crc, static_cast<const uint8_t *>(data), size);
}

void Crc32::add(const void *data, size_t size)
{
    m_crc = crc32Update(m_crc, data, size);
}
