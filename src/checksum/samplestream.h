// Cuts a byte stream fed in pieces of any size into whole 32-bit
// little-endian sample words, each with its index from 0 in the stream, so
// that the checksums below read every sample pair exactly once however the
// audio was split into requests. Internal to the checksum library.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// One CD sample pair as AccurateRip reads it: the left sample in the low
// half, the right in the high half, as the bytes lie on the disc.
inline uint32_t sampleWord(const uint8_t *p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class SampleStream {
public:
    // Calls words(p, first, count) for runs of whole words: p points at the
    // first word's bytes, first is its index in the stream.
    template<typename Words>
    void add(const void *data, size_t size, Words &&words)
    {
        auto *p = static_cast<const uint8_t *>(data);
        if (m_partial > 0) {
            const size_t take = size < 4 - m_partial ? size : 4 - m_partial;
            std::memcpy(m_carry + m_partial, p, take);
            m_partial += take;
            p += take;
            size -= take;
            if (m_partial < 4)
                return;
            words(static_cast<const uint8_t *>(m_carry), m_next, size_t(1));
            ++m_next;
            m_partial = 0;
        }
        const size_t whole = size / 4;
        if (whole > 0) {
            words(p, m_next, whole);
            m_next += int64_t(whole);
        }
        m_partial = size % 4;
        std::memcpy(m_carry, p + whole * 4, m_partial);
    }

    // Whole words seen so far.
    int64_t words() const { return m_next; }

private:
    uint8_t m_carry[4] = {};
    size_t m_partial = 0;
    int64_t m_next = 0;
};
