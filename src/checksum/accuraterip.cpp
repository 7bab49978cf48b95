#include "checksum/accuraterip.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

PositionRange countedPositions(const TrackPlace &place)
{
    PositionRange r{1, place.samples};
    if (place.firstAudioTrack)
        r.first = firstTrackSkip + 1;
    if (place.lastAudioTrack)
        r.last = place.samples - lastTrackSkip;
    return r;
}

namespace {

void addTermsPlain(AccurateRipValues &sums, const uint8_t *p, size_t count, uint32_t m)
{
    uint32_t v1 = sums.v1;
    uint32_t v2 = sums.v2;
    for (size_t i = 0; i < count; ++i, ++m, p += 4) {
        const uint64_t product = uint64_t(sampleWord(p)) * m;
        const uint32_t low = uint32_t(product);
        v1 += low;
        v2 += low + uint32_t(product >> 32);
    }
    sums.v1 = v1;
    sums.v2 = v2;
}

#if defined(__x86_64__)
// The vector kernels keep two 64-bit sums per lane: of the whole products,
// whose low half is the sum of the low halves modulo 2^32, and of the high
// halves. Even and odd words are multiplied apart, 32 x 32 -> 64 bits.
constexpr size_t sseWords = 4;
constexpr size_t avxWords = 8;

void addTermsSse2(AccurateRipValues &sums, const uint8_t *p, size_t count, uint32_t m)
{
    __m128i mult = _mm_add_epi32(_mm_set1_epi32(int(m)), _mm_set_epi32(3, 2, 1, 0));
    const __m128i step = _mm_set1_epi32(int(sseWords));
    __m128i whole = _mm_setzero_si128();
    __m128i high = _mm_setzero_si128();
    const size_t blocks = count / sseWords;
    for (size_t i = 0; i < blocks; ++i, p += 4 * sseWords) {
        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i even = _mm_mul_epu32(w, mult);
        const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(w, 32), _mm_srli_epi64(mult, 32));
        whole = _mm_add_epi64(whole, _mm_add_epi64(even, odd));
        high = _mm_add_epi64(high, _mm_add_epi64(_mm_srli_epi64(even, 32), _mm_srli_epi64(odd, 32)));
        mult = _mm_add_epi32(mult, step);
    }
    alignas(16) uint64_t w[2], h[2];
    _mm_store_si128(reinterpret_cast<__m128i *>(w), whole);
    _mm_store_si128(reinterpret_cast<__m128i *>(h), high);
    const uint32_t low = uint32_t(w[0] + w[1]);
    sums.v1 += low;
    sums.v2 += low + uint32_t(h[0] + h[1]);
    addTermsPlain(sums, p, count % sseWords, m + uint32_t(blocks * sseWords));
}

__attribute__((target("avx2"))) void addTermsAvx2(AccurateRipValues &sums, const uint8_t *p, size_t count,
                                                  uint32_t m)
{
    __m256i mult = _mm256_add_epi32(_mm256_set1_epi32(int(m)), _mm256_set_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    const __m256i step = _mm256_set1_epi32(int(avxWords));
    __m256i whole = _mm256_setzero_si256();
    __m256i high = _mm256_setzero_si256();
    const size_t blocks = count / avxWords;
    for (size_t i = 0; i < blocks; ++i, p += 4 * avxWords) {
        const __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
        const __m256i even = _mm256_mul_epu32(w, mult);
        const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(w, 32), _mm256_srli_epi64(mult, 32));
        whole = _mm256_add_epi64(whole, _mm256_add_epi64(even, odd));
        high = _mm256_add_epi64(high, _mm256_add_epi64(_mm256_srli_epi64(even, 32), _mm256_srli_epi64(odd, 32)));
        mult = _mm256_add_epi32(mult, step);
    }
    alignas(32) uint64_t w[4], h[4];
    _mm256_store_si256(reinterpret_cast<__m256i *>(w), whole);
    _mm256_store_si256(reinterpret_cast<__m256i *>(h), high);
    const uint32_t low = uint32_t(w[0] + w[1] + w[2] + w[3]);
    sums.v1 += low;
    sums.v2 += low + uint32_t(h[0] + h[1] + h[2] + h[3]);
    addTermsPlain(sums, p, count % avxWords, m + uint32_t(blocks * avxWords));
}

const bool haveAvx2 = __builtin_cpu_supports("avx2");
#endif

} // namespace

void addAccurateRipTerms(AccurateRipValues &sums, const uint8_t *p, size_t count, uint32_t firstMultiplier)
{
#if defined(__x86_64__)
    if (haveAvx2)
        addTermsAvx2(sums, p, count, firstMultiplier);
    else
        addTermsSse2(sums, p, count, firstMultiplier);
#else
    addTermsPlain(sums, p, count, firstMultiplier);
#endif
}

std::vector<AccurateRipKernel> accurateRipKernels()
{
    std::vector<AccurateRipKernel> kernels{{"plain", addTermsPlain}};
#if defined(__x86_64__)
    kernels.push_back({"sse2", addTermsSse2});
    if (haveAvx2)
        kernels.push_back({"avx2", addTermsAvx2});
#endif
    return kernels;
}

namespace {

// The part of a run of words [first, first + count) that lies in the word
// indices [from, to); the callback gets the first index and the length.
template<typename F>
void within(int64_t first, size_t count, int64_t from, int64_t to, F &&f)
{
    const int64_t lo = std::max(first, from);
    const int64_t hi = std::min(first + int64_t(count), to);
    if (lo < hi)
        f(lo, size_t(hi - lo));
}

constexpr int64_t frame450First = checkFrame * samplesPerFrame;

} // namespace

TrackChecksums::TrackChecksums(const TrackPlace &place)
    : m_place(place), m_counted(countedPositions(place)), m_bytesLeft(std::max<int64_t>(0, place.samples) * 4)
{
}

void TrackChecksums::add(const void *data, size_t size)
{
    size = size_t(std::min<int64_t>(int64_t(size), m_bytesLeft));
    if (size == 0)
        return;
    m_bytesLeft -= int64_t(size);
    m_crc.add(data, size);
    m_stream.add(data, size, [this](const uint8_t *p, int64_t first, size_t count) {
        // Positions are indices + 1.
        within(first, count, m_counted.first - 1, m_counted.last, [&](int64_t lo, size_t n) {
            addAccurateRipTerms(m_values, p + (lo - first) * 4, n, uint32_t(lo + 1));
        });
        within(first, count, frame450First, frame450First + samplesPerFrame, [&](int64_t lo, size_t n) {
            addAccurateRipTerms(m_frame450, p + (lo - first) * 4, n, uint32_t(lo - frame450First + 1));
        });
    });
}

TrackSums TrackChecksums::sums() const
{
    TrackSums s;
    s.crc32 = m_crc.value();
    s.v1 = m_values.v1;
    s.v2 = m_values.v2;
    s.hasFrame450 = m_place.samples >= frame450First + samplesPerFrame;
    s.frame450 = s.hasFrame450 ? m_frame450.v1 : 0;
    s.samples = m_stream.words();
    s.complete = s.samples == m_place.samples;
    return s;
}
