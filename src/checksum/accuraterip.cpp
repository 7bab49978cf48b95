#include "checksum/accuraterip.h"

#include <algorithm>

PositionRange countedPositions(const TrackPlace &place)
{
    PositionRange r{1, place.samples};
    if (place.firstAudioTrack)
        r.first = firstTrackSkip + 1;
    if (place.lastAudioTrack)
        r.last = place.samples - lastTrackSkip;
    return r;
}

void addAccurateRipTerms(AccurateRipValues &sums, const uint8_t *p, size_t count, uint32_t firstMultiplier)
{
    uint32_t v1 = sums.v1;
    uint32_t v2 = sums.v2;
    uint32_t m = firstMultiplier;
    for (size_t i = 0; i < count; ++i, ++m, p += 4) {
        const uint64_t product = uint64_t(sampleWord(p)) * m;
        const uint32_t low = uint32_t(product);
        v1 += low;
        v2 += low + uint32_t(product >> 32);
    }
    sums.v1 = v1;
    sums.v2 = v2;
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
